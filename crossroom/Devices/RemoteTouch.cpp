/*
 * Only construction happens here; the fields start with their header defaults.
 */
#include "RemoteTouch.h"

RemoteTouch::RemoteTouch(QObject *parent)
    : QObject(parent)
{
}
