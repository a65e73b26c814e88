/*
 * Queues exchange operations for the worker thread; a call hands over copies of its values and
 * returns without waiting for the broker.
 */
#include "AmqpExchange.h"

#include "AmqpClient_p.h"

AmqpExchange::AmqpExchange(const QString &name, AmqpClient *client)
    : QObject(client)
    , m_client(client)
    , m_name(name)
{
}

void AmqpExchange::declare(const QString &type, int options)
{
    // An empty type becomes "direct", both in the stored copy and in what is posted.
    m_type = type.isEmpty() ? QStringLiteral("direct") : type;
    m_options = options;
    m_declareRequested = true;
    m_client->d->post([name = m_name, type = m_type, options](AmqpClientWorker *w) {
        w->declareExchange(name, type, options);
    });
}

void AmqpExchange::publish(const QString &message, const QString &routingKey)
{
    m_client->d->post([name = m_name, routingKey, body = message.toUtf8()](AmqpClientWorker *w) {
        w->publish(name, routingKey, body);
    });
}
