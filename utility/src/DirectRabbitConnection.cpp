/*
 * Once the queue is declared, binds it to the group name and the identifier, runs the base step,
 * then appends both routing keys; without a queue it does nothing.
 */
#include "DirectRabbitConnection.h"

DirectRabbitConnection::DirectRabbitConnection(const QString &groupName, const QString &identifier,
                                               QSharedPointer<RabbitManager> manager, QObject *parent)
    : RabbitConnection(groupName, identifier, manager, parent)
{
}

void DirectRabbitConnection::queueDeclared()
{
    if (!m_queue)
        return;
    bindUnlessListed(groupName());
    bindUnlessListed(identifier());
    RabbitConnection::queueDeclared();
    appendRoutingKey(groupName());
    appendRoutingKey(identifier());
}
