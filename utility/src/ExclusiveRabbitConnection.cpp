/*
 * Picks queue name and binding key by mode: an owner uses the group name for both, a sender binds
 * its identifier.
 */
#include "ExclusiveRabbitConnection.h"

ExclusiveRabbitConnection::ExclusiveRabbitConnection(const QString &groupName, const QString &identifier, bool owner,
                                                     QSharedPointer<RabbitManager> manager, QObject *parent)
    : RabbitConnection(groupName, identifier, manager, parent)
    , m_owner(owner)
{
}

void ExclusiveRabbitConnection::exchangeDeclared()
{
    // Set before the base step runs; a sender leaves m_queueName as it is.
    if (m_owner)
        m_queueName = groupName();
    RabbitConnection::exchangeDeclared();
}

void ExclusiveRabbitConnection::queueDeclared()
{
    if (!m_queue)
        return;
    const QString key = m_owner ? groupName() : identifier();
    bindUnlessListed(key);
    RabbitConnection::queueDeclared();
    appendRoutingKey(key);
}
