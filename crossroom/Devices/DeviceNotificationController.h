#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

class DeviceHandler;
class DeviceObject;

// Lets QML follow the device registry by names: every device added or removed is announced with
// its name (and, when added, its display name). With notifyOnCreation, the devices registered
// before the component was complete are announced once it is.
class DeviceNotificationController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool notifyOnCreation READ notifyOnCreation WRITE setNotifyOnCreation NOTIFY notifyOnCreationChanged)

public:
    // Follows the program's registry.
    explicit DeviceNotificationController(QObject *parent = nullptr);
    DeviceNotificationController(DeviceHandler *registry, QObject *parent = nullptr);

    bool notifyOnCreation() const { return m_notifyOnCreation; }
    void setNotifyOnCreation(bool value);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void notifyOnCreationChanged();
    void addDeviceObjectName(QString deviceName, QString displayName);
    void removeDeviceObjectName(QString deviceName);

public Q_SLOTS:
    void onAddDeviceObject(DeviceObject *deviceObject);
    void onRemoveDeviceObject(DeviceObject *deviceObject);

private:
    QPointer<DeviceHandler> m_registry;
    bool m_notifyOnCreation = false;
    // The names of the devices seen alive, by address: a removal may name an object that is gone.
    QHash<const DeviceObject *, QString> m_names;
};
