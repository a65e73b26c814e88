#pragma once

#include "AmqpClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

// A message taken off a queue.
struct AmqpMessage
{
    QByteArray body;
    QString exchangeName;
    QString routingKey;
};

// One queue of an AmqpClient; owned by the client. Received messages wait in the object until
// dequeue() takes them; messageReceived() is emitted once per arrived message.
class AmqpQueue : public QObject
{
    Q_OBJECT

public:
    // The broker's name once declared (it names an anonymous queue).
    QString name() const { return m_name; }
    bool isDeclared() const { return m_declared; }

    void declare(int options = Amqp::QueueNoOptions);
    void bind(const QString &exchangeName, const QString &routingKey);
    void bind(AmqpExchange *exchange, const QString &routingKey);
    void unbind(const QString &exchangeName, const QString &routingKey);
    void unbind(AmqpExchange *exchange, const QString &routingKey);
    void consume(int options = Amqp::ConsumeNoOptions);

    bool isEmpty() const { return m_messages.isEmpty(); }
    AmqpMessage dequeue();

Q_SIGNALS:
    void declared();
    void bound();
    void unbound();
    void consuming();
    void messageReceived();
    void error(Amqp::Error error);

private:
    friend class AmqpClient;
    friend class AmqpClientWorker;
    AmqpQueue(const QString &name, AmqpClient *client);

    AmqpClient *m_client;
    quint64 m_id = 0; // the client's key for it: two queues may both be named by the broker
    QString m_name;
    QString m_requestedName;
    int m_options = 0;
    int m_consumeOptions = 0;
    bool m_declareRequested = false;
    bool m_declared = false;
    bool m_consumeRequested = false;
    QList<QPair<QString, QString>> m_bindings;
    QQueue<AmqpMessage> m_messages;
};
