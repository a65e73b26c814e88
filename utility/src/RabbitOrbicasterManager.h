#pragma once

#include "RabbitManager.h"

// The broker of client sessions, of the hub-side endpoint and of the linked-hub device manager.
class RabbitOrbicasterManager : public RabbitManager
{
    Q_OBJECT

public:
    explicit RabbitOrbicasterManager(QObject *parent = nullptr);
};
