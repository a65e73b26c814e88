/*
 * Finds out on a short-lived thread whether the session bus offers a tray with a host to draw
 * icons. The thread stores its answer in a shared atomic, and its finished signal brings the
 * answer back to the probe, where setAvailable announces a change.
 */
#include "SystemTrayProbe.h"

#include "ApplicationLogging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QThread>

#include <atomic>
#include <memory>

SystemTrayProbe::SystemTrayProbe(QObject *parent)
    : QObject(parent)
{
    // Shared between the thread and the handler below, so it stays valid for the thread even when
    // the probe is deleted first.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    QThread *probe = QThread::create([answer] { answer->store(statusNotifierAvailable()); });
    probe->setObjectName(QStringLiteral("SystemTrayProbe"));
    // The thread is its own: a probe object that goes first only loses the answer.
    connect(probe, &QThread::finished, probe, &QObject::deleteLater);
    connect(probe, &QThread::finished, this, [this, answer] {
        const bool available = answer->load();
        if (!available)
            OCLOG_INFO("No system tray in this session: the tray icon and its notifications are off");
        setAvailable(available);
    });
    // Started last, so that both connections exist before the thread can finish.
    probe->start();
}

void SystemTrayProbe::setAvailable(bool available)
{
    // The value starts as false, so a negative answer emits no signal.
    if (m_available == available)
        return;
    m_available = available;
    Q_EMIT availableChanged(m_available);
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
