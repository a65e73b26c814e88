/*
 * Keeps a component's broker connection and moves messages both ways over it. Requests go out
 * through sendToService, and incoming messages reach the subclass's handleMessage once
 * connectReceiving has linked the current connection. Replacing the connection cuts that link, so
 * receiving has to be started again afterwards.
 */
#include "SchedulingClientComponent.h"

#include "SchedulingMessages.h"
#include "TLCommon.h"

#include <QMetaType>

SchedulingClientComponent::SchedulingClientComponent(QObject *parent)
    : SchedulingComponent(parent)
{
    registerMetaTypes();
}

void SchedulingClientComponent::registerMetaTypes()
{
    // Qt gives shared pointers to QObject classes their conversion to QObject * by itself.
    qRegisterMetaType<QSharedPointer<RabbitManager>>("QSharedPointer<RabbitManager>");
    qRegisterMetaType<QSharedPointer<RabbitConnection>>("QSharedPointer<RabbitConnection>");
}

void SchedulingClientComponent::setRabbitManager(const QSharedPointer<RabbitManager> &manager)
{
    if (m_rabbitManager == manager)
        return;
    m_rabbitManager = manager;
    Q_EMIT rabbitManagerChanged(m_rabbitManager);
}

void SchedulingClientComponent::setRabbitConnection(const QSharedPointer<RabbitConnection> &connection)
{
    if (m_rabbitConnection == connection)
        return;
    // Has to run with the replacement: a handle left set would make connectReceiving take the new
    // connection for one that is linked already.
    disconnectReceiving();
    m_rabbitConnection = connection;
    Q_EMIT rabbitConnectionChanged(m_rabbitConnection);
}

void SchedulingClientComponent::handleMeetingMessage(QVariantMap, QString)
{
}

void SchedulingClientComponent::sendToService(const QString &request, QVariantMap msg, const QString &serviceId)
{
    msg.insert(SchedulingMessages::clientIdKey, TLCommon::ocIdentifier());
    if (!m_rabbitConnection)
        return;
    // The method is looked up by name at run time, so a change to sendRequest's name or parameters
    // still compiles, but the request is then not sent.
    QMetaObject::invokeMethod(m_rabbitConnection.data(), "sendRequest", Qt::QueuedConnection, Q_ARG(QString, request),
                              Q_ARG(QVariantMap, msg), Q_ARG(QString, serviceId));
}

void SchedulingClientComponent::connectReceiving()
{
    // Once: a second link would hand every message over twice.
    if (!m_rabbitConnection || m_receiving)
        return;
    m_receiving = connect(m_rabbitConnection.data(), &NetworkConnection::handleMessage, this,
                          [this](QVariantMap message, QString) { handleMessage(message); });
}

void SchedulingClientComponent::disconnectReceiving()
{
    if (m_receiving)
        disconnect(m_receiving);
    m_receiving = {};
}
