#include "RabbitSignalingMessenger.h"

#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"

namespace {
const QString sessionEndedRequest = QStringLiteral("sessionEnded");
}

RabbitSignalingMessenger::RabbitSignalingMessenger(const QString &connectionInfo, QObject *parent)
    : SignalingMessenger(connectionInfo, parent)
    , m_manager(RabbitManager::sharedManager(RabbitConnectionType::orbicaster))
{
    connect(m_manager.data(), &RabbitManager::stateChanged, this, &RabbitSignalingMessenger::onRabbitStateChanged);
}

RabbitSignalingMessenger::~RabbitSignalingMessenger()
{
    stop();
    m_manager->disconnect(this);
    m_manager.reset();
}

void RabbitSignalingMessenger::start()
{
    stop();
    OCLOG_DEBUG("{}: Starting rabbit connection", metaObject()->className());
    m_hubIdentifier.clear();
    m_connection = m_manager->createConnection(connectionInfo(), TLCommon::clientIdentifier());
    if (m_connection) {
        connect(m_connection.data(), &NetworkConnection::handleMessage, this,
                &RabbitSignalingMessenger::onHandleMessage);
        setConnectionStatus(m_manager->state() == RabbitManager::connected ? ConnectionStatusType::Connected
                                                                           : ConnectionStatusType::Connecting);
    }
    if (m_manager->state() == RabbitManager::initial)
        m_manager->startConnection();
}

void RabbitSignalingMessenger::stop()
{
    setConnectionStatus(ConnectionStatusType::Closed);
    if (!m_connection)
        return;
    OCLOG_DEBUG("{}: Stopping rabbit connection", metaObject()->className());
    m_connection->disconnect(this);
    m_connection.reset();
}

void RabbitSignalingMessenger::forceRecovery()
{
    OCLOG_DEBUG("{}: attempting a force recovery", metaObject()->className());
    m_manager->stopConnection();
    m_manager->startConnection();
}

void RabbitSignalingMessenger::sendMessage(QVariantMap msg)
{
    if (!m_connection)
        return;
    const QString request = NetworkConnection::metaRequest(msg);
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}: Sending request {} with msg {}", metaObject()->className(), request, msg);
    else
        OCLOG_DEBUG("{}: Sending request {}", metaObject()->className(), request);
    m_connection->sendRequest(request, msg, connectionInfo());
}

void RabbitSignalingMessenger::onRabbitStateChanged(RabbitManager::RabbitState state)
{
    if (!m_connection)
        return;
    setConnectionStatus(state == RabbitManager::connected ? ConnectionStatusType::Connected
                                                          : ConnectionStatusType::Connecting);
}

void RabbitSignalingMessenger::onHandleMessage(QVariantMap message, QString routingKey)
{
    if (!isFromHub(message, routingKey))
        return;
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}: received msg {}", metaObject()->className(), message);
    else
        OCLOG_DEBUG("{}: received {}", metaObject()->className(), NetworkConnection::metaRequest(message));
    Q_EMIT handleMessage(message);
}

// Everyone in the hub key's group may publish under any routing key, and every client of the hub
// sends its own requests under the hub key, which this queue hears as well. So a message counts
// only when it comes from the hub: the hub answers under this client's identifier, in its own
// group (the hub key), with its own identifier; the first such answer names the hub, and from
// then on only that identifier is heard. Under the hub key only the hub's "sessionEnded" passes:
// a "sessionEnded" of some other client of the hub must not end this session.
bool RabbitSignalingMessenger::isFromHub(const QVariantMap &message, const QString &routingKey)
{
    const QString hubKey = connectionInfo();
    const QString ownIdentifier = TLCommon::clientIdentifier();
    const QString sender = NetworkConnection::metaIdentifier(message);
    const QString request = NetworkConnection::metaRequest(message);

    // This client's own requests to the hub come back through the hub key: not worth a line.
    if (routingKey == hubKey && sender == ownIdentifier)
        return false;

    bool accepted = false;
    if (MessageEnvelope::metaValue(message, QStringLiteral("groupName")) == hubKey && !sender.isEmpty()
        && sender != ownIdentifier) {
        if (routingKey == ownIdentifier) {
            if (m_hubIdentifier.isEmpty())
                m_hubIdentifier = sender;
            accepted = sender == m_hubIdentifier;
        } else if (routingKey == hubKey) {
            accepted = request == sessionEndedRequest && !m_hubIdentifier.isEmpty() && sender == m_hubIdentifier;
        }
    }
    if (!accepted && routingKey != hubKey)
        OCLOG_DEBUG("{}: dropped {} from {} under {}: not from hub {}", metaObject()->className(), request, sender,
                    routingKey, hubKey);
    return accepted;
}
