#include "RegistrationEventManager.h"

RegistrationEventManager::RegistrationEventManager(QObject *parent)
    : QObject(parent)
{
}
