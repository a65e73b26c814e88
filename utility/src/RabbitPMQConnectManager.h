#pragma once

#include "RabbitManager.h"

// The PMQConnect broker, with a login and virtual host of its own.
class RabbitPMQConnectManager : public RabbitManager
{
    Q_OBJECT

public:
    explicit RabbitPMQConnectManager(QObject *parent = nullptr);
};
