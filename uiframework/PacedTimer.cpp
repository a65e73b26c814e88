#include "PacedTimer.h"

#include <algorithm>

PacedTimer::PacedTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PacedTimer::onTimeout);
}

void PacedTimer::setInterval(int interval)
{
    interval = std::max(interval, 1);
    if (m_interval == interval)
        return;
    m_interval = interval;
    // The tick that is due keeps its distance from the last one, at the new interval.
    if (m_running)
        armForRest();
    Q_EMIT intervalChanged(m_interval);
}

void PacedTimer::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    if (m_running) {
        ++m_starts;
        m_since.start();
        armForRest();
    } else {
        m_timer.stop();
    }
    Q_EMIT runningChanged(m_running);
}

// Whole milliseconds, rounded up: a timer never fires before its time, so the tick cannot
// come short of the interval.
void PacedTimer::armForRest()
{
    const qint64 restNs = qint64(m_interval) * 1000000 - m_since.nsecsElapsed();
    m_timer.start(int(std::max<qint64>(0, (restNs + 999999) / 1000000)));
}

void PacedTimer::onTimeout()
{
    if (!m_running)
        return;
    if (m_since.nsecsElapsed() < qint64(m_interval) * 1000000) {
        armForRest();
        return;
    }
    const quint64 starts = m_starts;
    Q_EMIT triggered();
    // A handler may have stopped the timer, or stopped and started it again.
    if (!m_running || m_starts != starts)
        return;
    m_since.restart();
    armForRest();
}
