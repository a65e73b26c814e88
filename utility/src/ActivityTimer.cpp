#include "ActivityTimer.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

namespace {

// One trace line per this many polls keeps a once-a-second poll from flooding the log.
constexpr int pollsPerTrace = 10;

}

ActivityTimer::ActivityTimer(QObject *parent)
    : QObject(parent)
{
    m_lastActivity.start();
    m_started.start();
}

bool ActivityTimer::active() const
{
    return m_active;
}

void ActivityTimer::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_lastActivity.restart();
    Q_EMIT activeChanged();
}

void ActivityTimer::pollActivityTime()
{
    // Read on every poll so that a changed threshold applies without a restart.
    const qint64 thresholdSeconds = settingValue(QStringLiteral("inactivityThreshold"), QStringLiteral("600")).toInt();
    if (m_active && m_lastActivity.elapsed() > thresholdSeconds * 1000)
        setActive(false);

    if (m_pollCount % pollsPerTrace == 0) {
        OCLOG_TRACE("Active: active={} time={}  lastActivity={}", m_active, m_started.elapsed() / 1000,
                    m_lastActivity.elapsed() / 1000);
    }
    ++m_pollCount;
    Q_EMIT activityCheck();
}
