#pragma once

#include "OrbicasterPeerComponent.h"

#include <QString>

namespace OCC {

// Opens a web address on the hub canvas.
class SendUrlActions : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit SendUrlActions(QObject *parent = nullptr);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    // groupName: the group on the hub canvas to open it in; empty for the canvas itself.
    void sendUrl(QString url, QString groupName);
};

}
