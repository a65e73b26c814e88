/*
 * Runs the client end of one plain WebSocket connection that carries JSON envelopes. The
 * constructor wires the socket's signals and opens it at once; success shows as
 * connectionCompleted, the end as disconnected. sendRequest adds the block from buildMeta to its
 * data and sends only while connected, and incoming text is parsed and passed on through
 * handleMessage. These methods share m_socket, which can be null, so they check it before use.
 * Nothing here reconnects or resends.
 */
#include "WebSocketClient.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"
#include "TLCommon.h"

#include <QMetaType>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketProtocol>

namespace {

// The maker's own fixed domain, sent as the handshake's Origin header.
const QString originDomain = QStringLiteral("q7n.example");

bool debugWebSocket()
{
    return settingValue(QStringLiteral("debugWebSocket"), false).toBool();
}

void registerMetaTypes()
{
    // The static initializer runs the lambda once per process, however many clients are created;
    // the variable itself carries no information.
    static const bool registered = [] {
        qRegisterMetaType<QWebSocket *>("QWebSocket*");
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        const int sslErrorList = qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
        // QML and QVariant readers walk the list as a sequence.
        const int sequence = qMetaTypeId<QtMetaTypePrivate::QSequentialIterableImpl>();
        // Registering the list type may already have added this converter, and Qt rejects a second
        // one for the same pair of types with a warning.
        if (!QMetaType::hasRegisteredConverterFunction(sslErrorList, sequence))
            QMetaType::registerConverter<QList<QSslError>, QtMetaTypePrivate::QSequentialIterableImpl>(
                QtMetaTypePrivate::QSequentialIterableConvertFunctor<QList<QSslError>>());
        return true;
    }();
    Q_UNUSED(registered)
}

}

WebSocketClient::WebSocketClient(const QString &host, int port, QObject *parent)
    : QObject(parent)
{
    registerMetaTypes();
    // An empty host gives a client without a socket: it never connects, and sendRequest returns
    // without sending.
    if (host.isEmpty())
        return;
    // Ports 1 to 65535 pass; 0 or 65536 ends here, leaving the object without a socket just as an
    // empty host does.
    if (!TL_ASSERT(port > 0 && port <= 65535, QStringLiteral("no valid port for %1").arg(host)))
        return;

    const QUrl url(QStringLiteral("ws://") + host + QLatin1Char(':') + QString::number(port));
    m_socket = new QWebSocket(originDomain, QWebSocketProtocol::Version13, this);
    // Both limits are needed: a message may arrive split over many frames, so one caps the sum and
    // the other a single frame. They are set before open so that they hold from the first frame.
    m_socket->setMaxAllowedIncomingMessageSize(maxIncomingSize);
    m_socket->setMaxAllowedIncomingFrameSize(maxIncomingSize);

    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebSocketClient::processTextMessage);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketClient::processBinaryMessage);
    connect(m_socket, &QWebSocket::connected, this, &WebSocketClient::socketConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &WebSocketClient::socketDisconnected);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &WebSocketClient::socketError);
    connect(m_socket, &QWebSocket::sslErrors, this, &WebSocketClient::onSslErrors);

    // open returns before the connection is made, so the creator still has time to connect to
    // connectionCompleted after the constructor.
    m_socket->open(url);
}

void WebSocketClient::setSocket(QWebSocket *socket)
{
    if (m_socket == socket)
        return;
    // Only the pointer changes: the signal connections made in the constructor stay with the
    // socket opened there.
    m_socket = socket;
    Q_EMIT socketChanged(m_socket);
}

void WebSocketClient::setIdentifier(const QString &identifier)
{
    if (m_identifier == identifier)
        return;
    m_identifier = identifier;
    Q_EMIT identifierChanged(m_identifier);
}

QVariantMap WebSocketClient::buildMeta(const QString &request) const
{
    // Built anew for each request, so a changed identifier counts from the next request on.
    return {{QStringLiteral("request"), request},
            {QStringLiteral("identifier"), m_identifier},
            {QStringLiteral("displayName"), TLCommon::displayName()}};
}

void WebSocketClient::sendRequest(const QString &request, const QVariantMap &info, const QString &identifier)
{
    // There is one peer, so no target has to be looked up; the envelope carries m_identifier
    // instead.
    Q_UNUSED(identifier)
    const QByteArray text = MessageEnvelope::encode(MessageEnvelope::withMeta(info, buildMeta(request)));
    if (debugWebSocket())
        OCLOG_DEBUG("{}: Send request {}", TLCommon::objectDescription(this), request);
    if (!m_socket)
        return;
    // The socket drops a frame it cannot send without a word.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // The request is dropped, not queued: one made while the socket is still connecting logs
        // state 2 and must be repeated after connectionCompleted.
        OCLOG_INFO("{}: not connected (state {}); request {} not sent", TLCommon::objectDescription(this),
                   int(m_socket->state()), request);
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

void WebSocketClient::processTextMessage(QString message)
{
    const bool debug = debugWebSocket();
    const QString self = TLCommon::objectDescription(this);
    if (debug)
        OCLOG_DEBUG("{}: Got message {}", self, MessageEnvelope::redactedText(message));

    QVariantMap envelope;
    switch (MessageEnvelope::parse(message.toUtf8(), &envelope)) {
    case MessageEnvelope::ParseResult::Ok:
        // The sender's identifier is deliberately not adopted: a peer must not be able to choose
        // the identity this client speaks with.
        Q_EMIT handleMessage(envelope);
        return;
    case MessageEnvelope::ParseResult::InvalidJson:
        if (debug)
            OCLOG_DEBUG("{}: Invalid JSON...\n{}", self, MessageEnvelope::redactedText(message));
        // Both failure cases leave the switch here to share the warning below; a good envelope has
        // already returned.
        break;
    case MessageEnvelope::ParseResult::NotAnObject:
        if (debug)
            OCLOG_DEBUG("{}: WebSocketClient: Document is not an object", self);
        break;
    }
    // Not gated: a peer that speaks something else should show in every log.
    OCLOG_WARN("{}: dropped a frame that is not a JSON object", self);
}

void WebSocketClient::processBinaryMessage(QByteArray message)
{
    Q_UNUSED(message)
    if (debugWebSocket())
        OCLOG_DEBUG("{}: Got binary message (ignored)", TLCommon::objectDescription(this));
}

void WebSocketClient::socketConnected()
{
    OCLOG_DEBUG("{}: Connected to {}", TLCommon::objectDescription(this),
                m_socket ? m_socket->requestUrl() : QUrl());
    Q_EMIT connectionCompleted();
}

void WebSocketClient::socketDisconnected()
{
    const QString self = TLCommon::objectDescription(this);
    OCLOG_DEBUG("{}: Disconnected", self);
    // The socket refuses an oversized message by closing with this code; the message is lost.
    if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        OCLOG_WARN("{}: dropped an incoming message above {} bytes ({})", self, maxIncomingSize,
                   m_socket->closeReason());
    if (m_disconnectReported)
        return;
    // Set before the signal goes out, so a slot that causes another disconnection cannot trigger a
    // second report.
    m_disconnectReported = true;
    Q_EMIT disconnected();
}

void WebSocketClient::socketError(QAbstractSocket::SocketError error)
{
    OCLOG_DEBUG("{}: Error {}: {}", TLCommon::objectDescription(this), int(error),
                m_socket ? m_socket->errorString() : QString());
}

void WebSocketClient::onSslErrors(QList<QSslError> errors)
{
    // Only logged: the client never tells the socket to ignore them.
    OCLOG_DEBUG("{}: SSL Error: {}", TLCommon::objectDescription(this),
                m_socket ? m_socket->errorString() : QString());
    // One handshake can fail several checks, so each error gets its own line.
    for (const QSslError &error : errors)
        OCLOG_ERROR("        : ssl error {}", error.errorString());
}
