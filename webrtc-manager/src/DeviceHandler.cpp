/*
 * Keeps a mutex-guarded list of weak device pointers and reports changes through signals. Adding
 * and removing alter the list under the lock and emit after releasing it; lookups skip entries
 * that are deleted or unavailable. Updates and peer messages are only passed on as signals and
 * leave the list alone.
 */
#include "DeviceHandler.h"

#include "ApplicationLogging.h"

#include <QMutexLocker>

#include <algorithm>

DeviceHandler::DeviceHandler(QObject *parent)
    : QObject(parent)
{
    // Queued signal connections and invocations by name need the pointer type registered under
    // this name.
    qRegisterMetaType<DeviceObject *>("DeviceObject*");
}

DeviceHandler *DeviceHandler::Shared()
{
    static DeviceHandler handler;
    return &handler;
}

QVector<DeviceObject *> DeviceHandler::deviceObjects() const
{
    QVector<DeviceObject *> result;
    QMutexLocker locker(&m_mutex);
    for (const QPointer<DeviceObject> &device : m_devices) {
        // isAvailable runs with the lock held, so an override must not call back into this
        // registry: the mutex is not recursive.
        if (device && device->isAvailable())
            result.append(device.data());
    }
    return result;
}

DeviceObject *DeviceHandler::deviceObjectForIdentifier(const QString &name) const
{
    QMutexLocker locker(&m_mutex);
    for (const QPointer<DeviceObject> &device : m_devices) {
        if (device && device->name == name && device->isAvailable())
            return device.data();
    }
    return nullptr;
}

void DeviceHandler::addDeviceObject(DeviceObject *deviceObject)
{
    if (!TL_ASSERT(deviceObject, "adding no device"))
        return;
    {
        QMutexLocker locker(&m_mutex);
        m_devices.append(QPointer<DeviceObject>(deviceObject));
    }
    Q_EMIT onAddDeviceObject(deviceObject);
}

void DeviceHandler::removeDeviceObject(DeviceObject *deviceObject)
{
    {
        QMutexLocker locker(&m_mutex);
        // Entries of devices deleted without removal go as well.
        m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                       [deviceObject](const QPointer<DeviceObject> &device) {
                                           // A guarded pointer turns null when its device is
                                           // deleted, so it can no longer be matched by address.
                                           return !device || device.data() == deviceObject;
                                       }),
                        m_devices.end());
    }
    Q_EMIT onRemoveDeviceObject(deviceObject);
}

void DeviceHandler::updateDeviceObject(DeviceObject *deviceObject)
{
    Q_EMIT onUpdateDeviceObject(deviceObject);
}

void DeviceHandler::lostDeviceStream(DeviceObject *deviceObject)
{
    Q_UNUSED(deviceObject)
}

void DeviceHandler::handlePeerMessage(QVariantMap msg, QString identifier)
{
    Q_EMIT sendPeerMessage(msg, identifier);
}
