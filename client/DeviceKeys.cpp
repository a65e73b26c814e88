#include "DeviceKeys.h"

#include "ApplicationLogging.h"
#include "RabbitManager.h"
#include "RemoteJanusManager.h"

namespace OCC {

DeviceKeys::DeviceKeys(QObject *parent, RemoteJanusManager *devices)
    : OrbicasterPeerComponent(parent)
    , m_devices(devices ? devices : RemoteJanusManager::instance())
{
    connect(m_devices, &RemoteJanusManager::generatedNewKey, this, [this](const QString &key) { sendKey(key); });
}

void DeviceKeys::sendKey(const QString &key)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteDeviceKey")},
                                    {QStringLiteral("key"), key}});
}

void DeviceKeys::handleConnect()
{
    const QStringList keys = m_devices->remoteDeviceKeys();
    for (const QString &key : keys)
        sendKey(key);
    sendKey(m_devices->key());
}

void DeviceKeys::handleDisconnect()
{
    // Each session announces a fresh own key; the announcement of the new one finds the session's
    // transports closed and is dropped.
    m_devices->generateNewKey();
    m_devices->resetRemoteBridgeKey();
}

void DeviceKeys::handleMessage(QVariantMap msg)
{
    const QString request = msg.value(QStringLiteral("request")).toString();
    if (request == QLatin1String("remoteDeviceKey")) {
        m_devices->handleRemoteDeviceKey(msg.value(QStringLiteral("key")).toString());
    } else if (request == QLatin1String("rabbitManagerIdentifier")) {
        const QString hostName = msg.value(QStringLiteral("hostName")).toString();
        const QSharedPointer<RabbitManager> broker = m_devices->janusRabbitManager();
        if (!broker || broker->hostName() == hostName)
            return;
        // The hub may only move linked-room traffic between the brokers configured here; a
        // broker of its own choosing would see every device key and capture request.
        if (!m_devices->isConfiguredBrokerHost(hostName)) {
            OCLOG_WARN("DeviceKeys: the hub named a broker that is not configured here ({}); ignored", hostName.left(128));
            return;
        }
        OCLOG_INFO("DeviceKeys: linked-room broker moves to {}", hostName);
        broker->setHostName(hostName);
        broker->restart();
        Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("allKeys")}});
    } else if (request == QLatin1String("janusBridgeKey")) {
        m_devices->handleRemoteBridgeKey(msg.value(QStringLiteral("key")).toString());
    }
}

}
