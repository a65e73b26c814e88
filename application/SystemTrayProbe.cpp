#include "SystemTrayProbe.h"

#include "ApplicationLogging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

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
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
