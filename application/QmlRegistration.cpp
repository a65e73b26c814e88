#include "QmlRegistration.h"

void registerQmlTypes()
{
}

void registerResources()
{
}
