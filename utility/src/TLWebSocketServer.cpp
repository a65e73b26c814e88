#include "TLWebSocketServer.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"
#include "TLCommon.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

const QString serverName = QStringLiteral("Q7N Server");

bool debugWebSocket()
{
    // Read each time so that the switch works without a restart.
    return settingValue(QStringLiteral("debugWebSocket")).toBool();
}

QString peerText(const QWebSocket *socket)
{
    return QStringLiteral("%1 (%2:%3)")
        .arg(TLCommon::objectDescription(socket), socket->peerAddress().toString())
        .arg(socket->peerPort());
}

}

TLWebSocketServer::TLWebSocketServer(const QString &groupName, const QString &identifier, int port, QObject *parent)
    : NetworkConnection(groupName, identifier, nullptr)
    , m_port(port)
{
    // An object with a parent cannot change threads; the server goes on without one.
    TL_ASSERT(parent == nullptr, QStringLiteral("TLWebSocketServer moves to its own thread and takes no parent"));
    m_thread.setObjectName(QStringLiteral("TLWebSocketServer"));
    moveToThread(&m_thread);
    // Everything that lives on the thread is torn down there, as the thread finishes: deleted from
    // another thread, sockets and their timers would be touched by the wrong thread.
    connect(&m_thread, &QThread::finished, this, &TLWebSocketServer::closeDown, Qt::DirectConnection);
    m_thread.start(QThread::InheritPriority);
    // Queued through the creating thread's loop first: a failed listen reported straight away
    // would come before the creator could connect to listenFailed. m_thread lives on that thread.
    QMetaObject::invokeMethod(
        &m_thread, [this] { QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

TLWebSocketServer::~TLWebSocketServer()
{
    TL_ASSERT(QThread::currentThread() != &m_thread,
              QStringLiteral("TLWebSocketServer deleted on its own thread, which it would wait for"));
    // The sockets are closed and deleted by closeDown on the thread's way out, before wait returns.
    m_thread.quit();
    m_thread.wait();
}

void TLWebSocketServer::closeDown()
{
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
    }

    // A socket may sit in both lists, and under several identifiers: each goes exactly once.
    QSet<QWebSocket *> sockets(m_sockets.cbegin(), m_sockets.cend());
    {
        QMutexLocker locker(&m_clientLock);
        for (QWebSocket *socket : qAsConst(m_clients))
            sockets.insert(socket);
        m_clients.clear();
    }
    m_sockets.clear();
    m_holderChecks.clear();
    m_lastHeard.clear();
    delete m_pingTimer;
    m_pingTimer = nullptr;
    for (QWebSocket *socket : qAsConst(sockets)) {
        socket->disconnect(this);
        delete socket;
    }
    // With its handshakes still under way and their timers.
    delete m_server;
}

bool TLWebSocketServer::hasClient(const QString &identifier) const
{
    QMutexLocker locker(&m_clientLock);
    return m_clients.contains(identifier);
}

void TLWebSocketServer::start()
{
    if (!onServerThread("start"))
        return;
    if (m_server) // started once; a failed listen is not retried
        return;

    m_server = new QWebSocketServer(serverName, QWebSocketServer::NonSecureMode, this);
    if (!m_server->listen(QHostAddress::Any, quint16(m_port))) {
        const QString errorText = m_server->errorString();
        OCLOG_WARN("WebSocketServer: listening on port {} failed! {}", m_port, errorText);
        Q_EMIT listenFailed(errorText);
        return;
    }
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: listening on port {}", m_port);

    connect(m_server, &QWebSocketServer::newConnection, this, &TLWebSocketServer::onNewConnection);
    connect(m_server, &QWebSocketServer::closed, this, &TLWebSocketServer::closed);
    connect(m_server, &QWebSocketServer::closed, this, [this] { setListening(false); });
    m_pingTimer = new QTimer(this);
    connect(m_pingTimer, &QTimer::timeout, this, &TLWebSocketServer::pingSockets);
    m_pingTimer->start(pingIntervalMs);
    setListening(true);
}

void TLWebSocketServer::send(QVariantMap info)
{
    if (!onServerThread("send"))
        return;
    QWebSocket *socket = clientSocket(groupName());
    if (!socket)
        return;
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: Send message: {}", groupName());
    socket->sendTextMessage(QString::fromUtf8(MessageEnvelope::encode(info)));
}

void TLWebSocketServer::sendRequest(QString request, QVariantMap info, QString identifier)
{
    if (!onServerThread("sendRequest"))
        return;
    QWebSocket *socket = clientSocket(identifier);
    if (!socket)
        return;
    const QVariantMap envelope = MessageEnvelope::withMeta(info, buildMeta(request));
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: Send Identifier: {}", identifier);
    socket->sendTextMessage(QString::fromUtf8(MessageEnvelope::encode(envelope)));
}

void TLWebSocketServer::sendAllRequest(QString request, QVariantMap info)
{
    if (!onServerThread("sendAllRequest"))
        return;
    QStringList identifiers;
    {
        QMutexLocker locker(&m_clientLock);
        identifiers = m_clients.keys();
    }
    for (const QString &identifier : qAsConst(identifiers))
        sendRequest(request, info, identifier);
}

void TLWebSocketServer::onNewConnection()
{
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: New connection");
    QWebSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr;
    if (!socket)
        return;
    // Anyone on the local network can connect: no one may make the hub buffer without bound.
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    connect(socket, &QWebSocket::textMessageReceived, this, &TLWebSocketServer::processTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &TLWebSocketServer::processBinaryMessage);
    connect(socket, &QWebSocket::disconnected, this, &TLWebSocketServer::socketDisconnected);
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        heardFrom(socket);
        if (QTimer *check = m_holderChecks.take(socket))
            check->deleteLater();
    });
    m_sockets.append(socket);
    heardFrom(socket);
}

void TLWebSocketServer::processTextMessage(QString message)
{
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!TL_ASSERT(socket, QStringLiteral("a text message without its socket")))
        return;

    heardFrom(socket);
    const bool debug = debugWebSocket();
    if (debug)
        OCLOG_DEBUG("WebSocketServer: Message received: {}", MessageEnvelope::redactedText(message));

    QVariantMap envelope;
    switch (MessageEnvelope::parse(message.toUtf8(), &envelope)) {
    case MessageEnvelope::ParseResult::Ok:
        break;
    case MessageEnvelope::ParseResult::InvalidJson:
        if (debug)
            OCLOG_DEBUG("WebSocketServer: Invalid JSON...");
        OCLOG_WARN("WebSocketServer: dropped a frame that is not a JSON object from {}", peerText(socket));
        return;
    case MessageEnvelope::ParseResult::NotAnObject:
        if (debug)
            OCLOG_DEBUG("WebSocketServer: Document is not an object");
        OCLOG_WARN("WebSocketServer: dropped a frame that is not a JSON object from {}", peerText(socket));
        return;
    }

    const QString identifier = NetworkConnection::metaIdentifier(envelope);
    if (QWebSocket *holder = bind(identifier, socket)) {
        OCLOG_WARN("WebSocketServer: refused a message from {} under identifier {}, which belongs to another open "
                   "connection",
                   peerText(socket), identifier);
        checkHolderAlive(holder);
        return;
    }
    Q_EMIT handleMessage(envelope);
}

void TLWebSocketServer::processBinaryMessage(QByteArray message)
{
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!TL_ASSERT(socket, QStringLiteral("a binary message without its socket")))
        return;
    heardFrom(socket);
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: Binary Message received: {}",
                    MessageEnvelope::redactedText(QString::fromUtf8(message)));
    socket->sendBinaryMessage(message);
}

void TLWebSocketServer::socketDisconnected()
{
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!TL_ASSERT(socket, QStringLiteral("a disconnection without its socket")))
        return;
    if (debugWebSocket())
        OCLOG_DEBUG("WebSocketServer: socketDisconnected: {}", TLCommon::objectDescription(socket));
    // Qt closes the socket itself when a peer goes over the size limit; this is where it shows.
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        OCLOG_WARN("WebSocketServer: refused an oversize message from {}: {}", peerText(socket),
                   socket->closeReason());

    {
        QMutexLocker locker(&m_clientLock);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (it.value() == socket)
                it = m_clients.erase(it);
            else
                ++it;
        }
    }
    m_sockets.removeAll(socket);
    m_holderChecks.remove(socket);
    m_lastHeard.remove(socket);
    socket->deleteLater();
}

QWebSocket *TLWebSocketServer::bind(const QString &identifier, QWebSocket *socket)
{
    QMutexLocker locker(&m_clientLock);
    QWebSocket *holder = m_clients.value(identifier);
    // A socket that is no longer connected but whose disconnection has not come through yet is
    // as good as gone: a client that reconnects must not wait for it.
    if (holder && holder != socket && holder->state() == QAbstractSocket::ConnectedState) {
        // The empty identifier names no one, so its messages still count; only the table entry
        // stays with the first socket.
        return identifier.isEmpty() ? nullptr : holder;
    }
    m_clients.insert(identifier, socket);
    return nullptr;
}

void TLWebSocketServer::checkHolderAlive(QWebSocket *holder)
{
    if (m_holderChecks.contains(holder))
        return;
    // A child of the holder, so that it goes with it.
    auto *timer = new QTimer(holder);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, holder, timer] {
        m_holderChecks.remove(holder);
        timer->deleteLater();
        OCLOG_WARN("WebSocketServer: {} did not answer while another connection claimed its identifier: closing it",
                   peerText(holder));
        // Its disconnection clears its entries, so the next claim binds.
        holder->abort();
    });
    m_holderChecks.insert(holder, timer);
    timer->start(holderAnswerTimeoutMs);
    holder->ping();
}

void TLWebSocketServer::heardFrom(QWebSocket *socket)
{
    m_lastHeard[socket].start();
}

void TLWebSocketServer::pingSockets()
{
    // Closing a socket may take it out of the list at once.
    const QList<QWebSocket *> sockets = m_sockets;
    for (QWebSocket *socket : sockets) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const auto heard = m_lastHeard.constFind(socket);
        if (heard != m_lastHeard.constEnd() && heard->elapsed() >= silentSocketTimeoutMs) {
            OCLOG_WARN("WebSocketServer: {} sent nothing, not even the answer to a ping, for {} ms: closing it",
                       peerText(socket), heard->elapsed());
            socket->abort();
            continue;
        }
        socket->ping();
    }
}

QWebSocket *TLWebSocketServer::clientSocket(const QString &identifier) const
{
    QMutexLocker locker(&m_clientLock);
    return m_clients.value(identifier);
}

void TLWebSocketServer::setListening(bool listening)
{
    if (m_listening.exchange(listening) == listening)
        return;
    Q_EMIT listeningChanged(listening);
}

bool TLWebSocketServer::onServerThread(const char *slot) const
{
    return TL_ASSERT(QThread::currentThread() == thread(),
                     QStringLiteral("TLWebSocketServer::%1 called from another thread; invoke it queued")
                         .arg(QLatin1String(slot)));
}
