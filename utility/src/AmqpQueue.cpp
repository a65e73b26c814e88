/*
 * Records what was asked of a queue in the object and posts the matching operation to the worker
 * thread without waiting for its outcome. Operations carry m_id rather than a pointer or the
 * current name, so they stay valid when the broker chooses the name. Received messages collect in
 * m_messages, from which dequeue() takes the front one.
 */
#include "AmqpQueue.h"

#include "AmqpClient_p.h"
#include "AmqpExchange.h"

AmqpQueue::AmqpQueue(const QString &name, AmqpClient *client)
    : QObject(client)
    , m_client(client)
    , m_name(name)
    , m_requestedName(name)
{
}

void AmqpQueue::declare(int options)
{
    m_options = options;
    m_declareRequested = true;
    // The requested name is sent, since m_name may by now hold the one the broker gave.
    m_client->d->post([id = m_id, name = m_requestedName, options](AmqpClientWorker *w) {
        w->declareQueue(id, name, options);
    });
}

void AmqpQueue::bind(const QString &exchangeName, const QString &routingKey)
{
    const QPair<QString, QString> binding(exchangeName, routingKey);
    // The list keeps a pair once, but the operation is posted on each call.
    if (!m_bindings.contains(binding))
        m_bindings.append(binding);
    m_client->d->post([id = m_id, exchangeName, routingKey](AmqpClientWorker *w) {
        w->bindQueue(id, exchangeName, routingKey);
    });
}

void AmqpQueue::bind(AmqpExchange *exchange, const QString &routingKey)
{
    if (exchange)
        bind(exchange->name(), routingKey);
}

void AmqpQueue::unbind(const QString &exchangeName, const QString &routingKey)
{
    m_bindings.removeAll(QPair<QString, QString>(exchangeName, routingKey));
    m_client->d->post([id = m_id, exchangeName, routingKey](AmqpClientWorker *w) {
        w->unbindQueue(id, exchangeName, routingKey);
    });
}

void AmqpQueue::unbind(AmqpExchange *exchange, const QString &routingKey)
{
    if (exchange)
        unbind(exchange->name(), routingKey);
}

void AmqpQueue::consume(int options)
{
    m_consumeOptions = options;
    m_consumeRequested = true;
    m_client->d->post([id = m_id, options](AmqpClientWorker *w) { w->consumeQueue(id, options); });
}

AmqpMessage AmqpQueue::dequeue()
{
    // QQueue::dequeue() needs a non-empty queue; here an empty one yields a message with empty
    // fields.
    if (m_messages.isEmpty())
        return AmqpMessage();
    return m_messages.dequeue();
}
