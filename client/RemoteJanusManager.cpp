/*
 * Holds two independent keys, the device's own, which is a random uuid from construction on, and a
 * bridge key that is stored or cleared on request, while the remote-party calls give empty
 * results.
 */
#include "RemoteJanusManager.h"

#include "ApplicationLogging.h"

#include <QUuid>

RemoteJanusManager *RemoteJanusManager::instance()
{
    static RemoteJanusManager *manager = new RemoteJanusManager();
    return manager;
}

RemoteJanusManager::RemoteJanusManager(QObject *parent)
    : QObject(parent)
    , m_key(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

void RemoteJanusManager::generateNewKey()
{
    // Replaced before both signals, so a listener that reads key() already gets the new one.
    m_key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Q_EMIT keyChanged(m_key);
    Q_EMIT generatedNewKey(m_key);
}

QStringList RemoteJanusManager::remoteDeviceKeys()
{
    return {};
}

void RemoteJanusManager::handleRemoteDeviceKey(QString key)
{
    if (key.isEmpty())
        return;
    // Without linked-room traffic there is nobody to ask for the party's information yet.
    OCLOG_DEBUG("{}: remote device key {} noted; no linked-room connection to reach it", metaObject()->className(), key);
}

void RemoteJanusManager::handleRemoteBridgeKey(QString key)
{
    m_bridgeKey = key;
}

void RemoteJanusManager::resetRemoteBridgeKey()
{
    m_bridgeKey.clear();
}

QSharedPointer<RabbitManager> RemoteJanusManager::janusRabbitManager()
{
    // A null pointer: callers must test it before use.
    return {};
}
