/*
 * Decides for each received frame whether to draw it, and keeps the counts behind the frame rate
 * log. A call first updates the smoothed frame interval, then decides from it, logs if the period
 * is over, and counts the frame last. The live tracker count and the always-draw flag are shared
 * by all trackers in the process.
 */
#include "FrameTracker.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QCoreApplication>
#include <QRandomGenerator64>

#include <algorithm>
#include <cmath>

namespace {
int s_liveTrackers = 0;
bool s_alwaysDraw = false;

constexpr qint64 averageWeight = 100;
constexpr qint64 averageBase = 1000;
constexpr quint64 thinningFactor = 30;
constexpr quint64 thinningRange = 1000 - 110;
constexpr qint64 slowPeriodMs = 1000;
}

FrameTracker::FrameTracker(QObject *parent)
    : QObject(parent)
{
    ++s_liveTrackers;
    // The setting is in seconds: the default of 10 becomes 10000 ms.
    m_loggingIntervalMs = qint64(settingValue(QStringLiteral("frameRateLoggingInterval"), 10).toInt()) * 1000;
    s_alwaysDraw = settingValue(QStringLiteral("feedAlwaysDrawFrames"), false).toBool()
                   || QCoreApplication::applicationName() == QLatin1String("Orbicaster");
}

FrameTracker::~FrameTracker()
{
    --s_liveTrackers;
}

void FrameTracker::setFrameDescription(const QString &value)
{
    if (m_frameDescription == value)
        return;
    m_frameDescription = value;
    Q_EMIT frameDescriptionChanged(value);
}

int FrameTracker::liveTrackers()
{
    return s_liveTrackers;
}

bool FrameTracker::alwaysDraw()
{
    return s_alwaysDraw;
}

void FrameTracker::setAlwaysDraw(bool value)
{
    s_alwaysDraw = value;
}

bool FrameTracker::shouldDrawFrame(bool slow)
{
    qint64 interval = 0;
    if (m_frameTimer.isValid())
        interval = m_frameTimer.restart();
    else
        m_frameTimer.start();
    const qint64 elapsed = m_logTimer.isValid() ? m_logTimer.elapsed() : 0;

    // Moving average with a tenth of the weight on the newest interval; adding half the base
    // rounds to the nearest millisecond. The first frame has interval 0, so the starting 1000
    // becomes (900000 + 0 + 500) / 1000 = 900.
    m_averageIntervalMs = ((averageBase - averageWeight) * m_averageIntervalMs + averageWeight * interval + averageBase / 2)
                          / averageBase;

    // Scales a 32-bit random number to 0..889. At an average of 10 ms the limit is 300, so 301 of
    // 890 values draw, about 34 of 100 frames a second. From 30 ms up the limit is at least 900
    // and every frame passes.
    const quint64 r = (quint64(quint32(QRandomGenerator64::global()->generate())) * thinningRange) >> 32;
    bool draw = s_alwaysDraw || r <= thinningFactor * quint64(std::max<qint64>(m_averageIntervalMs, 0));
    // A slow feed overrides both the thinning and the always-draw flag; its first frame is drawn
    // because the timer is not valid yet.
    if (slow)
        draw = !m_lastDrawnTimer.isValid() || m_lastDrawnTimer.elapsed() >= slowPeriodMs;

    // The period grows with the square root of the live trackers, to hold back the log: with 10000
    // ms and four trackers, each one waits for more than 20000 ms.
    if (elapsed == 0 || double(elapsed) > double(m_loggingIntervalMs) * std::sqrt(double(std::max(s_liveTrackers, 1)))) {
        const double seconds = elapsed / 1000.0;
        OCLOG_TRACE("[{}] received fps={}, drawn fps={} avg interval={} skipped frames={} slow={} ",
                    m_frameDescription.toStdString(), m_receivedCount / seconds, m_drawnCount / seconds,
                    m_averageIntervalMs / 1000.0, m_skippedCount, slow);
        m_receivedCount = 0;
        m_drawnCount = 0;
        m_skippedCount = 0;
        m_logTimer.start();
    }

    // Counting comes after the reset, so the frame that triggers a log line belongs to the next
    // period.
    if (draw) {
        ++m_drawnCount;
        m_lastDrawnTimer.start();
    } else {
        ++m_skippedCount;
    }
    ++m_receivedCount;
    return draw;
}
