#include "TimeoutManager.h"

#include "ApplicationLogging.h"

#include <QQmlEngine>

TimeoutManager *TimeoutManager::instance()
{
    static TimeoutManager *manager = [] {
        auto *created = new TimeoutManager;
        // Without a parent QML would take an object it receives into its own ownership and
        // could collect the process-wide manager.
        QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
        return created;
    }();
    return manager;
}

TimeoutManager::TimeoutManager() = default;

void TimeoutManager::addBlocker(const QString &name)
{
    m_timeoutAllowed = false;
    OCLOG_DEBUG("{}", QStringLiteral("Timeout Manager: timeout is blocked by ") + name);
    m_blockers.insert(name);
}

void TimeoutManager::removeBlocker(const QString &name)
{
    // Logged on every removal, even while other blockers still hold the timeout back.
    OCLOG_DEBUG("{}", "Timeout Manager: timeout is not blocked");
    m_blockers.remove(name);
    if (m_blockers.isEmpty())
        m_timeoutAllowed = true;
}

bool TimeoutManager::timeoutAllowed() const
{
    return m_timeoutAllowed;
}
