#include "ConnectionPicker.h"

#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "NetworkMonitor.h"
#include "OrbicasterClientManager.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"
#include "WebSocketClient.h"

#include <QTimer>
#include <QWebSocket>

namespace {

const QString validatePasswordRequest = QStringLiteral("validatePassword");

// A probe asks "validatePassword"; these are the hub's answers to it. Anything else reaching a
// probe (heartbeats, traffic of a session still running under this client's identifier) says
// nothing about whether the route works.
bool isProbeAnswer(const QString &request)
{
    return request == QLatin1String("validPassword") || request == QLatin1String("requirePassword");
}

}

ConnectionPicker::ConnectionPicker(QObject *parent)
    : QObject(parent)
    , m_attemptTimer(new QTimer(this))
    , m_broker(RabbitManager::sharedManager(RabbitConnectionType::orbicaster))
{
    qRegisterMetaType<ConnectionPicker::ConnectionState>();
    m_attemptTimer->setSingleShot(true);
    m_attemptTimer->setInterval(attemptTimeoutMs);
    connect(m_attemptTimer, &QTimer::timeout, this, &ConnectionPicker::connectionDidTimeout);
    connect(OrbicasterClientManager::instance(), &OrbicasterClientManager::didDisconnect, this, [this] { m_ip.clear(); });
    // The relay should be up by the time the user has typed a key.
    if (m_broker && m_broker->state() == RabbitManager::initial)
        m_broker->startConnection();
}

ConnectionPicker::~ConnectionPicker()
{
    stopRabbitConnection();
    releaseWebSocketProbe();
    m_broker.reset();
}

void ConnectionPicker::setCurrentState(ConnectionState state)
{
    if (m_currentState == state)
        return;
    m_currentState = state;
    Q_EMIT currentStateChanged(m_currentState);
}

void ConnectionPicker::setWorldModeKey(const QString &key)
{
    if (m_worldModeKey == key)
        return;
    m_worldModeKey = key;
    Q_EMIT worldModeKeyChanged(m_worldModeKey);
}

void ConnectionPicker::setSessionId(const QString &id)
{
    if (m_sessionId == id)
        return;
    m_sessionId = id;
    Q_EMIT sessionIdChanged(m_sessionId);
}

void ConnectionPicker::setIp(const QString &text)
{
    const QString address = TLCommon::normalizeConnectionInfo(text);
    if (TLCommon::isIPAddress(address))
        m_ip = address;
}

void ConnectionPicker::tryConnectionWithInfo(QString info)
{
    const QString normalized = TLCommon::normalizeConnectionInfo(info);
    if (TLCommon::isIPAddress(normalized))
        tryConnectionWithInfo(QString(), normalized);
    else
        tryConnectionWithInfo(normalized, QString());
}

void ConnectionPicker::tryConnectionWithInfo(QString key, QString ip)
{
    // Whatever the earlier attempt had open goes first, so none of its answers can steer this one.
    stopAttempt();
    // Nor does what was said of the last session stand over this one.
    OrbicasterClientManager::instance()->networkMonitor()->connectionAttemptStarted();
    const QString normalized = TLCommon::normalizeConnectionInfo(key);
    if (TLCommon::isIPAddress(normalized)) {
        setIp(normalized);
        m_expectedKey.clear();
        setCurrentState(tryWebSocket);
        startWebSocketAttempt(m_ip);
        return;
    }
    setIp(ip);
    setWorldModeKey(normalized);
    m_expectedKey = normalized;
    if (normalized.isEmpty()) {
        // An empty key would name the broker's default exchange, which it refuses: without a key
        // only the direct route is left, and the hub's answer there gives the key for the relay.
        if (m_ip.isEmpty()) {
            OCLOG_WARN("Connection picker: the attempt failed: neither a hub key nor an address to try");
            setCurrentState(fail);
            return;
        }
        setCurrentState(tryWebSocket);
        startWebSocketAttempt(m_ip);
        return;
    }
    setCurrentState(tryRabbit);
    startRelayAttempt();
}

void ConnectionPicker::handleDisconnect()
{
    stopAttempt();
    setCurrentState(idle);
    m_ip.clear();
}

void ConnectionPicker::connectionDidTimeout()
{
    // Read before the probe goes: a socket that could not reach the hub at all is another failure
    // than a hub that did not answer in time, and the log tells them apart.
    const QString directRouteError = webSocketProbeError();
    const bool directRoute = m_webSocketProbe && m_webSocketProbe->socket();
    stopAttempt();
    switch (m_currentState) {
    case tryWebSocket:
    case retryWebSocket:
        if (!directRoute) {
            OCLOG_WARN("Connection picker: the attempt timed out: no answer on the relay within {} ms, and no "
                       "address for the direct route",
                       attemptTimeoutMs);
        } else if (directRouteError.isEmpty()) {
            OCLOG_WARN("Connection picker: the attempt timed out: no answer on the direct route within {} ms",
                       attemptTimeoutMs);
        } else {
            OCLOG_WARN("Connection picker: the attempt failed: the direct route's socket says: {}", directRouteError);
        }
        setCurrentState(fail);
        break;
    case tryRabbit:
        OCLOG_INFO("Connection picker: no answer on the relay within {} ms; trying the direct route", attemptTimeoutMs);
        setCurrentState(tryWebSocket);
        startWebSocketAttempt(m_ip);
        break;
    case retryRabbit:
        OCLOG_INFO("Connection picker: no answer on the relay within {} ms; taking the direct route", attemptTimeoutMs);
        setCurrentState(retryWebSocket);
        startWebSocketAttempt(m_ip);
        break;
    case idle:
    case fail:
        break;
    }
}

void ConnectionPicker::handleMetaData(QVariantMap msg, QString routingKey)
{
    if (sender() && sender() != m_relayProbe.data())
        return;
    // Our own request comes back under the hub key, other clients' traffic under theirs.
    if (routingKey != TLCommon::clientIdentifier())
        return;
    handleMetaData(msg);
}

void ConnectionPicker::handleMetaData(QVariantMap msg)
{
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    const QString request = NetworkConnection::metaRequest(msg);
    OCLOG_DEBUG("Got metaData {}", msg);
    OCLOG_DEBUG("Got identifier {}", identifier);
    OCLOG_DEBUG("Got request {}", request);
    if (m_currentState == idle || m_currentState == fail || !isProbeAnswer(request))
        return;

    const QString reportedKey =
        TLCommon::normalizeConnectionInfo(MessageEnvelope::metaValue(msg, QStringLiteral("groupName")));
    if (!m_expectedKey.isEmpty() && reportedKey != m_expectedKey) {
        // Someone else's hub (an address now given to another room, a hub that claims a key that
        // is not its own): it must not take the session somewhere the user did not ask for.
        OCLOG_WARN("Connection picker: ignoring an answer from hub key '{}' while looking for '{}'", reportedKey,
                   m_expectedKey);
        return;
    }

    setSessionId(identifier);
    setWorldModeKey(reportedKey);
    stopAttempt();
    switch (m_currentState) {
    case tryWebSocket:
        if (reportedKey.isEmpty()) {
            // No key to try the relay with: the direct route is the one we have.
            setCurrentState(idle);
            connectUsingInfo(m_ip);
            break;
        }
        m_expectedKey = reportedKey;
        setCurrentState(retryRabbit);
        startRelayAttempt();
        break;
    case retryWebSocket:
        setCurrentState(idle);
        connectUsingInfo(m_ip);
        break;
    case tryRabbit:
    case retryRabbit:
        setCurrentState(idle);
        if (!m_worldModeKey.isEmpty())
            connectUsingInfo(m_worldModeKey);
        break;
    case idle:
    case fail:
        break;
    }
}

void ConnectionPicker::startRabbitConnection()
{
    stopRabbitConnection();
    if (m_worldModeKey.isEmpty() || !m_broker)
        return;
    m_relayProbe = m_broker->createConnection(m_worldModeKey, TLCommon::clientIdentifier());
    if (m_relayProbe) {
        connect(m_relayProbe.data(), &NetworkConnection::handleMessage, this,
                qOverload<QVariantMap, QString>(&ConnectionPicker::handleMetaData));
    }
}

void ConnectionPicker::stopRabbitConnection()
{
    if (!m_relayProbe)
        return;
    m_relayProbe->disconnect(this);
    m_relayProbe.reset();
}

void ConnectionPicker::webSocketConnectionCompleted()
{
    if (m_webSocketProbe && (!sender() || sender() == m_webSocketProbe.data()))
        m_webSocketProbe->sendRequest(validatePasswordRequest, {}, m_worldModeKey);
}

void ConnectionPicker::startRelayAttempt()
{
    m_attemptTimer->start(attemptTimeoutMs);
    startRabbitConnection();
    // The probe carries no password: it only asks whether the hub is there.
    if (m_relayProbe)
        m_relayProbe->sendRequest(validatePasswordRequest, {}, m_worldModeKey);
}

void ConnectionPicker::startWebSocketAttempt(const QString &address)
{
    releaseWebSocketProbe();
    auto *probe = new WebSocketClient(address, hubPort);
    probe->setIdentifier(TLCommon::clientIdentifier());
    connect(probe, &WebSocketClient::handleMessage, this, [this, probe](const QVariantMap &msg) {
        if (probe == m_webSocketProbe)
            handleMetaData(msg);
    });
    connect(probe, &WebSocketClient::connectionCompleted, this, &ConnectionPicker::webSocketConnectionCompleted);
    m_webSocketProbe = probe;
    m_attemptTimer->start(attemptTimeoutMs);
}

void ConnectionPicker::releaseWebSocketProbe()
{
    if (!m_webSocketProbe)
        return;
    WebSocketClient *probe = m_webSocketProbe;
    m_webSocketProbe.clear();
    probe->disconnect(this);
    // Closed now, so the hub forgets this identifier on its WebSocket side and answers the relay
    // probe through the broker.
    if (probe->socket())
        probe->socket()->abort();
    probe->deleteLater();
}

QString ConnectionPicker::webSocketProbeError() const
{
    if (!m_webSocketProbe || !m_webSocketProbe->socket())
        return {};
    const QWebSocket *socket = m_webSocketProbe->socket();
    // A socket still connecting, or connected to a hub that has not answered yet, is what a slow
    // hub leaves; so is a socket's own time-out.
    if (socket->state() != QAbstractSocket::UnconnectedState || socket->error() == QAbstractSocket::UnknownSocketError
        || socket->error() == QAbstractSocket::SocketTimeoutError)
        return {};
    return socket->errorString();
}

void ConnectionPicker::stopAttempt()
{
    stopRabbitConnection();
    releaseWebSocketProbe();
    m_attemptTimer->stop();
}

void ConnectionPicker::connectUsingInfo(const QString &info)
{
    OrbicasterClientManager::instance()->connectUsingInfo(info);
}
