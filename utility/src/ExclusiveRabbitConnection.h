#pragma once

#include "RabbitConnection.h"

// Owner mode: every owner of a group consumes the one queue named after the group, so each
// message sent to the group reaches one of them. Sender mode: a private broker-named queue that
// hears only the connection's identifier (replies of a service).
class ExclusiveRabbitConnection : public RabbitConnection
{
    Q_OBJECT

public:
    ExclusiveRabbitConnection(const QString &groupName, const QString &identifier, bool owner,
                              QSharedPointer<RabbitManager> manager, QObject *parent = nullptr);

    bool isOwner() const { return m_owner; }

public Q_SLOTS:
    void exchangeDeclared() override;
    void queueDeclared() override;

private:
    const bool m_owner;
};
