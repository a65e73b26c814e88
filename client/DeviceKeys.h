#pragma once

#include "OrbicasterPeerComponent.h"

class RemoteJanusManager;

namespace OCC {

// Exchanges linked-room device keys with the hub: tells it the keys this laptop knows and hands
// the hub's keys to the cross-room device manager. No meta-object of its own: QML never sees it.
class DeviceKeys : public OrbicasterPeerComponent
{
public:
    // devices: the cross-room manager to work with; the process-wide one when null.
    explicit DeviceKeys(QObject *parent = nullptr, RemoteJanusManager *devices = nullptr);

    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void handleConnect() override;

private:
    void sendKey(const QString &key);

    RemoteJanusManager *m_devices;
};

}

// It has no meta-object of its own, so its pointer type is declared by hand for the manager's
// property.
Q_DECLARE_METATYPE(OCC::DeviceKeys *)
