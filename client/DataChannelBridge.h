#pragma once

#include "OrbicasterSignalingComponent.h"

namespace OCC {

// Carries data-channel messages over the signalling transport when the hub offers it, so a
// session whose data channel cannot open still works. Every peer component sends through here.
class DataChannelBridge : public OrbicasterSignalingComponent
{
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported WRITE setSupported NOTIFY supportedChanged)

public:
    explicit DataChannelBridge(QObject *parent = nullptr);

    bool supported() const { return m_supported; }
    void setSupported(bool supported);

Q_SIGNALS:
    void supportedChanged(bool value);
    void dataChannelMessage(QVariantMap msg);
    void sendPeerConnectionDataChannelMessage(QVariantMap msg);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void sendDataChannelMessage(QVariantMap msg);

private:
    bool m_supported = false;
};

}
