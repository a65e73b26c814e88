/*
 * Keeps a session's connection info and status and signals real changes only; the transport
 * operations are empty for routes to override.
 */
#include "SignalingMessenger.h"

#include <QMetaType>

SignalingMessenger::SignalingMessenger(const QString &connectionInfo, QObject *parent)
    : QObject(parent)
{
    // Owners on other threads and signal spies receive the status by value.
    qRegisterMetaType<ConnectionStatusType::Value>("ConnectionStatusType::Value");
    // Nobody can be connected yet, so this first change signal reaches no one.
    setConnectionInfo(connectionInfo);
}

void SignalingMessenger::start()
{
}

void SignalingMessenger::stop()
{
}

void SignalingMessenger::forceRecovery()
{
}

void SignalingMessenger::sendMessage(QVariantMap message)
{
    Q_UNUSED(message)
}

void SignalingMessenger::setConnectionStatus(ConnectionStatusType::Value status)
{
    // A repeated status is silent: stop() on a fresh messenger sets Closed over Closed and emits
    // nothing.
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void SignalingMessenger::setConnectionInfo(const QString &connectionInfo)
{
    if (m_connectionInfo == connectionInfo)
        return;
    m_connectionInfo = connectionInfo;
    Q_EMIT connectionInfoChanged(m_connectionInfo);
}
