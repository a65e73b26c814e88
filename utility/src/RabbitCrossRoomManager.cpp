/*
 * Presets the linked hubs' host and the protocol whose setting keys applySettings reads
 * afterwards.
 */
#include "RabbitCrossRoomManager.h"

#include "BrokerDefaults.h"

RabbitCrossRoomManager::RabbitCrossRoomManager(QObject *parent)
    : RabbitManager(parent)
{
    setHostName(BrokerDefaults::text(BrokerDefaults::linkedHubsHostNameKey, BrokerDefaults::linkedHubsHostName));
    setGroupProtocol(RabbitConnectionType::crossRoom);
}
