#pragma once

#include "AmqpClient.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;
class QTemporaryDir;
class QTimer;

// rabbitmq-c's connection handle; its header stays inside AmqpClientWorker.cpp.
struct amqp_connection_state_t_;

// The protocol side of AmqpClient. It lives on the client's worker thread and is the only code
// that calls rabbitmq-c, which blocks and is not thread-safe: one connection, one thread. The
// client posts the operations below as queued calls; results go back as the signals below,
// which the client receives queued on its own thread. It keeps what the client asked for
// (exchanges, queues, bindings, consumers) so that it can declare all of it again on a new
// connection or after the broker closed the channel.
class AmqpClientWorker : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool autoReconnect = false;
        int heartbeatSeconds = 0;
        int frameWriteTimeoutMs = 0;
        QByteArray caCertificatesPem;
    };

    struct Target
    {
        bool tls = true;
        QString host;
        int port = 0;
        QString virtualHost;
        QString login;
        QString password;
        QString displayUri; // without credentials, for log lines and messages
    };

    AmqpClientWorker();
    ~AmqpClientWorker() override;

    void setOptions(const AmqpClientWorker::Options &options);
    void connectTo(const AmqpClientWorker::Target &target);
    void disconnectFrom();
    // Closes the connection without reporting anything; the last call before the thread ends.
    void shutdown();

    void declareExchange(const QString &name, const QString &type, int options);
    void forgetExchange(const QString &name);
    void publish(const QString &exchange, const QString &routingKey, const QByteArray &body);

    void declareQueue(quint64 id, const QString &name, int options);
    void bindQueue(quint64 id, const QString &exchange, const QString &routingKey);
    void unbindQueue(quint64 id, const QString &exchange, const QString &routingKey);
    void consumeQueue(quint64 id, int options);
    void forgetQueue(quint64 id);

Q_SIGNALS:
    void socketStateChanged(QAbstractSocket::SocketState state);
    void connected();
    void disconnected();
    void heartbeat();
    // Amqp::Error values as int; the text is for errorString().
    void failed(int error, const QString &text);
    void socketFailed(QAbstractSocket::SocketError error, const QString &text);
    void sslFailed(const QList<QSslError> &errors, const QString &text);

    void exchangeDeclared(const QString &name);
    void exchangeFailed(const QString &name, int error, const QString &text);
    void queueDeclared(quint64 id, const QString &brokerName);
    void queueBound(quint64 id);
    void queueUnbound(quint64 id);
    void queueConsuming(quint64 id);
    void queueFailed(quint64 id, int error, const QString &text);
    void messageArrived(quint64 id, const QByteArray &body, const QString &exchange, const QString &routingKey);

private:
    struct Failure
    {
        Amqp::Error error = Amqp::NoError;
        bool hasSocketError = false;
        QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
        QList<QSslError> sslErrors;
        QString text;
    };

    // What an operation on the open connection came to.
    enum class Outcome { Ok, ChannelClosed, ConnectionLost };

    struct Binding
    {
        QString exchange;
        QString routingKey;
        bool applied = false; // on the broker's current queue
        int refusals = 0;     // on this connection; see noteRefusal()
    };

    struct ExchangeEntry
    {
        QString type;
        int options = 0;
        bool declared = false;
        int refusals = 0;
    };

    struct QueueEntry
    {
        QString requestedName;
        int options = 0;
        bool declareRequested = false;
        bool declared = false;
        int refusals = 0;
        QString brokerName;
        QList<Binding> bindings;
        QList<Binding> pendingUnbinds; // asked for while the queue had no connection
        bool consumeRequested = false;
        int consumeOptions = 0;
        bool consuming = false;
        int consumeRefusals = 0;
        QByteArray consumerTag;
    };

    void attempt();
    void scheduleReconnect();
    bool openConnection(Failure *failure);
    void closeGracefully();
    void teardown();
    void connectionLost(const Failure &failure);
    void dropConnection(const Failure *failure);
    void forgetBrokerState(bool forgetRefusals);
    void report(const Failure &failure);
    void setSocketState(QAbstractSocket::SocketState state);
    void applyRpcTimeout();

    // Reads whatever arrived: deliveries, and the broker's own methods (closes, cancels).
    void drain();
    bool handleQueuedFrame();
    Failure lossFailure(int status, const QString &what) const;
    Failure openFailure(int status, int savedErrno) const;
    static Failure socketFailure(QAbstractSocket::SocketError error, const QString &text);
    void tick();
    void afterCommand();

    static void noteRefusal(int *refusals, Amqp::Error error);
    static bool givenUp(int refusals);
    Outcome checkRpc(const char *what, Failure *failure);
    Outcome checkItemRpc(const char *what, const QString &item, int *refusals, Failure *failure);
    Outcome checkQueueRpc(quint64 id, const char *what, const QString &item, int *refusals);
    Outcome channelClosedByBroker(int replyCode, const QString &replyText, Failure *failure);
    void connectionClosedByBroker(int replyCode, const QString &context, const QString &replyText, Failure *failure);
    void confirmConnectionClose();
    void restoreTopology();
    Outcome declareExchangeNow(const QString &name, ExchangeEntry &entry);
    Outcome syncQueue(quint64 id, QueueEntry &entry);
    Outcome declareQueueNow(quint64 id, QueueEntry &entry);
    Outcome bindNow(quint64 id, QueueEntry &entry, Binding &binding, bool bind);
    Outcome consumeNow(quint64 id, QueueEntry &entry);
    bool writeCaFile(QString *path, Failure *failure);

    amqp_connection_state_t_ *m_conn = nullptr;
    bool m_open = false;      // logged in, channel open
    bool m_announced = false; // connected() emitted for this connection
    bool m_wanted = false;    // connectTo without disconnectFrom since
    bool m_restoreNeeded = false;
    bool m_shuttingDown = false;
    Options m_options;
    Target m_target;
    QAbstractSocket::SocketState m_socketState = QAbstractSocket::UnconnectedState;
    int m_backoffMs = 0;

    QTimer *m_tickTimer;
    QTimer *m_reconnectTimer;
    QSocketNotifier *m_notifier = nullptr;
    std::unique_ptr<QTemporaryDir> m_caFolder;
    QElapsedTimer m_heartbeatClock;

    std::map<QString, ExchangeEntry> m_exchanges;
    std::map<quint64, QueueEntry> m_queues; // by id: restored in the order they were made
    QHash<QByteArray, quint64> m_consumers;  // consumer tag -> queue id
};
