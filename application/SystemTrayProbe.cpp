#include "SystemTrayProbe.h"

#include "ApplicationLogging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

SystemTrayProbe::SystemTrayProbe(QObject *parent)
    : QObject(parent)
    , m_available(statusNotifierAvailable())
{
    if (!m_available)
        OCLOG_INFO("No system tray in this session: the tray icon and its notifications are off");
}

bool SystemTrayProbe::statusNotifierAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher).value())
        return false;
    // A watcher without a host (the panel that draws the icons) shows nothing either.
    QDBusInterface watcherInterface(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return watcherInterface.property("IsStatusNotifierHostRegistered").toBool();
}
