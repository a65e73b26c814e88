#pragma once

#include "OrbicasterPeerComponent.h"

#include <QString>

namespace OCC {

// Makes a new group on the hub canvas.
class SendGroupActions : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit SendGroupActions(QObject *parent = nullptr);

    Q_INVOKABLE void sendGroup(QString title);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
};

}
