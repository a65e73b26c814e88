#include "DataChannelBridge.h"

#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"

namespace OCC {

namespace {
const QString bridgeRequest = QStringLiteral("dataChannelBridge");
}

DataChannelBridge::DataChannelBridge(QObject *parent)
    : OrbicasterSignalingComponent(parent)
{
}

void DataChannelBridge::setSupported(bool supported)
{
    if (m_supported == supported)
        return;
    m_supported = supported;
    Q_EMIT supportedChanged(m_supported);
}

void DataChannelBridge::handleMessage(QVariantMap msg)
{
    if (NetworkConnection::metaRequest(msg) != bridgeRequest)
        return;
    // A hub that did not offer the bridge has no business speaking through it: anything arriving
    // that way would bypass the data channel the session actually negotiated.
    if (!m_supported) {
        OCLOG_WARN("{}: dropped a bridged message: the hub did not offer the bridge", metaObject()->className());
        return;
    }
    Q_EMIT dataChannelMessage(msg.value(QStringLiteral("data")).toMap());
}

void DataChannelBridge::sendDataChannelMessage(QVariantMap msg)
{
    if (m_supported) {
        Q_EMIT sendMessage(QVariantMap {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), bridgeRequest}}},
                                        {QStringLiteral("data"), msg}});
        return;
    }
    Q_EMIT sendPeerConnectionDataChannelMessage(msg);
}

}
