/*
 * Speaks AMQP through rabbitmq-c, whose calls may block the thread they run on. The maps of
 * exchanges and queues hold what the client wants next to what the broker has: a command records
 * the wish, acts on it only while the channel is open, and restoreTopology() makes up the rest
 * later. Incoming data is read by drain(), which the socket notifier, the tick timer and the
 * commands call. A refusal closes the channel, which is reopened and filled again; a lost
 * connection is torn down, reported and, if wanted, retried.
 */
#include "AmqpClientWorker.h"

#include "ApplicationLogging.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <amqp.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>

#include <algorithm>
#include <cerrno>

namespace {

// One channel carries everything; a connection is cheap enough to give each client its own.
constexpr amqp_channel_t kChannel = 1;
// The largest frame in bytes (128 KiB) offered at login; the library splits a longer message body
// into several frames.
constexpr int kFrameMax = 131072;
// TCP connect plus TLS handshake, and then the AMQP login. Both block the worker: keep them short
// enough that a destructor waiting for the worker does not hang for long.
constexpr int kConnectTimeoutMs = 10000;
// Counted apart from the connect limit, so the two waits can add up to 20 s.
constexpr int kLoginTimeoutMs = 10000;
// How long a goodbye to the broker may take.
constexpr int kCloseTimeoutMs = 2000;
// rabbitmq-c sends heartbeats and notices missing ones only while it is called; this tick also
// picks up data that TLS has decrypted but the socket no longer signals.
constexpr int kTickMs = 200;
constexpr int kFirstReconnectDelayMs = 1000;
constexpr int kMaxReconnectDelayMs = 30000;

// Borrows the data without copying it: the byte array has to outlive the library call that uses
// the result, which is why callers keep their UTF-8 texts in named variables. The cast is needed
// because amqp_bytes_t has no const form.
amqp_bytes_t bytesOf(const QByteArray &data)
{
    amqp_bytes_t bytes;
    bytes.len = size_t(data.size());
    bytes.bytes = const_cast<char *>(data.constData());
    return bytes;
}

// Makes a deep copy of the given length, so the result stays valid after the library has released
// its buffers. The source needs no terminating zero.
QByteArray toByteArray(amqp_bytes_t bytes)
{
    return QByteArray(static_cast<const char *>(bytes.bytes), int(bytes.len));
}

QString toString(amqp_bytes_t bytes)
{
    return QString::fromUtf8(static_cast<const char *>(bytes.bytes), int(bytes.len));
}

// 1500 ms become 1 s and 500000 µs, as tv_usec has to stay below one million.
timeval timevalOf(int milliseconds)
{
    timeval tv;
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

QString libraryText(int status)
{
    return QString::fromUtf8(amqp_error_string2(status));
}

// Picks out the reply codes that have an error value of their own. For the others the fallback
// says whether the channel or the whole connection was closed.
Amqp::Error errorOfReplyCode(int replyCode, Amqp::Error fallback)
{
    switch (replyCode) {
    case AMQP_ACCESS_REFUSED:
        return Amqp::AccessRefusedError;
    case AMQP_NOT_FOUND:
        return Amqp::NotFoundError;
    case AMQP_PRECONDITION_FAILED:
        return Amqp::PreconditionFailedError;
    default:
        return fallback;
    }
}

}

// Both timers are children of the worker, so moveToThread() takes them along and they fire on its
// thread.
AmqpClientWorker::AmqpClientWorker()
    : m_tickTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
{
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &AmqpClientWorker::tick);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &AmqpClientWorker::attempt);
}

AmqpClientWorker::~AmqpClientWorker()
{
    // Normally shutdown() has run; this only covers a worker that never got that far.
    if (m_conn) {
        delete m_notifier;
        m_notifier = nullptr;
        amqp_destroy_connection(m_conn);
        m_conn = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Operations posted by the client

void AmqpClientWorker::setOptions(const Options &options)
{
    m_options = options;
    // An open connection can take a new RPC time limit at once; the certificates are used only
    // when the next one is opened.
    if (m_open)
        applyRpcTimeout();
    // Switching reconnection off cancels a waiting attempt. Switching it on while a connection is
    // wanted but missing starts the waiting, unless the timer already runs.
    if (!m_options.autoReconnect)
        m_reconnectTimer->stop();
    else if (m_wanted && !m_conn && !m_reconnectTimer->isActive())
        scheduleReconnect();
}

void AmqpClientWorker::connectTo(const Target &target)
{
    // A standing connection is closed first, even one to the same address, because attempt() does
    // nothing while m_conn is set.
    if (m_conn)
        closeGracefully();
    m_target = target;
    m_wanted = true;
    // Starts the delays afresh, so a failure of this attempt is followed by the shortest wait.
    m_backoffMs = 0;
    attempt();
}

void AmqpClientWorker::disconnectFrom()
{
    // scheduleReconnect() and attempt() both check this flag, so a deliberate goodbye is not
    // followed by a new connection.
    m_wanted = false;
    m_reconnectTimer->stop();
    if (m_conn) {
        OCLOG_INFO("AmqpClient: disconnecting from {}", m_target.displayUri);
        closeGracefully();
    }
}

// The client's destructor waits for this call. Afterwards there is no connection, no waiting
// attempt and no certificate folder, so the thread can end.
void AmqpClientWorker::shutdown()
{
    m_shuttingDown = true;
    // The client is going away: nothing it could still receive matters.
    blockSignals(true);
    m_wanted = false;
    m_reconnectTimer->stop();
    closeGracefully();
    m_caFolder.reset();
}

// Records the wish and sends it only while the channel is open; otherwise restoreTopology() sends
// it on the next connection. Calling again clears the refusal count, so an exchange that was given
// up gets another chance.
void AmqpClientWorker::declareExchange(const QString &name, const QString &type, int options)
{
    ExchangeEntry &entry = m_exchanges[name];
    entry.type = type;
    entry.options = options;
    entry.refusals = 0;
    entry.declared = false;
    // The default exchange always exists and may not be declared.
    if (name.isEmpty()) {
        entry.declared = true;
        Q_EMIT exchangeDeclared(name);
        return;
    }
    if (m_open)
        declareExchangeNow(name, entry);
    // If the broker refused the declaration, the channel has been reset, and this call brings back
    // everything that went with it.
    afterCommand();
}

void AmqpClientWorker::forgetExchange(const QString &name)
{
    // Only the record goes. Nothing is sent, so the exchange stays at the broker until the
    // broker's own rules remove it.
    m_exchanges.erase(name);
}

void AmqpClientWorker::publish(const QString &exchange, const QString &routingKey, const QByteArray &body)
{
    if (!m_open) {
        OCLOG_WARN("AmqpClient: not connected, dropped a message to exchange \"{}\" with routing key \"{}\"",
                   exchange, routingKey);
        return;
    }
    const QByteArray exchangeName = exchange.toUtf8();
    const QByteArray key = routingKey.toUtf8();
    static const QByteArray contentType("text.plain");
    amqp_basic_properties_t properties = {};
    // The library sends only those properties whose flag is set here.
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG;
    properties.content_type = bytesOf(contentType);
    // AMQP gives no answer to a plain publish: an OK status means that the frames were written,
    // not that a queue got the message. The two zeros switch off mandatory and immediate, so the
    // broker silently drops a message that matches no binding.
    const int status = amqp_basic_publish(m_conn, kChannel, bytesOf(exchangeName), bytesOf(key), 0, 0, &properties,
                                          bytesOf(body));
    if (status != AMQP_STATUS_OK)
        connectionLost(lossFailure(status, QStringLiteral("while publishing")));
}

void AmqpClientWorker::declareQueue(quint64 id, const QString &name, int options)
{
    QueueEntry &entry = m_queues[id];
    entry.requestedName = name;
    entry.options = options;
    // Bindings and a consumer may be recorded before this; syncQueue() leaves the queue alone
    // until a declaration has been asked for.
    entry.declareRequested = true;
    entry.refusals = 0;
    if (m_open && entry.declared) {
        if (name.isEmpty()) {
            // Declaring with no name again would make a second queue.
            Q_EMIT queueDeclared(id, entry.brokerName);
            afterCommand();
            return;
        }
        // A named queue is declared once more, which lets the broker compare the options with
        // those of the existing queue and refuse a mismatch.
        entry.declared = false;
    }
    if (m_open)
        syncQueue(id, entry);
    afterCommand();
}

void AmqpClientWorker::bindQueue(quint64 id, const QString &exchange, const QString &routingKey)
{
    QueueEntry &entry = m_queues[id];
    auto same = [&](const Binding &b) { return b.exchange == exchange && b.routingKey == routingKey; };
    // The later call wins: an unbinding of the same pair that still waits for a connection is
    // dropped.
    entry.pendingUnbinds.erase(std::remove_if(entry.pendingUnbinds.begin(), entry.pendingUnbinds.end(), same),
                               entry.pendingUnbinds.end());
    auto it = std::find_if(entry.bindings.begin(), entry.bindings.end(), same);
    if (it == entry.bindings.end()) {
        Binding binding;
        binding.exchange = exchange;
        binding.routingKey = routingKey;
        entry.bindings.append(binding);
        // append() may move the list's storage, so the iterator is taken afresh.
        it = entry.bindings.end() - 1;
    }
    it->refusals = 0;
    // The applied flag is not asked: binding the same pair twice changes nothing at the broker,
    // and the owner still gets its queueBound(). Without a declared queue the binding waits for
    // syncQueue().
    if (m_open && entry.declared)
        bindNow(id, entry, *it, true);
    afterCommand();
}

void AmqpClientWorker::unbindQueue(quint64 id, const QString &exchange, const QString &routingKey)
{
    QueueEntry &entry = m_queues[id];
    auto same = [&](const Binding &b) { return b.exchange == exchange && b.routingKey == routingKey; };
    // Taken out of the recorded wishes before anything is sent, so that a later restore does not
    // bring the binding back.
    entry.bindings.erase(std::remove_if(entry.bindings.begin(), entry.bindings.end(), same), entry.bindings.end());
    Binding binding;
    binding.exchange = exchange;
    binding.routingKey = routingKey;
    if (m_open && entry.declared) {
        // Works on a local copy, as the recorded binding is gone. A refusal is therefore reported
        // to the owner but not counted for later.
        bindNow(id, entry, binding, false);
    } else {
        // A named queue may outlive the connection with the binding still on it.
        if (!entry.requestedName.isEmpty() && std::none_of(entry.pendingUnbinds.begin(), entry.pendingUnbinds.end(), same))
            entry.pendingUnbinds.append(binding);
        // The owner gets its answer now, ahead of the broker. For a queue named by the broker
        // nothing needs keeping, since each declaration gives a new queue without old bindings.
        Q_EMIT queueUnbound(id);
    }
    afterCommand();
}

void AmqpClientWorker::consumeQueue(quint64 id, int options)
{
    QueueEntry &entry = m_queues[id];
    entry.consumeRequested = true;
    entry.consumeOptions = options;
    entry.consumeRefusals = 0;
    if (m_open && entry.declared) {
        // A repeated request is only confirmed: the consumer tag depends on the id alone, and a
        // tag must not be used twice on one channel.
        if (entry.consuming)
            Q_EMIT queueConsuming(id);
        else
            consumeNow(id, entry);
    }
    afterCommand();
}

void AmqpClientWorker::forgetQueue(quint64 id)
{
    auto it = m_queues.find(id);
    if (it == m_queues.end())
        return;
    // Both values are copied, because the erase below destroys the entry they come from.
    const QByteArray tag = it->second.consumerTag;
    const bool consuming = it->second.consuming;
    m_queues.erase(it);
    // From here on drain() finds no queue for this tag and lets go of deliveries that were still
    // on their way.
    m_consumers.remove(tag);
    // Without its consumer an auto-delete queue goes away, as its owner meant.
    if (m_open && consuming) {
        amqp_basic_cancel(m_conn, kChannel, bytesOf(tag));
        Failure failure;
        const Outcome outcome = checkRpc("cancelling a consumer", &failure);
        // A closed channel needs no step of its own here: it has set m_restoreNeeded, which
        // afterCommand() looks at.
        if (outcome == Outcome::ConnectionLost)
            connectionLost(failure);
    }
    afterCommand();
}

// ---------------------------------------------------------------------------------------------
// Connection

void AmqpClientWorker::attempt()
{
    // Both connectTo() and the reconnect timer come here. A timer that fires after a disconnect,
    // or while a connection stands, has no effect.
    if (!m_wanted || m_conn)
        return;
    m_reconnectTimer->stop();
    OCLOG_INFO("AmqpClient: connecting to {}", m_target.displayUri);
    setSocketState(QAbstractSocket::ConnectingState);

    Failure failure;
    if (!openConnection(&failure)) {
        OCLOG_ERROR("AmqpClient: could not connect to {}: {}", m_target.displayUri, failure.text);
        // openConnection() leaves whatever it had built in m_conn; this frees it and reports the
        // failure.
        dropConnection(&failure);
        scheduleReconnect();
        return;
    }

    m_backoffMs = 0;
    // Made only now, because the library reads the socket itself until the login is over.
    m_notifier = new QSocketNotifier(amqp_get_sockfd(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this,
            [this] { drain(); });
    m_tickTimer->start();
    m_heartbeatClock.start();
    OCLOG_INFO("AmqpClient: connected to {}", m_target.displayUri);

    // The client hears connected() only once everything it had is declared again.
    restoreTopology();
    // Refusals leave the channel usable, but a loss while restoring has already been reported and
    // torn down, and connected() must not follow it.
    if (!m_open)
        return;
    // From this point a loss also brings disconnected(); an attempt that fails earlier gives the
    // failure alone.
    m_announced = true;
    Q_EMIT connected();
    drain();
}

// Goes through socket, certificates, connect, login and channel in turn, and stops at the first
// failure with *failure filled in. m_open is set after the last step only, so the code that
// depends on it does not use a half-made connection.
bool AmqpClientWorker::openConnection(Failure *failure)
{
    m_conn = amqp_new_connection();
    if (!m_conn) {
        *failure = socketFailure(QAbstractSocket::SocketResourceError,
                                 QStringLiteral("Out of memory for a new AMQP connection"));
        return false;
    }
    // The socket belongs to m_conn and is freed with it, so the failure paths below need no
    // clean-up of their own.
    amqp_socket_t *socket = m_target.tls ? amqp_ssl_socket_new(m_conn) : amqp_tcp_socket_new(m_conn);
    if (!socket) {
        *failure = socketFailure(QAbstractSocket::SocketResourceError,
                                 QStringLiteral("Could not create a %1 socket").arg(m_target.tls ? "TLS" : "TCP"));
        return false;
    }
    if (m_target.tls) {
        // Both checks must be on before the socket is opened, because opening it includes the TLS
        // handshake. The first one checks the chain up to a trusted CA, the second the host name
        // in the certificate.
        amqp_ssl_socket_set_verify_peer(socket, 1);
        amqp_ssl_socket_set_verify_hostname(socket, 1);
        QString caPath;
        if (!writeCaFile(&caPath, failure))
            return false;
        const int status = amqp_ssl_socket_set_cacert(socket, QFile::encodeName(caPath).constData());
        if (status != AMQP_STATUS_OK) {
            *failure = socketFailure(QAbstractSocket::SslInvalidUserDataError,
                                     QStringLiteral("TLS: the configured CA certificates could not be loaded (%1)")
                                         .arg(libraryText(status)));
            return false;
        }
    }

    const QByteArray host = m_target.host.toUtf8();
    const timeval connectTimeout = timevalOf(kConnectTimeoutMs);
    // Cleared before the call and saved right after it, since later calls may change errno.
    // openFailure() needs it where the status alone says too little.
    errno = 0;
    int status = amqp_socket_open_noblock(socket, host.constData(), m_target.port, &connectTimeout);
    const int savedErrno = errno;
    if (status != AMQP_STATUS_OK) {
        *failure = openFailure(status, savedErrno);
        return false;
    }
    setSocketState(QAbstractSocket::ConnectedState);

    const timeval loginTimeout = timevalOf(kLoginTimeoutMs);
    amqp_set_handshake_timeout(m_conn, &loginTimeout);
    // The login runs under the limit set just above; the opening of the channel is the first call
    // under the RPC limit.
    applyRpcTimeout();
    const QByteArray vhost = m_target.virtualHost.toUtf8();
    const QByteArray login = m_target.login.toUtf8();
    const QByteArray password = m_target.password.toUtf8();
    // The 0 sets no limit of our own on the number of channels.
    const amqp_rpc_reply_t reply = amqp_login(m_conn, vhost.constData(), 0, kFrameMax, m_options.heartbeatSeconds,
                                              AMQP_SASL_METHOD_PLAIN, login.constData(), password.constData());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        // A failed login counts as a connection error in whatever form it comes: a close with the
        // broker's reason, a connection dropped without a word, or a failure inside the library
        // such as a time-out.
        failure->error = Amqp::ConnectionError;
        const QString who = QStringLiteral("user \"%1\" on virtual host \"%2\"").arg(m_target.login, m_target.virtualHost);
        if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_connection_close_t *>(reply.reply.decoded);
            failure->text = QStringLiteral("The broker refused the login of %1: %2")
                                .arg(who, toString(close->reply_text));
            confirmConnectionClose();
        } else if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
                   && (reply.library_error == AMQP_STATUS_CONNECTION_CLOSED
                       || reply.library_error == AMQP_STATUS_SOCKET_CLOSED)) {
            failure->text = QStringLiteral("The broker closed the connection during the login of %1 "
                                           "(wrong login, password or virtual host?)")
                                .arg(who);
        } else if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
            failure->text = QStringLiteral("The login of %1 failed: %2").arg(who, libraryText(reply.library_error));
        } else {
            failure->text = QStringLiteral("The login of %1 failed").arg(who);
        }
        return false;
    }

    amqp_channel_open(m_conn, kChannel);
    // The library keeps the outcome of the last synchronous call apart from its return value, so
    // it has to be fetched before the next call.
    const amqp_rpc_reply_t channelReply = amqp_get_rpc_reply(m_conn);
    if (channelReply.reply_type != AMQP_RESPONSE_NORMAL) {
        failure->error = Amqp::ConnectionError;
        failure->text = QStringLiteral("The broker did not open a channel");
        return false;
    }
    m_open = true;
    return true;
}

// Turns the status of a failed connect into a Qt socket error with a readable text. Cases about
// the certificate itself also add an entry to sslErrors, which makes report() send sslFailed()
// ahead of socketFailed().
AmqpClientWorker::Failure AmqpClientWorker::openFailure(int status, int savedErrno) const
{
    Failure failure;
    failure.hasSocketError = true;
    const QString where = QStringLiteral("%1:%2").arg(m_target.host).arg(m_target.port);
    switch (status) {
    case AMQP_STATUS_HOSTNAME_RESOLUTION_FAILED:
        failure.socketError = QAbstractSocket::HostNotFoundError;
        failure.text = QStringLiteral("Host %1 not found").arg(m_target.host);
        break;
    case AMQP_STATUS_TIMEOUT:
        failure.socketError = QAbstractSocket::SocketTimeoutError;
        failure.text = QStringLiteral("Connecting to %1 timed out after %2 s").arg(where).arg(kConnectTimeoutMs / 1000);
        break;
    case AMQP_STATUS_SSL_PEER_VERIFY_FAILED:
        failure.socketError = QAbstractSocket::SslHandshakeFailedError;
        // rabbitmq-c keeps the exact reason and the certificate to itself.
        failure.sslErrors.append(QSslError(QSslError::UnspecifiedError));
        failure.text = QStringLiteral("TLS: the certificate of %1 could not be verified against the trusted CA "
                                      "certificates (%2)")
                           .arg(where, libraryText(status));
        break;
    case AMQP_STATUS_SSL_HOSTNAME_VERIFY_FAILED:
        failure.socketError = QAbstractSocket::SslHandshakeFailedError;
        failure.sslErrors.append(QSslError(QSslError::HostNameMismatch));
        failure.text = QStringLiteral("TLS: the certificate of %1 is not for the host name \"%2\" (%3)")
                           .arg(where, m_target.host, libraryText(status));
        break;
    case AMQP_STATUS_SSL_CONNECTION_FAILED:
    case AMQP_STATUS_SSL_ERROR:
        // No certificate was judged here, so sslErrors stays empty and only the socket error goes
        // out.
        failure.socketError = QAbstractSocket::SslHandshakeFailedError;
        failure.text = QStringLiteral("TLS: the handshake with %1 failed (%2)").arg(where, libraryText(status));
        break;
    case AMQP_STATUS_SOCKET_ERROR:
    case AMQP_STATUS_TCP_ERROR:
        // The library does not pass the reason on; errno holds it only sometimes.
        if (savedErrno == ENETUNREACH || savedErrno == EHOSTUNREACH) {
            failure.socketError = QAbstractSocket::NetworkError;
            failure.text = QStringLiteral("%1 is unreachable").arg(where);
        } else if (savedErrno == ETIMEDOUT) {
            failure.socketError = QAbstractSocket::SocketTimeoutError;
            failure.text = QStringLiteral("Connecting to %1 timed out").arg(where);
        } else {
            // Any other errno value ends up here, 0 included.
            failure.socketError = QAbstractSocket::ConnectionRefusedError;
            failure.text = QStringLiteral("Could not connect to %1: the connection was refused").arg(where);
        }
        break;
    default:
        failure.socketError = QAbstractSocket::UnknownSocketError;
        failure.text = QStringLiteral("Could not connect to %1: %2").arg(where, libraryText(status));
        break;
    }
    return failure;
}

AmqpClientWorker::Failure AmqpClientWorker::socketFailure(QAbstractSocket::SocketError error, const QString &text)
{
    Failure failure;
    failure.hasSocketError = true;
    failure.socketError = error;
    failure.text = text;
    return failure;
}

// Describes the failure of a connection in use; what names the action in progress and goes into
// the text, as in "while reading". Time-outs set error and the other cases a socket error, so the
// client hears of them through different signals.
AmqpClientWorker::Failure AmqpClientWorker::lossFailure(int status, const QString &what) const
{
    Failure failure;
    switch (status) {
    case AMQP_STATUS_HEARTBEAT_TIMEOUT:
        failure.error = Amqp::TimeoutError;
        // The library gives up after two silent intervals, hence the factor 2 below: with a
        // heartbeat of 30 s the text says 60 s.
        failure.text = QStringLiteral("Lost the connection to %1: no heartbeat from the broker for %2 s")
                           .arg(m_target.displayUri)
                           .arg(2 * m_options.heartbeatSeconds);
        break;
    case AMQP_STATUS_TIMEOUT:
        failure.error = Amqp::TimeoutError;
        // Quotes the limit that applyRpcTimeout() handed to the library.
        failure.text = QStringLiteral("Lost the connection to %1: no answer %2 within %3 ms")
                           .arg(m_target.displayUri, what)
                           .arg(m_options.frameWriteTimeoutMs);
        break;
    case AMQP_STATUS_CONNECTION_CLOSED:
    case AMQP_STATUS_SOCKET_CLOSED:
        failure.hasSocketError = true;
        failure.socketError = QAbstractSocket::RemoteHostClosedError;
        failure.text = QStringLiteral("The broker at %1 closed the connection").arg(m_target.displayUri);
        break;
    case AMQP_STATUS_SSL_ERROR:
        failure.hasSocketError = true;
        failure.socketError = QAbstractSocket::SslInternalError;
        failure.text = QStringLiteral("Lost the connection to %1 %2: %3")
                           .arg(m_target.displayUri, what, libraryText(status));
        break;
    default:
        failure.hasSocketError = true;
        failure.socketError = QAbstractSocket::NetworkError;
        failure.text = QStringLiteral("Lost the connection to %1 %2: %3")
                           .arg(m_target.displayUri, what, libraryText(status));
        break;
    }
    return failure;
}

bool AmqpClientWorker::writeCaFile(QString *path, Failure *failure)
{
    auto fail = [failure](const QString &text) {
        *failure = socketFailure(QAbstractSocket::SslInvalidUserDataError, text);
        return false;
    };
    // Without any certificate the attempt ends here, before the network is touched.
    if (m_options.caCertificatesPem.isEmpty())
        return fail(QStringLiteral("TLS: no CA certificates to verify the broker with"));
    // rabbitmq-c reads its trust anchors from a file only; a folder of our own (mode 0700) holds it.
    if (!m_caFolder) {
        m_caFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orbicaster-amqp-XXXXXX"));
        if (!m_caFolder->isValid()) {
            // A folder that could not be made is not kept, so the next attempt tries to make one
            // again.
            m_caFolder.reset();
            return fail(QStringLiteral("TLS: no temporary folder for the CA certificates"));
        }
    }
    *path = m_caFolder->filePath(QStringLiteral("ca.pem"));
    // Closed, and with that flushed, when this function returns, which is before the library opens
    // the path.
    QFile file(*path);
    // The folder serves later attempts too, but the file is written anew each time, since the
    // options may hold other certificates by then. Comparing the sizes catches a partial write,
    // for example on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(m_options.caCertificatesPem) != m_options.caCertificatesPem.size()) {
        return fail(QStringLiteral("TLS: could not write the CA certificates to %1").arg(*path));
    }
    return true;
}

void AmqpClientWorker::applyRpcTimeout()
{
    if (m_options.frameWriteTimeoutMs > 0) {
        const timeval timeout = timevalOf(m_options.frameWriteTimeoutMs);
        amqp_set_rpc_timeout(m_conn, &timeout);
    } else {
        // A null limit makes the library wait for an answer as long as it takes.
        amqp_set_rpc_timeout(m_conn, nullptr);
    }
}

void AmqpClientWorker::scheduleReconnect()
{
    if (!m_wanted || !m_options.autoReconnect || m_shuttingDown)
        return;
    // From 0 the delays run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, because twice 16000
    // is above the maximum. attempt() sets the value back to 0 once a login has worked.
    m_backoffMs = m_backoffMs == 0 ? kFirstReconnectDelayMs : qMin(2 * m_backoffMs, kMaxReconnectDelayMs);
    OCLOG_INFO("AmqpClient: reconnecting to {} in {} ms", m_target.displayUri, m_backoffMs);
    // Starting a running timer begins its wait again, so no more than one attempt is waiting.
    m_reconnectTimer->start(m_backoffMs);
}

void AmqpClientWorker::closeGracefully()
{
    if (!m_conn)
        return;
    // A connection whose login or channel failed is not open and is freed without a goodbye.
    if (m_open) {
        setSocketState(QAbstractSocket::ClosingState);
        // A limit of 5000 ms is cut to 2000, one of 500 stays, and 0, which elsewhere means no
        // limit, becomes 2000. A silent broker thus holds up each of the two calls below for a
        // bounded time only.
        const int limit = m_options.frameWriteTimeoutMs > 0 ? qMin(m_options.frameWriteTimeoutMs, kCloseTimeoutMs)
                                                            : kCloseTimeoutMs;
        const timeval timeout = timevalOf(limit);
        amqp_set_rpc_timeout(m_conn, &timeout);
        // The results are ignored, since the connection is freed whatever the broker answers.
        amqp_channel_close(m_conn, kChannel, AMQP_REPLY_SUCCESS);
        amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
    }
    // Null, because a wanted goodbye is no failure: only the state change and, where due,
    // disconnected() go out.
    dropConnection(nullptr);
}

// Frees the connection and resets the flags tied to it. It copes with a connection that was only
// partly built, and it sends no signals; dropConnection() does that once everything here is done.
void AmqpClientWorker::teardown()
{
    // The notifier goes before the library closes the descriptor it watches.
    delete m_notifier;
    m_notifier = nullptr;
    m_tickTimer->stop();
    if (m_conn)
        amqp_destroy_connection(m_conn);
    m_conn = nullptr;
    // drain() and restoreTopology() loop on this flag, so clearing it ends them when the
    // connection is lost in a call they made.
    m_open = false;
    m_announced = false;
    m_restoreNeeded = false;
    // A new connection tries everything again, what failed on this one included.
    forgetBrokerState(true);
}

// Nothing declared or consumed on the broker is taken to exist any more. The refusals are kept
// when only the channel was lost, so that the same refusal does not come round for ever.
void AmqpClientWorker::forgetBrokerState(bool forgetRefusals)
{
    // Only what the broker had is cleared. The wishes, such as bindings, options and the request
    // to consume, stay, since restoreTopology() works from them.
    m_consumers.clear();
    for (auto &[name, entry] : m_exchanges) {
        entry.declared = false;
        if (forgetRefusals)
            entry.refusals = 0;
    }
    for (auto &[id, entry] : m_queues) {
        entry.declared = false;
        entry.consuming = false;
        if (forgetRefusals) {
            entry.refusals = 0;
            entry.consumeRefusals = 0;
        }
        for (Binding &binding : entry.bindings) {
            binding.applied = false;
            if (forgetRefusals)
                binding.refusals = 0;
        }
    }
}

void AmqpClientWorker::connectionLost(const Failure &failure)
{
    // When a loss was already dealt with deeper in the call chain, m_conn is null and a second
    // report does nothing.
    if (!m_conn)
        return;
    OCLOG_WARN("AmqpClient: {}", failure.text);
    dropConnection(&failure);
    scheduleReconnect();
}

// Ends the connection on our side; failure, where there is one, is reported after the state
// has gone, so that whoever hears it sees the worker already unconnected.
void AmqpClientWorker::dropConnection(const Failure *failure)
{
    // Saved first because teardown() clears it. It ties disconnected() to a connected() that the
    // client has really received.
    const bool announced = m_announced;
    teardown();
    if (failure)
        report(*failure);
    setSocketState(QAbstractSocket::UnconnectedState);
    if (announced)
        Q_EMIT disconnected();
}

void AmqpClientWorker::report(const Failure &failure)
{
    // One failure may give several signals: a rejected certificate sends sslFailed() and then
    // socketFailed(). The last branch makes sure that a failure with no kind set is still heard,
    // as UnknownError.
    if (!failure.sslErrors.isEmpty())
        Q_EMIT sslFailed(failure.sslErrors, failure.text);
    if (failure.hasSocketError)
        Q_EMIT socketFailed(failure.socketError, failure.text);
    if (failure.error != Amqp::NoError)
        Q_EMIT failed(int(failure.error), failure.text);
    else if (failure.sslErrors.isEmpty() && !failure.hasSocketError)
        Q_EMIT failed(int(Amqp::UnknownError), failure.text);
}

void AmqpClientWorker::setSocketState(QAbstractSocket::SocketState state)
{
    if (m_socketState == state)
        return;
    m_socketState = state;
    Q_EMIT socketStateChanged(state);
}

// ---------------------------------------------------------------------------------------------
// Reading

void AmqpClientWorker::tick()
{
    // Comes first because it also gives the library its turn to send and check heartbeats. It may
    // end the connection, hence the test of m_open afterwards.
    drain();
    // With an interval of 30 s the signal comes on the first tick after 30000 ms, so normally up
    // to about 200 ms late.
    if (m_open && m_options.heartbeatSeconds > 0 && m_heartbeatClock.elapsed() >= 1000 * m_options.heartbeatSeconds) {
        // The library answers the broker's heartbeats without telling anyone; a period that
        // passed with the connection alive is what we can report.
        m_heartbeatClock.restart();
        Q_EMIT heartbeat();
    }
}

void AmqpClientWorker::afterCommand()
{
    // A refusal during the command has reset the channel, so what was lost with it is declared
    // again before any deliveries are read.
    if (m_open && m_restoreNeeded)
        restoreTopology();
    // A synchronous call may have read deliveries ahead of its answer; the socket will not
    // signal them again.
    if (m_open)
        drain();
}

void AmqpClientWorker::drain()
{
    // A flood of deliveries must not keep the client's own operations waiting: after this many,
    // the rest comes after whatever is queued.
    constexpr int batch = 500;
    // Each pass takes one delivery or one other frame. The loop ends when nothing is waiting, when
    // the connection is lost, or after a full batch.
    for (int taken = 0; m_open; ++taken) {
        if (taken == batch) {
            QMetaObject::invokeMethod(this, &AmqpClientWorker::drain, Qt::QueuedConnection);
            return;
        }
        // Lets the library reuse the memory of frames already handled; without this it would grow
        // with every message on a long-lived connection. Whatever is still needed from earlier
        // passes must have been copied by now.
        amqp_maybe_release_buffers(m_conn);
        amqp_envelope_t envelope;
        // With no time to wait, the call takes only what has already arrived and does not hold up
        // the worker.
        const timeval noWait = timevalOf(0);
        const amqp_rpc_reply_t reply = amqp_consume_message(m_conn, &envelope, &noWait, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            int ackStatus = AMQP_STATUS_OK;
            // A delivery names its consumer by tag, which leads to the id and then to the queue.
            // For a consumer that has been forgotten the search ends at end(), and the message is
            // let go.
            const auto consumer = m_consumers.constFind(toByteArray(envelope.consumer_tag));
            const auto queue = consumer != m_consumers.constEnd() ? m_queues.find(consumer.value()) : m_queues.end();
            if (queue != m_queues.end()) {
                // The envelope is freed further down, so the signal carries copies of its
                // contents.
                Q_EMIT messageArrived(queue->first, toByteArray(envelope.message.body), toString(envelope.exchange),
                                      toString(envelope.routing_key));
                // The client has no acknowledgement of its own: a message is taken once it is
                // on its way to the queue object.
                if (!(queue->second.consumeOptions & Amqp::ConsumeNoAck))
                    ackStatus = amqp_basic_ack(m_conn, envelope.channel, envelope.delivery_tag, 0);
            }
            // Freed before the status is looked at, so the early return below does not leak the
            // envelope.
            amqp_destroy_envelope(&envelope);
            if (ackStatus != AMQP_STATUS_OK) {
                connectionLost(lossFailure(ackStatus, QStringLiteral("while acknowledging a message")));
                return;
            }
            continue;
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
            // The normal way out: with a zero wait, a time-out means that there is nothing more to
            // read.
            if (reply.library_error == AMQP_STATUS_TIMEOUT)
                return;
            // The library's sign that the next frame is not a delivery. It leaves the frame queued
            // for handleQueuedFrame() to fetch.
            if (reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
                if (!handleQueuedFrame())
                    return;
                continue;
            }
            connectionLost(lossFailure(reply.library_error, QStringLiteral("while reading")));
            return;
        }
        Failure failure;
        failure.error = Amqp::UnknownError;
        failure.text = QStringLiteral("Lost the connection to %1: unexpected answer while reading").arg(m_target.displayUri);
        connectionLost(failure);
        return;
    }
}

// A method other than a delivery is waiting: the broker closing something, or telling us.
bool AmqpClientWorker::handleQueuedFrame()
{
    // The return value tells drain() whether to go on; false means that the connection is gone.
    amqp_frame_t frame;
    const timeval noWait = timevalOf(0);
    const int status = amqp_simple_wait_frame_noblock(m_conn, &frame, &noWait);
    // No frame after all: drain() asks once more and leaves through its own time-out.
    if (status == AMQP_STATUS_TIMEOUT)
        return true;
    if (status != AMQP_STATUS_OK) {
        connectionLost(lossFailure(status, QStringLiteral("while reading")));
        return false;
    }
    if (frame.frame_type != AMQP_FRAME_METHOD)
        return true;

    switch (frame.payload.method.id) {
    case AMQP_CONNECTION_CLOSE_METHOD: {
        const auto *close = static_cast<const amqp_connection_close_t *>(frame.payload.method.decoded);
        Failure failure;
        // Copies the text and sends the confirmation while m_conn still exists; connectionLost()
        // then frees the connection together with the decoded method.
        connectionClosedByBroker(close->reply_code, QStringLiteral("The broker closed the connection"),
                                 toString(close->reply_text), &failure);
        connectionLost(failure);
        return false;
    }
    case AMQP_CHANNEL_CLOSE_METHOD: {
        const auto *close = static_cast<const amqp_channel_close_t *>(frame.payload.method.decoded);
        Failure failure;
        // A close that arrives unasked, for example after publishing to an exchange that does not
        // exist, cannot be tied to one recorded item. So no refusal is counted, and the client
        // hears of it as a failure of its own.
        const Outcome outcome = channelClosedByBroker(close->reply_code, toString(close->reply_text), &failure);
        OCLOG_ERROR("AmqpClient: {}", failure.text);
        if (outcome == Outcome::ConnectionLost) {
            connectionLost(failure);
            return false;
        }
        report(failure);
        restoreTopology();
        // The connection may have been lost while restoring, in which case drain() has to stop.
        return m_open;
    }
    case AMQP_BASIC_CANCEL_METHOD: {
        // The broker ends a consumer whose queue was deleted.
        const auto *cancel = static_cast<const amqp_basic_cancel_t *>(frame.payload.method.decoded);
        const QByteArray tag = toByteArray(cancel->consumer_tag);
        const quint64 id = m_consumers.take(tag);
        auto it = m_queues.find(id);
        if (it != m_queues.end()) {
            it->second.consuming = false;
            // The queue itself is taken to be gone, so this flag falls with the consumer. The next
            // restoreTopology() or a new declareQueue() declares it again.
            it->second.declared = false;
            OCLOG_WARN("AmqpClient: the broker cancelled the consumer of queue \"{}\"", it->second.brokerName);
            Q_EMIT queueFailed(id, int(Amqp::NotFoundError),
                               QStringLiteral("The broker cancelled the consumer of queue \"%1\"").arg(it->second.brokerName));
        }
        return true;
    }
    case AMQP_BASIC_RETURN_METHOD: {
        // Only mandatory publishes come back, and we send none; read it off all the same.
        amqp_message_t message;
        if (amqp_read_message(m_conn, frame.channel, &message, 0).reply_type == AMQP_RESPONSE_NORMAL)
            amqp_destroy_message(&message);
        return true;
    }
    case AMQP_CONNECTION_BLOCKED_METHOD:
        OCLOG_WARN("AmqpClient: the broker blocks publishing (resource alarm)");
        return true;
    case AMQP_CONNECTION_UNBLOCKED_METHOD:
        OCLOG_INFO("AmqpClient: the broker accepts publishing again");
        return true;
    default:
        OCLOG_DEBUG("AmqpClient: ignored method {:#x} on channel {}", frame.payload.method.id, frame.channel);
        return true;
    }
}

// ---------------------------------------------------------------------------------------------
// Synchronous calls on the open channel

AmqpClientWorker::Outcome AmqpClientWorker::checkRpc(const char *what, Failure *failure)
{
    // Judges the synchronous call made just before, so no other library call may come between the
    // two. The text in what completes the messages, as in "The broker refused a binding".
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_conn);
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        return Outcome::Ok;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_channel_close_t *>(reply.reply.decoded);
            // This also confirms the close and opens the channel again, so a caller that gets
            // ChannelClosed has a working channel on which nothing is declared as yet.
            const Outcome outcome = channelClosedByBroker(close->reply_code, toString(close->reply_text), failure);
            failure->text = QStringLiteral("The broker refused %1: %2").arg(QString::fromLatin1(what), failure->text);
            return outcome;
        }
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_connection_close_t *>(reply.reply.decoded);
            connectionClosedByBroker(close->reply_code,
                                     QStringLiteral("The broker closed the connection on %1").arg(QString::fromLatin1(what)),
                                     toString(close->reply_text), failure);
            return Outcome::ConnectionLost;
        }
        // After an answer that fits neither kind of close, the state of the exchange with the
        // broker is unknown, so the connection is given up.
        failure->error = Amqp::UnknownError;
        failure->text = QStringLiteral("Unexpected answer from the broker to %1").arg(QString::fromLatin1(what));
        return Outcome::ConnectionLost;
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        *failure = lossFailure(reply.library_error, QStringLiteral("on %1").arg(QString::fromLatin1(what)));
        return Outcome::ConnectionLost;
    default:
        failure->error = Amqp::UnknownError;
        failure->text = QStringLiteral("No answer from the broker to %1").arg(QString::fromLatin1(what));
        return Outcome::ConnectionLost;
    }
}

// The broker closes the whole connection; it waits for our confirmation before it lets go.
void AmqpClientWorker::connectionClosedByBroker(int replyCode, const QString &context, const QString &replyText,
                                                Failure *failure)
{
    failure->error = errorOfReplyCode(replyCode, Amqp::ConnectionError);
    failure->text = QStringLiteral("%1: %2").arg(context, replyText);
    confirmConnectionClose();
}

void AmqpClientWorker::confirmConnectionClose()
{
    amqp_connection_close_ok_t ok = {};
    // Channel 0 stands for the connection itself. The result is ignored, as the connection ends in
    // either case.
    amqp_send_method(m_conn, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
}

// The answer to a call about one item (an exchange, a queue, a binding, a consumer): a refusal
// counts against that item and is logged under its name, a lost connection is dealt with here.
AmqpClientWorker::Outcome AmqpClientWorker::checkItemRpc(const char *what, const QString &item, int *refusals,
                                                         Failure *failure)
{
    const Outcome outcome = checkRpc(what, failure);
    if (outcome == Outcome::ChannelClosed) {
        noteRefusal(refusals, failure->error);
        OCLOG_ERROR("AmqpClient: {}: {}", item, failure->text);
    } else if (outcome == Outcome::ConnectionLost) {
        // This frees the connection, so a caller that gets ConnectionLost has to return without
        // another library call.
        connectionLost(*failure);
    }
    return outcome;
}

// As checkItemRpc(), and the queue's owner hears of a refusal.
AmqpClientWorker::Outcome AmqpClientWorker::checkQueueRpc(quint64 id, const char *what, const QString &item,
                                                          int *refusals)
{
    Failure failure;
    const Outcome outcome = checkItemRpc(what, item, refusals, &failure);
    // A lost connection concerns the whole client and has already been reported by checkItemRpc().
    if (outcome == Outcome::ChannelClosed)
        Q_EMIT queueFailed(id, int(failure.error), failure.text);
    return outcome;
}

// The broker closed our channel over one bad request. Confirm, open it again, and note that
// what lived on it (consumers, and with them auto-delete queues) needs declaring again.
AmqpClientWorker::Outcome AmqpClientWorker::channelClosedByBroker(int replyCode, const QString &replyText, Failure *failure)
{
    failure->error = errorOfReplyCode(replyCode, Amqp::ChannelError);
    failure->text = replyText;
    amqp_channel_close_ok_t ok = {};
    // The confirmation has to come first: until it arrives, the broker discards whatever else is
    // sent on this channel.
    if (amqp_send_method(m_conn, kChannel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok) != AMQP_STATUS_OK)
        return Outcome::ConnectionLost;
    // Auto-delete exchanges may go too, once the auto-delete queues bound to them are gone.
    forgetBrokerState(false);
    // Once the close is confirmed the same number may be used again, so the rest of the code can
    // keep to kChannel.
    amqp_channel_open(m_conn, kChannel);
    if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL) {
        failure->error = Amqp::ConnectionError;
        failure->text = QStringLiteral("%1; the channel could not be opened again").arg(replyText);
        return Outcome::ConnectionLost;
    }
    // Only noted here, because this may be running inside restoreTopology(), and calling that
    // again would nest one restore in another.
    m_restoreNeeded = true;
    return Outcome::ChannelClosed;
}

// A refusal for a thing that is not there may be a race with the broker's own clean-up after a
// channel reset (an auto-delete exchange going after its last queue): worth another try or two.
// Any other refusal stands for the rest of the connection.
void AmqpClientWorker::noteRefusal(int *refusals, Amqp::Error error)
{
    *refusals = error == Amqp::NotFoundError ? *refusals + 1 : 3;
}

// A thing not found counts 1, 2, 3, so it is given up at the third refusal; any other refusal sets
// 3 at once.
bool AmqpClientWorker::givenUp(int refusals)
{
    return refusals >= 3;
}

// Declares again whatever the connection or channel lost. Each refusal resets the channel and
// marks the refused item, so this comes to an end.
void AmqpClientWorker::restoreTopology()
{
    // Each round passes over everything still missing, exchanges before queues, since a binding
    // needs both of its ends. After a channel reset nothing counts as declared any more, so the
    // round is broken off and the next one starts again from the exchanges.
    for (int round = 0; m_open; ++round) {
        m_restoreNeeded = false;
        bool channelReset = false;
        for (auto &[name, entry] : m_exchanges) {
            if (entry.declared || givenUp(entry.refusals) || name.isEmpty())
                continue;
            const Outcome outcome = declareExchangeNow(name, entry);
            if (outcome == Outcome::ConnectionLost)
                return;
            if (outcome == Outcome::ChannelClosed) {
                channelReset = true;
                break;
            }
        }
        if (!channelReset) {
            for (auto &[id, entry] : m_queues) {
                const Outcome outcome = syncQueue(id, entry);
                if (outcome == Outcome::ConnectionLost)
                    return;
                if (outcome == Outcome::ChannelClosed) {
                    channelReset = true;
                    break;
                }
            }
        }
        if (!channelReset && !m_restoreNeeded)
            return;
        // A stop on top of the refusal counts: after 21 rounds (0 to 20) whatever is missing is
        // left alone until something else asks for it or causes another restore.
        if (round == 20) {
            OCLOG_ERROR("AmqpClient: gave up declaring everything again on {}", m_target.displayUri);
            m_restoreNeeded = false;
            return;
        }
    }
}

AmqpClientWorker::Outcome AmqpClientWorker::declareExchangeNow(const QString &name, ExchangeEntry &entry)
{
    const QByteArray exchangeName = name.toUtf8();
    // An exchange whose type was left empty is declared as a direct one.
    const QByteArray type = entry.type.isEmpty() ? QByteArray("direct") : entry.type.toUtf8();
    // The 0 after the type switches passive off, so a missing exchange is created; the broker
    // refuses the call if one exists with other properties. The 0 before the table means that the
    // exchange is not internal.
    amqp_exchange_declare(m_conn, kChannel, bytesOf(exchangeName), bytesOf(type), 0,
                          (entry.options & Amqp::ExchangeDurable) ? 1 : 0,
                          (entry.options & Amqp::ExchangeAutoDelete) ? 1 : 0, 0, amqp_empty_table);
    Failure failure;
    const Outcome outcome = checkItemRpc("an exchange declaration", QStringLiteral("exchange \"%1\"").arg(name),
                                         &entry.refusals, &failure);
    if (outcome == Outcome::Ok) {
        entry.declared = true;
        Q_EMIT exchangeDeclared(name);
    } else if (outcome == Outcome::ChannelClosed) {
        Q_EMIT exchangeFailed(name, int(failure.error), failure.text);
    }
    return outcome;
}

// Brings one queue to the state its owner asked for: declaration, waiting unbindings, bindings and
// at last the consumer. Steps already done are skipped by their flags, so a further call after a
// channel reset does just what is missing.
AmqpClientWorker::Outcome AmqpClientWorker::syncQueue(quint64 id, QueueEntry &entry)
{
    // Ok means here that there is nothing to do, not that the queue exists.
    if (!entry.declareRequested || givenUp(entry.refusals))
        return Outcome::Ok;
    if (!entry.declared) {
        const Outcome outcome = declareQueueNow(id, entry);
        if (outcome != Outcome::Ok)
            return outcome;
    }
    while (!entry.pendingUnbinds.isEmpty()) {
        // Taken off the list before the call, so a refused unbinding does not come round again.
        Binding binding = entry.pendingUnbinds.takeFirst();
        const Outcome outcome = bindNow(id, entry, binding, false);
        // Any outcome but Ok has also undone the declaration of this queue, so the remaining steps
        // must wait for another round.
        if (outcome != Outcome::Ok)
            return outcome;
    }
    for (int i = 0; i < entry.bindings.size(); ++i) {
        // A reference, since bindNow() notes success and refusals in the recorded binding itself.
        Binding &binding = entry.bindings[i];
        if (binding.applied || givenUp(binding.refusals))
            continue;
        const Outcome outcome = bindNow(id, entry, binding, true);
        if (outcome != Outcome::Ok)
            return outcome;
    }
    if (entry.consumeRequested && !entry.consuming && !givenUp(entry.consumeRefusals))
        return consumeNow(id, entry);
    return Outcome::Ok;
}

AmqpClientWorker::Outcome AmqpClientWorker::declareQueueNow(quint64 id, QueueEntry &entry)
{
    // A queue the broker named gets a new name on every declaration: the old one went with
    // its consumer, or with the connection.
    const QByteArray name = entry.requestedName.toUtf8();
    // The pointer is null after a failure and otherwise leads into the library's memory, so it may
    // be read only once the outcome is Ok. The 0 after the name switches passive off: a missing
    // queue is created.
    const amqp_queue_declare_ok_t *ok = amqp_queue_declare(
        m_conn, kChannel, bytesOf(name), 0, (entry.options & Amqp::QueueDurable) ? 1 : 0,
        (entry.options & Amqp::QueueExclusive) ? 1 : 0, (entry.options & Amqp::QueueAutoDelete) ? 1 : 0,
        amqp_empty_table);
    const Outcome outcome = checkQueueRpc(id, "a queue declaration", QStringLiteral("queue \"%1\"").arg(entry.requestedName),
                                          &entry.refusals);
    if (outcome == Outcome::Ok) {
        entry.declared = true;
        // For an empty requestedName this is the name the broker made up. Binding and consuming go
        // by this field, so they need a declaration first.
        entry.brokerName = toString(ok->queue);
        // The queue may be a new one, so its bindings count as missing; repeating them on a queue
        // that survived changes nothing.
        for (Binding &binding : entry.bindings)
            binding.applied = false;
        Q_EMIT queueDeclared(id, entry.brokerName);
    }
    return outcome;
}

// Serves both directions, and expects a queue declared on the present channel. A refusal is
// counted in the binding passed in, so it lasts only if that is the recorded one.
AmqpClientWorker::Outcome AmqpClientWorker::bindNow(quint64 id, QueueEntry &entry, Binding &binding, bool bind)
{
    const QByteArray queue = entry.brokerName.toUtf8();
    const QByteArray exchange = binding.exchange.toUtf8();
    const QByteArray key = binding.routingKey.toUtf8();
    if (bind)
        amqp_queue_bind(m_conn, kChannel, bytesOf(queue), bytesOf(exchange), bytesOf(key), amqp_empty_table);
    else
        amqp_queue_unbind(m_conn, kChannel, bytesOf(queue), bytesOf(exchange), bytesOf(key), amqp_empty_table);
    const Outcome outcome =
        checkQueueRpc(id, bind ? "a binding" : "an unbinding",
                      QStringLiteral("queue \"%1\", exchange \"%2\", key \"%3\"")
                          .arg(entry.brokerName, binding.exchange, binding.routingKey),
                      &binding.refusals);
    if (outcome == Outcome::Ok) {
        binding.applied = bind;
        Q_EMIT bind ? queueBound(id) : queueUnbound(id);
    }
    return outcome;
}

AmqpClientWorker::Outcome AmqpClientWorker::consumeNow(quint64 id, QueueEntry &entry)
{
    const QByteArray queue = entry.brokerName.toUtf8();
    // A tag has to be unique only within its channel, so the id is enough, even if another client
    // uses the same number.
    entry.consumerTag = QByteArrayLiteral("orbicaster-") + QByteArray::number(id);
    // The zeros switch off no_local and exclusive, so other consumers may share the queue.
    amqp_basic_consume(m_conn, kChannel, bytesOf(queue), bytesOf(entry.consumerTag), 0,
                       (entry.consumeOptions & Amqp::ConsumeNoAck) ? 1 : 0, 0, amqp_empty_table);
    const Outcome outcome =
        checkQueueRpc(id, "a consumer", QStringLiteral("queue \"%1\"").arg(entry.brokerName), &entry.consumeRefusals);
    if (outcome == Outcome::Ok) {
        entry.consuming = true;
        // Deliveries can follow right behind the broker's answer. They wait in the library until
        // the next drain(), and by then this entry leads from the tag to the queue.
        m_consumers.insert(entry.consumerTag, id);
        Q_EMIT queueConsuming(id);
    }
    return outcome;
}
