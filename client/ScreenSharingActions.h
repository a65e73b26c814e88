#pragma once

#include "OrbicasterPeerComponent.h"

#include <QString>

namespace OCC {

// Layout and annotation commands for the hub's view of the shared screens.
class ScreenSharingActions : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit ScreenSharingActions(QObject *parent = nullptr);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    // Brings this laptop's screen to the front on the hub.
    void focusMyScreen();
    void clearAnnotations();
    // One shared screen at a time on the hub.
    void toggleSingleMode();
    // Up to four shared screens side by side on the hub.
    void toggleQuadMode();
    void fullScreen();
    void toggleInfoPanel();
};

}
