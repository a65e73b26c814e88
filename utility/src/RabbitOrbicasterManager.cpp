/*
 * Picks the session broker's host and the group protocol; login, password and virtual host stay
 * untouched here.
 */
#include "RabbitOrbicasterManager.h"

#include "BrokerDefaults.h"

RabbitOrbicasterManager::RabbitOrbicasterManager(QObject *parent)
    : RabbitManager(parent)
{
    setHostName(BrokerDefaults::text(BrokerDefaults::sessionHostNameKey, BrokerDefaults::sessionHostName));
    setGroupProtocol(RabbitConnectionType::orbicaster);
}
