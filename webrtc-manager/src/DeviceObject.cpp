/*
 * The defaults of a feed: no frame provider, and available unless a subclass says otherwise.
 */
#include "DeviceObject.h"

DeviceObject::DeviceObject(QObject *parent)
    : QObject(parent)
{
}

DeviceObject::~DeviceObject() = default;

DeviceFrameProvider *DeviceObject::createFrameProvider()
{
    return nullptr;
}

bool DeviceObject::isAvailable() const
{
    return true;
}
