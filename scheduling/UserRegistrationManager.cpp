#include "UserRegistrationManager.h"

UserRegistrationManager::UserRegistrationManager(QObject *parent)
    : QObject(parent)
{
}
