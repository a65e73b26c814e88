/*
 * Fills in the base manager's broker settings at construction: the host falls back on a default of
 * its own, while login, password and virtual host pair their own keys with the general broker
 * defaults.
 */
#include "RabbitPMQConnectManager.h"

#include "BrokerDefaults.h"

RabbitPMQConnectManager::RabbitPMQConnectManager(QObject *parent)
    : RabbitManager(parent)
{
    setHostName(BrokerDefaults::text(BrokerDefaults::pmqConnectHostNameKey, BrokerDefaults::pmqConnectHostName));
    setLogin(BrokerDefaults::text(BrokerDefaults::pmqConnectLoginKey, BrokerDefaults::login));
    setPassword(BrokerDefaults::text(BrokerDefaults::pmqConnectPasswordKey, BrokerDefaults::password));
    setVirtualHost(BrokerDefaults::text(BrokerDefaults::pmqConnectVirtualHostKey, BrokerDefaults::virtualHost));
    setGroupProtocol(RabbitConnectionType::pmqConnect);
}
