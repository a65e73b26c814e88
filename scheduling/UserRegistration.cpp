#include "UserRegistration.h"

UserRegistration::UserRegistration(QObject *parent)
    : QObject(parent)
{
}
