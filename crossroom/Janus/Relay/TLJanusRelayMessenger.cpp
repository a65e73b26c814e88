/*
 * Runs one gateway WebSocket from the connection attempt to its end. Requests wait in m_queue
 * until webSocketDidOpen flushes them and go straight to write() afterwards; requests and answers
 * both pass the filter, which keeps the peer's sessions. When the connection fails or closes, the
 * waiting requests get errors and finish() tells the owner, but the object stays until
 * endSessions() is called or it is deleted. endSessions() silences the answers to the peer, sends
 * a "destroy" for each session if the socket is open, and leads to finishEnding(), which closes
 * the socket and schedules the deletion.
 */
#include "TLJanusRelayMessenger.h"

#include "ApplicationLogging.h"
#include "JsonHelpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

const char *className = "TLJanusRelayMessenger";

}

TLJanusRelayMessenger::TLJanusRelayMessenger(const QString &url, const JanusRelayIdentifier &identifier,
                                             int connectTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_identifier(identifier)
{
    JanusRelayIdentifier::registerMetaType();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    connect(m_socket, &QWebSocket::connected, this, &TLJanusRelayMessenger::webSocketDidOpen);
    connect(m_socket, &QWebSocket::disconnected, this, &TLJanusRelayMessenger::webSocketDidClose);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &TLJanusRelayMessenger::didReceiveMessage);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &TLJanusRelayMessenger::onSocketError);

    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &TLJanusRelayMessenger::onConnectTimeout);
    // The timer exists before open() is called because the socket's handlers use it. It covers the
    // whole way to the open WebSocket, handshake included.
    m_connectTimer->start();

    QNetworkRequest request {QUrl(url)};
    // Janus expects its WebSocket clients to ask for this subprotocol in the handshake.
    request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    m_socket->open(request);
}

TLJanusRelayMessenger::~TLJanusRelayMessenger()
{
    // The socket goes after its close frame has had a chance to leave; nothing it says reaches
    // this messenger or the relay any more.
    m_socket->disconnect(this);
    // As a child, the socket would be deleted together with this object, before its deleteLater
    // could come into play.
    m_socket->setParent(nullptr);
    closeSocket();
    m_socket->deleteLater();
}

void TLJanusRelayMessenger::send(const QVariantMap &message)
{
    if (m_ending)
        return;
    // Without this test the request would join a queue that nothing flushes any more, and the peer
    // would wait in vain.
    if (m_finished) {
        Q_EMIT receivedJanusRelayMessageSignal(
            JanusRelayFilter::errorReply(message, unreachableCode, QStringLiteral("the gateway connection is gone")),
            m_identifier);
        return;
    }
    if (m_open) {
        write(message);
        return;
    }
    // With 64 requests waiting the 65th is refused; those already in the queue keep their places.
    if (m_queue.size() >= maxWaitingRequests) {
        OCLOG_WARN("{}: refused a gateway request from {}: {} requests wait for the gateway already", className,
                   m_identifier.toString(), m_queue.size());
        Q_EMIT receivedJanusRelayMessageSignal(
            JanusRelayFilter::errorReply(message, JanusRelayFilter::refusedCode,
                                         QStringLiteral("too many requests wait for the gateway")),
            m_identifier);
        return;
    }
    m_queue.append(message);
}

void TLJanusRelayMessenger::write(const QVariantMap &message)
{
    // The filter hears of the request before it leaves, so the answer cannot get there first.
    m_filter.noteRequest(message);
    // The gateway refuses a request with anything after its closing brace.
    QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Indented);
    // Qt ends indented JSON with a newline.
    while (text.endsWith('\n'))
        text.chop(1);
    // The socket drops a frame it cannot send without a word: between the gateway's close and
    // the disconnection the request would vanish.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        OCLOG_INFO("{}: a {} request of {} was not sent: the gateway connection is closing", className,
                   message.value(QStringLiteral("janus")).toString().left(32), m_identifier.toString());
        // A "destroy" from endSessions that cannot leave is not answered either; the disconnection
        // or m_endTimer then completes the ending.
        if (!m_ending)
            Q_EMIT receivedJanusRelayMessageSignal(
                JanusRelayFilter::errorReply(message, unreachableCode, QStringLiteral("the gateway connection closed")),
                m_identifier);
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

void TLJanusRelayMessenger::webSocketDidOpen()
{
    m_connectTimer->stop();
    m_open = true;
    // Copied and cleared before the loop, because write() may emit an answer whose receiver calls
    // send() again. With m_open already set, such a request is written directly instead of
    // changing the list being walked.
    const QList<QVariantMap> waiting = m_queue;
    m_queue.clear();
    for (const QVariantMap &message : waiting)
        write(message);
}

void TLJanusRelayMessenger::didReceiveMessage(QString message)
{
    const QVariantMap map = parseJsonObject(message);
    // This comes before the branches below: the filter must have seen a "timeout" before the
    // sessions are counted, and it keeps learning while the messenger is ending.
    m_filter.noteReply(map);
    if (m_ending) {
        noteEnding(map);
        return;
    }
    // Timeouts are not passed on to the peer. With two sessions the first timeout leaves one and
    // the socket stays; the second leaves none, and the close leads through webSocketDidClose to
    // finish().
    if (map.value(QStringLiteral("janus")).toString() == QLatin1String("timeout")) {
        // A socket may carry more than one of the peer's sessions; it goes with the last.
        if (m_filter.sessionCount() == 0) {
            OCLOG_INFO("{}: the gateway timed out the last session of {}; closing its connection", className,
                       m_identifier.toString());
            closeSocket();
        }
        return;
    }
    Q_EMIT receivedJanusRelayMessageSignal(map, m_identifier);
}

void TLJanusRelayMessenger::webSocketDidClose()
{
    m_open = false;
    m_connectTimer->stop();
    if (m_ending) {
        finishEnding();
        return;
    }
    // The waiting requests must be answered before finish(): its signal makes the relay disconnect
    // from this messenger, and later answers would reach nobody.
    failWaiting(unreachableCode, QStringLiteral("the gateway connection closed"));
    finish();
}

void TLJanusRelayMessenger::onSocketError(QAbstractSocket::SocketError error)
{
    // An error on an open connection is left to webSocketDidClose, which does the same work once
    // the socket disconnects.
    if (m_open || m_finished || m_ending)
        return;
    // Before the handshake no disconnection is announced: refused, unreachable or failed, the
    // waiting requests are answered now.
    OCLOG_WARN("{}: the gateway is unreachable for {} ({}: {})", className, m_identifier.toString(), int(error),
               m_socket->errorString());
    m_connectTimer->stop();
    failWaiting(unreachableCode, QStringLiteral("the gateway is unreachable"));
    finish();
    // The object still exists after finish(), as its deletion waits for the event loop. Should
    // abort() report a disconnection, m_finished and m_ended keep the end from being handled
    // twice.
    m_socket->abort();
}

void TLJanusRelayMessenger::onConnectTimeout()
{
    if (m_open || m_finished || m_ending)
        return;
    OCLOG_WARN("{}: the gateway did not answer {} within {} ms", className, m_identifier.toString(),
               m_connectTimer->interval());
    failWaiting(unreachableCode, QStringLiteral("the gateway did not answer in time"));
    finish();
    m_socket->abort();
}

void TLJanusRelayMessenger::failWaiting(int code, const QString &reason)
{
    const QList<QVariantMap> waiting = m_queue;
    m_queue.clear();
    for (const QVariantMap &message : waiting)
        Q_EMIT receivedJanusRelayMessageSignal(JanusRelayFilter::errorReply(message, code, reason), m_identifier);
}

void TLJanusRelayMessenger::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT janusRelayDisconnectedIdentifierSignal(m_identifier);
}

void TLJanusRelayMessenger::endSessions()
{
    if (m_ending)
        return;
    // Set before anything is written, so that answers arriving from now on go to noteEnding and
    // write() tells the peer nothing.
    m_ending = true;
    m_connectTimer->stop();
    // Requests still waiting for the socket were the peer's, who is gone.
    if (!m_queue.isEmpty())
        OCLOG_INFO("{}: {} request(s) of {} that waited for the gateway connection are dropped with the peer",
                   className, m_queue.size(), m_identifier.toString());
    m_queue.clear();
    const QSet<QString> sessions = m_filter.sessions();
    // With no open socket or no session there is nothing to wait for.
    if (!m_open || m_finished || sessions.isEmpty()) {
        finishEnding();
        return;
    }
    // The gateway would keep each session, and the peer's place in its rooms, until its own
    // time-out.
    for (const QString &session : sessions) {
        // The transaction leads the answer back to its session: for session "42" it is
        // "relay-end-42", entered in m_endings before the request leaves.
        const QString transaction = QStringLiteral("relay-end-") + session;
        m_endings.insert(transaction, session);
        // The filter keeps ids as text, while Janus expects a number: "42" goes out as 42.
        write({{QStringLiteral("janus"), QStringLiteral("destroy")},
               {QStringLiteral("session_id"), session.toLongLong()},
               {QStringLiteral("transaction"), transaction}});
    }
    // One timer serves all the destroys together. It is made only on this path, hence the null
    // test in finishEnding.
    m_endTimer = new QTimer(this);
    m_endTimer->setSingleShot(true);
    connect(m_endTimer, &QTimer::timeout, this, [this] {
        OCLOG_WARN("{}: the gateway did not confirm the end of {} session(s) of {} within {} ms; closing", className,
                   m_endings.size(), m_identifier.toString(), endTimeoutMs);
        finishEnding();
    });
    m_endTimer->start(endTimeoutMs);
}

void TLJanusRelayMessenger::noteEnding(const QVariantMap &message)
{
    const QString transaction = message.value(QStringLiteral("transaction")).toString();
    const auto ending = m_endings.constFind(transaction);
    // Answers to the peer's own earlier requests may still arrive; they match no entry and are
    // dropped.
    if (ending == m_endings.constEnd())
        return;
    // Copied first, since the erase invalidates the iterator.
    const QString session = ending.value();
    m_endings.erase(ending);
    const QString janus = message.value(QStringLiteral("janus")).toString();
    if (janus == QLatin1String("success")) {
        OCLOG_INFO("{}: the gateway ended session {} of {}", className, session, m_identifier.toString());
        // Only a "success" is announced. Another answer still settles its entry, so an error does
        // not hold the socket open until the time-out.
        Q_EMIT sessionEnded(m_identifier, session);
    } else {
        OCLOG_WARN("{}: the gateway answered the end of session {} of {} with {}", className, session,
                   m_identifier.toString(), janus.left(32));
    }
    if (m_endings.isEmpty())
        finishEnding();
}

void TLJanusRelayMessenger::finishEnding()
{
    // The last answer, the timer and the disconnection can all lead here, and closeSocket below
    // may cause a disconnection itself; the flag is therefore set before the socket is closed.
    if (m_ended)
        return;
    m_ended = true;
    if (m_endTimer)
        m_endTimer->stop();
    m_endings.clear();
    closeSocket();
    // This may run inside a signal of the socket or the timer, both children of this object, so an
    // immediate delete would pull them away from under their own call.
    deleteLater();
}

void TLJanusRelayMessenger::closeSocket()
{
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return;
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::ClosingState:
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        return;
    default:
        // Still connecting, or the handshake not answered yet: the gateway has no WebSocket to
        // close, and the socket would write the close frame to a connection that is not there.
        m_socket->abort();
        return;
    }
}
