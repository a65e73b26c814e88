#pragma once

#include "RabbitManager.h"

// The broker of linked hubs.
class RabbitCrossRoomManager : public RabbitManager
{
    Q_OBJECT

public:
    explicit RabbitCrossRoomManager(QObject *parent = nullptr);
};
