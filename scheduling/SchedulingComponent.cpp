/*
 * Passes the parent to QObject, which deletes the component with it.
 */
#include "SchedulingComponent.h"

SchedulingComponent::SchedulingComponent(QObject *parent)
    : QObject(parent)
{
}
