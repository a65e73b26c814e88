#pragma once

#include "RabbitConnection.h"

// The usual member of a group: its own broker-named queue hears everything sent to the group
// (its own group messages included) and everything sent to its identifier.
class DirectRabbitConnection : public RabbitConnection
{
    Q_OBJECT

public:
    DirectRabbitConnection(const QString &groupName, const QString &identifier, QSharedPointer<RabbitManager> manager,
                           QObject *parent = nullptr);

public Q_SLOTS:
    void queueDeclared() override;
};
