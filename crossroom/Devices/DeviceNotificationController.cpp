/*
 * Turns the registry's add and remove signals into signals that carry names, so QML never handles
 * the device objects themselves. The constructor records the devices already registered, additions
 * extend that record and removals consume it. A removal is announced only for an address found in
 * the record.
 */
#include "DeviceNotificationController.h"

#include "ApplicationLogging.h"
#include "DeviceHandler.h"
#include "DeviceObject.h"

DeviceNotificationController::DeviceNotificationController(QObject *parent)
    : DeviceNotificationController(DeviceHandler::Shared(), parent)
{
}

DeviceNotificationController::DeviceNotificationController(DeviceHandler *registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
{
    if (!registry)
        return;
    const QVector<DeviceObject *> devices = registry->deviceObjects();
    for (const DeviceObject *device : devices)
        m_names.insert(device, device->name);
    connect(registry, &DeviceHandler::onAddDeviceObject, this, &DeviceNotificationController::onAddDeviceObject);
    connect(registry, &DeviceHandler::onRemoveDeviceObject, this, &DeviceNotificationController::onRemoveDeviceObject);
}

void DeviceNotificationController::setNotifyOnCreation(bool value)
{
    if (m_notifyOnCreation == value)
        return;
    m_notifyOnCreation = value;
    Q_EMIT notifyOnCreationChanged();
}

void DeviceNotificationController::componentComplete()
{
    // The QML engine calls this after the initial property values are set, so a notifyOnCreation
    // given in QML is already known here.
    if (!m_notifyOnCreation || !m_registry)
        return;
    const QVector<DeviceObject *> devices = m_registry->deviceObjects();
    for (DeviceObject *device : devices) {
        if (device)
            Q_EMIT addDeviceObjectName(device->name, device->displayName);
    }
}

void DeviceNotificationController::onAddDeviceObject(DeviceObject *deviceObject)
{
    if (!deviceObject)
        return;
    // Inserting replaces an older entry for the same address, so a new device in reused memory
    // gets its own name. The removal will announce the name held at this moment, not a later one.
    m_names.insert(deviceObject, deviceObject->name);
    Q_EMIT addDeviceObjectName(deviceObject->name, deviceObject->displayName);
}

// A creator may announce the removal of an object it already released: only the address is used.
void DeviceNotificationController::onRemoveDeviceObject(DeviceObject *deviceObject)
{
    const auto it = m_names.find(deviceObject);
    if (it == m_names.end()) {
        OCLOG_DEBUG("DeviceNotificationController: removal of a device never seen here: not announced");
        return;
    }
    // The name is copied out first, because erasing the entry invalidates the iterator.
    const QString name = it.value();
    m_names.erase(it);
    Q_EMIT removeDeviceObjectName(name);
}
