#pragma once

#include <QAbstractSocket>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

class AmqpExchange;
class AmqpQueue;
class AmqpClientWorker;
class QThread;

// Error values of the AMQP client, as its error signal reports them.
namespace Amqp {
Q_NAMESPACE
enum Error {
    NoError = 0,
    ConnectionError,       // the broker closed or refused the connection (incl. wrong login)
    ChannelError,          // the broker closed the channel (e.g. a declare with other options)
    AccessRefusedError,
    NotFoundError,
    PreconditionFailedError,
    TimeoutError,
    UnknownError,
};
Q_ENUM_NS(Error)

enum ExchangeOption { ExchangeNoOptions = 0x0, ExchangeDurable = 0x2, ExchangeAutoDelete = 0x4 };
enum QueueOption { QueueNoOptions = 0x0, QueueDurable = 0x2, QueueExclusive = 0x4, QueueAutoDelete = 0x8 };
enum ConsumeOption { ConsumeNoOptions = 0x0, ConsumeNoAck = 0x2 };
}

// An AMQP 0-9-1 client over TLS or plain TCP, for the Qt event loop: every call returns at once,
// the protocol runs on a worker thread of the client's own, and results come back as signals
// on the thread that owns the client. Exchanges and queues are objects of the client; after a
// reconnection the client declares them again, with their bindings and consumers.
class AmqpClient : public QObject
{
    Q_OBJECT

public:
    explicit AmqpClient(QObject *parent = nullptr);
    ~AmqpClient() override;

    // Reconnects with a growing back-off after a lost or failed connection while enabled.
    void setAutoReconnect(bool enabled);
    bool autoReconnect() const;
    // Seconds; 0 switches heartbeats off.
    void setHeartbeatDelay(int seconds);
    int heartbeatDelay() const;
    // Milliseconds a blocked write may take before the connection counts as lost.
    void setFrameWriteTimeout(int milliseconds);
    // Used for "amqps" addresses. Peer verification is always on; the CA certificates of the
    // configuration are the ones trusted.
    void setSslConfiguration(const QSslConfiguration &configuration);

    // "amqp[s]://login:password@host:port/vhost" (credentials and vhost percent-encoded).
    void connectToHost(const QUrl &uri);
    void disconnectFromHost();
    bool isConnected() const;
    QString errorString() const;
    Amqp::Error error() const;

    // The same object for the same name while it lives; an empty queue name asks the broker
    // for a name.
    AmqpExchange *createExchange(const QString &name);
    AmqpQueue *createQueue(const QString &name = QString());

Q_SIGNALS:
    void connected();
    void disconnected();
    void heartbeat();
    void error(Amqp::Error error);
    void socketError(QAbstractSocket::SocketError error);
    void socketStateChanged(QAbstractSocket::SocketState state);
    void sslErrors(const QList<QSslError> &errors);

private:
    friend class AmqpExchange;
    friend class AmqpQueue;
    friend class AmqpClientWorker;
    class Private;
    Private *d;
};
