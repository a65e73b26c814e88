/*
 * Gives the owner's thread a front for AMQP: calls become closures for a worker object on a
 * private thread, and the worker's signals come back to update the state kept here. Exchanges are
 * found by name, queues by a number handed out on this side, because a queue may have no name
 * until the broker picks one. A result for an object that has died meanwhile finds no target and
 * is dropped. The destructor must stop the worker before it frees the private data.
 */
#include "AmqpClient.h"

#include "AmqpClient_p.h"
#include "AmqpExchange.h"
#include "AmqpQueue.h"
#include "ApplicationLogging.h"

#include <QMetaType>
#include <QSslCertificate>

namespace {

// PEM blocks may simply follow one another, so the joined text serves as one bundle of CA
// certificates.
QByteArray pemOf(const QList<QSslCertificate> &certificates)
{
    QByteArray pem;
    for (const QSslCertificate &certificate : certificates)
        pem += certificate.toPem();
    return pem;
}

// A queued signal copies its arguments, which Qt can do only for registered types. The static
// initialiser runs once per process, however many clients are made.
void registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Amqp::Error>("Amqp::Error");
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
        qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
        return true;
    }();
    Q_UNUSED(registered)
}

}

AmqpClient::AmqpClient(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    registerMetaTypes();
    d->options.heartbeatSeconds = 30;

    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    d->worker = new AmqpClientWorker;
    d->worker->moveToThread(&d->thread);
    // Qt deletes it on its own thread once the thread's loop has ended.
    connect(&d->thread, &QThread::finished, d->worker, &QObject::deleteLater);

    // Every signal of the worker arrives here queued: the worker lives on the other thread.
    AmqpClientWorker *w = d->worker;
    connect(w, &AmqpClientWorker::socketStateChanged, this, &AmqpClient::socketStateChanged);
    connect(w, &AmqpClientWorker::heartbeat, this, &AmqpClient::heartbeat);
    // The flag is set before the signal goes on, so a slot that asks isConnected() gets true.
    connect(w, &AmqpClientWorker::connected, this, [this] {
        d->connected = true;
        d->error = Amqp::NoError;
        Q_EMIT connected();
    });
    connect(w, &AmqpClientWorker::disconnected, this, [this] {
        d->connected = false;
        // They are declared again, on the next connection, before connected() comes.
        for (const QPointer<AmqpExchange> &exchange : qAsConst(d->exchanges)) {
            if (exchange)
                exchange->m_declared = false;
        }
        for (const QPointer<AmqpQueue> &queue : qAsConst(d->queues)) {
            if (queue)
                queue->m_declared = false;
        }
        Q_EMIT disconnected();
    });
    // Sets the error value as well as the text; the socket and TLS handlers below touch only the
    // text.
    connect(w, &AmqpClientWorker::failed, this, [this](int code, const QString &text) {
        d->error = Amqp::Error(code);
        d->errorString = text;
        Q_EMIT error(d->error);
    });
    connect(w, &AmqpClientWorker::socketFailed, this, [this](QAbstractSocket::SocketError code, const QString &text) {
        d->errorString = text;
        Q_EMIT socketError(code);
    });
    connect(w, &AmqpClientWorker::sslFailed, this, [this](const QList<QSslError> &errors, const QString &text) {
        d->errorString = text;
        Q_EMIT sslErrors(errors);
    });

    connect(w, &AmqpClientWorker::exchangeDeclared, this, [this](const QString &name) {
        // An unknown name and a destroyed exchange both read as null here, so a late answer does
        // no harm.
        if (AmqpExchange *exchange = d->exchanges.value(name)) {
            exchange->m_declared = true;
            Q_EMIT exchange->declared();
        }
    });
    connect(w, &AmqpClientWorker::exchangeFailed, this, [this](const QString &name, int code, const QString &text) {
        d->errorString = text;
        if (AmqpExchange *exchange = d->exchanges.value(name)) {
            exchange->m_declared = false;
            Q_EMIT exchange->error(Amqp::Error(code));
        }
    });
    connect(w, &AmqpClientWorker::queueDeclared, this, [this](quint64 id, const QString &brokerName) {
        if (AmqpQueue *queue = d->queues.value(id)) {
            // For a queue created with an empty name, the name chosen by the broker arrives here.
            queue->m_name = brokerName;
            queue->m_declared = true;
            Q_EMIT queue->declared();
        }
    });
    connect(w, &AmqpClientWorker::queueBound, this, [this](quint64 id) {
        if (AmqpQueue *queue = d->queues.value(id))
            Q_EMIT queue->bound();
    });
    connect(w, &AmqpClientWorker::queueUnbound, this, [this](quint64 id) {
        if (AmqpQueue *queue = d->queues.value(id))
            Q_EMIT queue->unbound();
    });
    connect(w, &AmqpClientWorker::queueConsuming, this, [this](quint64 id) {
        if (AmqpQueue *queue = d->queues.value(id))
            Q_EMIT queue->consuming();
    });
    connect(w, &AmqpClientWorker::queueFailed, this, [this](quint64 id, int code, const QString &text) {
        d->errorString = text;
        if (AmqpQueue *queue = d->queues.value(id))
            Q_EMIT queue->error(Amqp::Error(code));
    });
    connect(w, &AmqpClientWorker::messageArrived, this,
            [this](quint64 id, const QByteArray &body, const QString &exchange, const QString &routingKey) {
                AmqpQueue *queue = d->queues.value(id);
                if (!queue)
                    return;
                // Stored before the signal, so the slot finds the message waiting in the queue
                // object.
                queue->m_messages.enqueue(AmqpMessage{body, exchange, routingKey});
                Q_EMIT queue->messageReceived();
            });

    d->thread.setObjectName(QStringLiteral("AmqpClient"));
    d->thread.start();
}

AmqpClient::~AmqpClient()
{
    // Our exchanges and queues die after this body (as children): their goodbyes would reach a
    // worker that is gone.
    for (const QPointer<AmqpExchange> &exchange : qAsConst(d->exchanges)) {
        if (exchange)
            disconnect(exchange, &QObject::destroyed, this, nullptr);
    }
    for (const QPointer<AmqpQueue> &queue : qAsConst(d->queues)) {
        if (queue)
            disconnect(queue, &QObject::destroyed, this, nullptr);
    }
    disconnect(d->worker, nullptr, this, nullptr);
    // Waits for a blocking call in progress (at most a connect or RPC time-out), then closes.
    AmqpClientWorker *w = d->worker;
    // Runs on the worker's own thread, because its timers and notifier may be stopped only there.
    // It blocks, so that the connection is closed before the thread is told to quit.
    QMetaObject::invokeMethod(w, [w] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    // The thread object is a member of d, so it must have ended before d is deleted.
    d->thread.wait();
    delete d;
}

void AmqpClient::setAutoReconnect(bool enabled)
{
    if (d->options.autoReconnect == enabled)
        return;
    d->options.autoReconnect = enabled;
    d->postOptions();
}

bool AmqpClient::autoReconnect() const
{
    return d->options.autoReconnect;
}

void AmqpClient::setHeartbeatDelay(int seconds)
{
    // A negative delay counts as 0. The interval is settled with the broker at login, so there a
    // change counts from the next connection on.
    d->options.heartbeatSeconds = qMax(0, seconds);
    d->postOptions();
}

int AmqpClient::heartbeatDelay() const
{
    return d->options.heartbeatSeconds;
}

void AmqpClient::setFrameWriteTimeout(int milliseconds)
{
    d->options.frameWriteTimeoutMs = qMax(0, milliseconds);
    d->postOptions();
}

void AmqpClient::setSslConfiguration(const QSslConfiguration &configuration)
{
    // Only stored here: connectToHost() takes the CA certificates out of it, so a later change
    // waits for the next call of that method.
    d->sslConfigured = true;
    d->sslConfiguration = configuration;
}

void AmqpClient::connectToHost(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    // Log lines and error texts use this form, which leaves out login and password.
    const QString displayUri = uri.toDisplayString(QUrl::RemoveUserInfo);
    if ((scheme != QLatin1String("amqp") && scheme != QLatin1String("amqps")) || uri.host().isEmpty()) {
        d->errorString = QStringLiteral("Not an AMQP address: %1").arg(displayUri);
        OCLOG_ERROR("AmqpClient: {}", d->errorString);
        // Queued, so that the caller does not get the signal from inside its own call.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT error(Amqp::UnknownError); }, Qt::QueuedConnection);
        return;
    }

    AmqpClientWorker::Target target;
    target.tls = scheme == QLatin1String("amqps");
    target.host = uri.host();
    // A port in the address wins; without one, amqps gives 5671 and amqp 5672.
    target.port = uri.port(target.tls ? 5671 : 5672);
    target.login = uri.userName(QUrl::FullyDecoded);
    target.password = uri.password(QUrl::FullyDecoded);
    // "/%2F" is the vhost "/"; no path at all means the same.
    const QString path = uri.path(QUrl::FullyDecoded);
    // Only the first slash separates: "/live" gives "live", while "/%2F" decodes to "//" and gives
    // "/".
    target.virtualHost = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (target.virtualHost.isEmpty())
        target.virtualHost = QStringLiteral("/");
    target.displayUri = displayUri;

    if (target.tls) {
        // Read now rather than when set: a default configuration may have changed since.
        QList<QSslCertificate> authorities = d->sslConfigured
                                                 ? d->sslConfiguration.caCertificates()
                                                 : QSslConfiguration::defaultConfiguration().caCertificates();
        if (authorities.isEmpty())
            authorities = QSslConfiguration::systemCaCertificates();
        d->options.caCertificatesPem = pemOf(authorities);
    }
    // The options go first, since connectTo() starts an attempt at once and needs the certificates
    // in place.
    d->postOptions();
    d->post([target](AmqpClientWorker *w) { w->connectTo(target); });
}

void AmqpClient::disconnectFromHost()
{
    d->post([](AmqpClientWorker *w) { w->disconnectFrom(); });
}

bool AmqpClient::isConnected() const
{
    return d->connected;
}

QString AmqpClient::errorString() const
{
    return d->errorString;
}

Amqp::Error AmqpClient::error() const
{
    return d->error;
}

AmqpExchange *AmqpClient::createExchange(const QString &name)
{
    if (AmqpExchange *existing = d->exchanges.value(name))
        return existing;
    // The client is the parent and deletes the exchange at the latest with itself; the handler
    // below covers an earlier end.
    auto *exchange = new AmqpExchange(name, this);
    d->exchanges.insert(name, exchange);
    connect(exchange, &QObject::destroyed, this, [this, name] {
        // Its guarded pointer is already null here.
        if (!d->exchanges.value(name))
            d->exchanges.remove(name);
        d->post([name](AmqpClientWorker *w) { w->forgetExchange(name); });
    });
    return exchange;
}

AmqpQueue *AmqpClient::createQueue(const QString &name)
{
    if (!name.isEmpty()) {
        if (AmqpQueue *existing = d->queues.value(d->namedQueues.value(name)))
            return existing;
    }
    auto *queue = new AmqpQueue(name, this);
    // The id is known at once, unlike a name the broker has yet to choose, so both threads use it
    // to mean the same queue.
    const quint64 id = d->nextQueueId++;
    queue->m_id = id;
    d->queues.insert(id, queue);
    if (!name.isEmpty())
        d->namedQueues.insert(name, id);
    connect(queue, &QObject::destroyed, this, [this, id, name] {
        d->queues.remove(id);
        // Only an entry that still points at this id is removed, so another queue under the same
        // name would keep its place.
        if (!name.isEmpty() && d->namedQueues.value(name) == id)
            d->namedQueues.remove(name);
        d->post([id](AmqpClientWorker *w) { w->forgetQueue(id); });
    });
    return queue;
}
