/*
 * Passes gateway requests from bridge managers on the broker to a relay, and the relay's answers
 * back to the manager they belong to. An incoming message must pass checks of its request name,
 * routing key, sender and payload, in that order, before the relay sees it. The sender's
 * identifier travels with the request and serves as the routing key of the answer, so the bridge
 * keeps no table of clients itself.
 */
#include "JanusRabbitBridge.h"

#include "ApplicationLogging.h"
#include "JanusBridgeManager.h"
#include "JanusTransaction.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"
#include "TLJanusRelay.h"

#include <QStringList>
#include <QUuid>

namespace {

// Texts from the broker go into log lines: short and printable.
QString shown(const QString &text)
{
    // Cutting first bounds the loop to 64 characters. A line break becomes a question mark and
    // can't begin a log line of its own; a character made of a surrogate pair becomes two.
    QString result = text.left(64);
    for (QChar &c : result) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return result;
}

// What a gateway client sends. Anything else is a gateway's answer: one bridge could otherwise
// hand another's answers to its relay, whose refusal goes back, and so on without end.
bool isClientRequest(const QVariantMap &msg)
{
    static const QStringList requests {QStringLiteral("create"),  QStringLiteral("keepalive"),
                                       QStringLiteral("destroy"), QStringLiteral("attach"),
                                       QStringLiteral("detach"),  QStringLiteral("trickle"),
                                       QStringLiteral("message")};
    // The word alone does not decide: "message" with "plugindata" beside it is refused, as is
    // "event", which is not in the list. A value that is not a string is refused before it is
    // converted.
    const QVariant janus = msg.value(QStringLiteral("janus"));
    return janus.userType() == QMetaType::QString && requests.contains(janus.toString())
           && !msg.contains(QStringLiteral("sender")) && !msg.contains(QStringLiteral("plugindata"));
}

}

JanusRabbitBridge::JanusRabbitBridge(QString address)
    : QObject(nullptr)
{
    // The key must exist before the connection is made, since it becomes both the connection's
    // identifier and its routing key.
    setKey(QUuid::createUuid().toString(QUuid::WithoutBraces));
    setAddress(address);

    m_rabbitManager = RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager);
    m_connection = m_rabbitManager->createConnection(JanusBridgeManager::groupName, m_key,
                                                     RabbitConnectionType::remoteJanusManager);
    m_connection->addRoutingKey(m_key);

    m_relay = new TLJanusRelay(TLJanusRelay::gatewayUrlFromAddress(address), this);
    // The policy is set before the broker's messages are connected, so no request reaches the
    // relay without it.
    m_relay->setPolicy(JanusRelayFilter::Policy::Bridge);
    connect(m_relay.data(), &TLJanusRelay::sendReceivedjanusRelayMessengerSignal, this,
            &JanusRabbitBridge::receivedJanusRelayMessage);

    connect(m_connection.data(), &NetworkConnection::handleMessage, this, &JanusRabbitBridge::handleMessage);

    // Both directions are connected by now, so nothing that arrives after the start goes unheard.
    if (m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();
    JANUS_TRACE("{}: bridge {} to {}", TLCommon::objectDescription(this), m_key, m_relay->gatewayUrl());
}

JanusRabbitBridge::~JanusRabbitBridge()
{
    // The relay answers what its sockets still say as they close: not into a half-gone bridge.
    if (m_relay) {
        m_relay->disconnect(this);
        // Left to the QObject parent, the relay would be deleted only after this class's members
        // are gone.
        delete m_relay.data();
    }
}

void JanusRabbitBridge::setKey(const QString &key)
{
    if (m_key == key)
        return;
    m_key = key;
    Q_EMIT keyChanged(m_key);
}

void JanusRabbitBridge::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    Q_EMIT addressChanged(m_address);
}

QString JanusRabbitBridge::listeningKey() const
{
    return m_connection ? m_connection->identifier() : QString();
}

bool JanusRabbitBridge::isManagerIdentifier(const QString &text)
{
    const QUuid uuid = QUuid::fromString(text);
    // Writing the parsed UUID back and comparing admits just the plain form: a text in braces
    // parses but comes back without them and is refused. Upper case passes, and the null UUID does
    // not.
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == text.toLower();
}

void JanusRabbitBridge::handleMessage(QVariantMap message, QString routingKey)
{
    const QString request = NetworkConnection::metaRequest(message);
    if (request != JanusBridgeManager::bridgeMessageRequest) {
        OCLOG_WARN("{}: ignored a broker message that is no bridge message: {}", TLCommon::objectDescription(this),
                   shown(request));
        return;
    }
    // The bridge serves the managers that address it by its key; a message to the whole group
    // is no manager's request.
    if (routingKey != listeningKey()) {
        OCLOG_WARN("{}: ignored a bridge message addressed to {}, not to this bridge", TLCommon::objectDescription(this),
                   shown(routingKey));
        return;
    }
    const QString sender = NetworkConnection::metaIdentifier(message);
    // The bridge's own key is a well-formed identifier too, so it needs its own test, or the
    // bridge would serve messages under its own name. Case is ignored because the form check
    // accepts either.
    if (!isManagerIdentifier(sender) || sender.compare(listeningKey(), Qt::CaseInsensitive) == 0) {
        OCLOG_WARN("{}: ignored a bridge message from {}: not a bridge manager", TLCommon::objectDescription(this),
                   shown(sender));
        return;
    }
    const QVariant payload = message.value(JanusBridgeManager::bridgeMessageRequest);
    if (payload.userType() != QMetaType::QVariantMap || payload.toMap().isEmpty()) {
        // The sender has passed the UUID check, so it is logged as it is, without shown().
        OCLOG_WARN("{}: ignored a bridge message from {} without a gateway message", TLCommon::objectDescription(this),
                   sender);
        return;
    }
    const QVariantMap msg = payload.toMap();
    if (!isClientRequest(msg)) {
        OCLOG_WARN("{}: ignored a bridge message from {} that is no gateway request", TLCommon::objectDescription(this),
                   sender);
        return;
    }
    if (!m_relay)
        return;
    m_relay->handleMessage(msg, JanusRelayIdentifier(sender));
}

void JanusRabbitBridge::receivedJanusRelayMessage(QVariantMap msg, JanusRelayIdentifier identifier)
{
    // An answer without an identifier has no manager to go to and is dropped.
    if (!m_connection || identifier.identifier().isEmpty())
        return;
    // The answer is wrapped like a request, under the name JanusBridgeManager looks for. It goes
    // out on this bridge's connection, whose identifier is the key the manager expects as sender.
    m_connection->sendRequest(JanusBridgeManager::bridgeMessageRequest,
                              QVariantMap {{JanusBridgeManager::bridgeMessageRequest, msg}}, identifier.identifier());
}
