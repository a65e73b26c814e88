/*
 * Runs a gateway client over the broker instead of a direct connection. Messages the base class
 * wants to send are wrapped and routed to the bridge key; answers are checked, unwrapped and
 * handed back to the base. Sessions are made by two timers: one waits for the broker's state to
 * settle, the other repeats a request that stays unanswered. The destructor has to close the
 * session while the broker connection still exists.
 */
#include "JanusBridgeManager.h"

#include "ApplicationLogging.h"
#include "JanusTransaction.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"

#include <QTimer>
#include <QUuid>

const QString JanusBridgeManager::groupName = QStringLiteral("JanusRabbitBridge");
const QString JanusBridgeManager::bridgeMessageRequest = QStringLiteral("janusRabbitBridgeMessage");

JanusBridgeManager::JanusBridgeManager(QString bridgeKey, QVariant room, QObject *parent)
    : TLAbstractJanusManager(bridgeKey, bridgeKey, room, parent)
    , m_ownIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Every client of one bridge goes by its key.
    setIdentifierShared(true);
    // Starting a running timer starts its wait afresh. State changes at 0, 400 and 800 ms
    // therefore give one attempt, at 1800 ms.
    m_sessionTimer = new QTimer(this);
    m_sessionTimer->setSingleShot(true);
    m_sessionTimer->setInterval(sessionDelayMs);
    connect(m_sessionTimer, &QTimer::timeout, this, [this] { sessionTimerExpired(); });
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(sessionAnswerMs);
    // A repeat skips the settling delay and starts this timer again, so requests go out every 5
    // seconds while the broker is connected and the session is pending. Once the broker is away
    // the chain ends, and the next state change begins a new one.
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        if (!isSessionCreatePending())
            return;
        OCLOG_INFO("{}: bridge {} did not answer the session request; asking again",
                   TLCommon::objectDescription(this), identifier());
        sessionTimerExpired();
    });

    m_rabbitManager = RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager);
    connect(m_rabbitManager.data(), &RabbitManager::stateChanged, this, [this] { armSessionTimer(); });

    m_connection = m_rabbitManager->createConnection(groupName, m_ownIdentifier,
                                                     RabbitConnectionType::remoteJanusManager);
    m_connection->addRoutingKey(m_ownIdentifier);
    connect(m_connection.data(), &NetworkConnection::handleMessage, this,
            [this](const QVariantMap &message, const QString &routingKey) { handleBridgeMessage(message, routingKey); });

    // The broker manager is shared, so another user may have started it already; only an untouched
    // one is started here.
    if (m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();
    // A shared manager that is already connected may report no further change, so the first
    // attempt can't wait for the signal.
    armSessionTimer();

    connect(this, &TLAbstractJanusManager::sendMessageToJanus, this,
            [this](const QVariantMap &msg) { sendToBridge(msg); });
    JANUS_TRACE("{}: bridge manager {} on bridge {}", TLCommon::objectDescription(this), m_ownIdentifier, bridgeKey);
}

JanusBridgeManager::~JanusBridgeManager()
{
    // The base ends the gateway session on its way out, after this part is gone: end it now,
    // while the broker connection can still carry it.
    close();
    // What the base destructor still emits must not reach the lambda, which would use members
    // already destroyed.
    disconnect(this, &TLAbstractJanusManager::sendMessageToJanus, this, nullptr);
}

void JanusBridgeManager::sendToBridge(QVariantMap msg)
{
    if (!m_connection)
        return;
    // The request's name is also the key the gateway message lies under; handleBridgeMessage
    // unwraps answers by the same key.
    m_connection->sendRequest(bridgeMessageRequest, QVariantMap {{bridgeMessageRequest, msg}}, bridgeKey());
}

void JanusBridgeManager::handleBridgeMessage(QVariantMap message, QString routingKey)
{
    if (NetworkConnection::metaRequest(message) != bridgeMessageRequest) {
        OCLOG_WARN("{}: ignored a broker message that is no bridge message: {}", TLCommon::objectDescription(this),
                   NetworkConnection::metaRequest(message).left(64));
        return;
    }
    // Only the bridge this manager talks to answers it, and only under this manager's own
    // identifier: anything else on the exchange could feed it another session's traffic.
    const QString sender = NetworkConnection::metaIdentifier(message);
    if (sender != bridgeKey() || routingKey != m_ownIdentifier) {
        OCLOG_WARN("{}: ignored a bridge message from {} under {}: not from this manager's bridge",
                   TLCommon::objectDescription(this), sender.left(64), routingKey.left(64));
        return;
    }
    const QVariant payload = message.value(bridgeMessageRequest);
    // A value of another type, or an empty map, stops here, so the base gets a map with at least
    // one entry.
    if (payload.userType() != QMetaType::QVariantMap || payload.toMap().isEmpty()) {
        OCLOG_WARN("{}: ignored a bridge message without a gateway message", TLCommon::objectDescription(this));
        return;
    }
    handleJanusMessage(payload.toMap());
}

void JanusBridgeManager::armSessionTimer()
{
    m_sessionTimer->start();
}

void JanusBridgeManager::sessionTimerExpired()
{
    // Without a connection nothing is sent and no answer is awaited; the state change on
    // connecting arms the session timer again.
    if (m_rabbitManager && m_rabbitManager->state() == RabbitManager::connected) {
        createSession();
        m_answerTimer->start();
    }
}
