#pragma once

#include "DeviceObject.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QVector>

// The process-wide registry of the feeds that can be shown now. Creators announce and withdraw
// their device objects; feed items and notifications follow the signals. The registry does not
// own the objects and keeps only guarded pointers: a device that was deleted, or whose stream is
// gone, is never handed out, even when its creator forgot to remove it.
class DeviceHandler : public QObject
{
    Q_OBJECT
public:
    // The program uses Shared(); tests make registries of their own.
    explicit DeviceHandler(QObject *parent = nullptr);
    static DeviceHandler *Shared();

    // The live, available devices in order of addition (duplicates kept).
    QVector<DeviceObject *> deviceObjects() const;
    // The first live, available device with this name, or null.
    DeviceObject *deviceObjectForIdentifier(const QString &name) const;

Q_SIGNALS:
    void onAddDeviceObject(DeviceObject *deviceObject);
    void onRemoveDeviceObject(DeviceObject *deviceObject);
    void onUpdateDeviceObject(DeviceObject *deviceObject);
    void sendPeerMessage(QVariantMap msg, QString identifier);

public Q_SLOTS:
    void addDeviceObject(DeviceObject *deviceObject);
    // Removes every entry of the object; the removal is announced also for an unknown object.
    void removeDeviceObject(DeviceObject *deviceObject);
    void updateDeviceObject(DeviceObject *deviceObject);
    void lostDeviceStream(DeviceObject *deviceObject);
    void handlePeerMessage(QVariantMap msg, QString identifier);

private:
    // Guards the list only: listeners are called with it released, so they may call back in.
    mutable QMutex m_mutex;
    QVector<QPointer<DeviceObject>> m_devices;
};
