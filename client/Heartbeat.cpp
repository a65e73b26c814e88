/*
 * Checks that the hub still answers by sending it a timestamped ping at a fixed interval and
 * waiting a limited time for the pong. A repeating timer drives the pings, and each ping starts a
 * fresh one-shot timer for its answer. A pong stops that wait, clears the count of misses and
 * yields the round-trip time; an expired wait counts as a miss unless the hub has said something
 * else recently. Pinging runs once the session has connected and the hub is marked as supporting
 * it.
 */
#include "Heartbeat.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QDateTime>
#include <QTimer>

namespace OCC {

Heartbeat::Heartbeat(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

bool Heartbeat::tracing() const
{
    // Read at each use, so it can be switched on in a running session.
    return settingValue(QStringLiteral("debugHeartbeat"), false).toBool();
}

// The value is a round-trip time in milliseconds, not the moment of the last ping.
void Heartbeat::setLastPing(qlonglong value)
{
    if (m_lastPing == value)
        return;
    m_lastPing = value;
    Q_EMIT lastPingChanged(m_lastPing);
}

void Heartbeat::setTimeoutCount(int value)
{
    if (m_timeoutCount == value)
        return;
    m_timeoutCount = value;
    Q_EMIT timeoutCountChanged(m_timeoutCount);
}

void Heartbeat::setSupported(bool supported)
{
    if (tracing())
        OCLOG_DEBUG("{}: setSupported:{}", metaObject()->className(), supported);
    // There is no early return for an equal value: a repeated true in a running session starts the
    // ping interval afresh.
    m_supported = supported;
    // Before the session first connects the value is only recorded.
    if (!m_armed)
        return;
    if (supported)
        startPinging();
    else
        stopPinging();
}

void Heartbeat::handleConnect()
{
    m_armed = true;
    // A message from the previous session must not excuse a late pong in this one.
    m_lastOtherMessage.invalidate();
    if (m_supported)
        startPinging();
}

void Heartbeat::handleDisconnect()
{
    m_armed = true;
    m_lastOtherMessage.invalidate();
    stopPinging();
}

void Heartbeat::startPinging()
{
    // Ends an earlier timer first, so a second call cannot leave two running. The first ping
    // follows one full interval later.
    stopPinging();
    OCLOG_DEBUG("{}: starting ping timer", metaObject()->className());
    m_pingTimer = new QTimer(this);
    connect(m_pingTimer, &QTimer::timeout, this, &Heartbeat::sendPing);
    m_pingTimer->start(pingIntervalMs);
}

void Heartbeat::stopPinging()
{
    stopPongTimer();
    if (!m_pingTimer)
        return;
    OCLOG_DEBUG("{}: stopping ping timer", metaObject()->className());
    m_pingTimer->stop();
    m_pingTimer->deleteLater();
    m_pingTimer = nullptr;
}

void Heartbeat::stopPongTimer()
{
    if (!m_pongTimer)
        return;
    if (tracing())
        OCLOG_DEBUG("{}: stopping timeout", metaObject()->className());
    m_pongTimer->stop();
    // This can run inside the timer's own timeout signal, when a listener of pingDidTimeout ends
    // the session, so deletion waits for the event loop.
    m_pongTimer->deleteLater();
    m_pongTimer = nullptr;
}

void Heartbeat::sendPing()
{
    if (tracing())
        OCLOG_DEBUG("{}: sending ping", metaObject()->className());
    m_pingSent.start();
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("heartbeatPing")},
                                    {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}});
    // Each ping replaces the wait of the one before, so pongTimeoutMs has to be shorter than
    // pingIntervalMs for a timeout to fire.
    stopPongTimer();
    if (tracing())
        OCLOG_DEBUG("{}: starting timeout", metaObject()->className());
    m_pongTimer = new QTimer(this);
    m_pongTimer->setSingleShot(true);
    connect(m_pongTimer, &QTimer::timeout, this, &Heartbeat::onPingTimeout);
    m_pongTimer->start(pongTimeoutMs);
}

void Heartbeat::onPingTimeout()
{
    // The validity test comes first because elapsed time means nothing until a message has started
    // the clock. An excused ping leaves the count as it is, and the next ping begins a new wait.
    if (m_lastOtherMessage.isValid() && m_lastOtherMessage.elapsed() < lateAnswerWindowMs) {
        if (tracing())
            OCLOG_DEBUG("{}: pong late; the hub's last message came {} ms ago", metaObject()->className(),
                        m_lastOtherMessage.elapsed());
        return;
    }
    if (tracing())
        OCLOG_DEBUG("{}: ping did timeout", metaObject()->className());
    // Counts misses since the last pong: two misses give 1 and 2, then a pong brings back 0.
    setTimeoutCount(m_timeoutCount + 1);
    Q_EMIT pingDidTimeout();
}

void Heartbeat::handleMessage(QVariantMap msg)
{
    const QString request = msg.value(QStringLiteral("request")).toString();
    // Every message of the session reaches here; our own notice of a file we send is no word of
    // the hub.
    if (request != QLatin1String("heartbeatPong") && request != QLatin1String("sendingFile"))
        m_lastOtherMessage.start();
    if (request == QLatin1String("heartbeatPong")) {
        setTimeoutCount(0);
        // Relies on the hub returning the ping's own time, so both readings come from this
        // machine's clock: sent at 1000 and answered at 1045 gives 45.
        setLastPing(QDateTime::currentMSecsSinceEpoch() - msg.value(QStringLiteral("time")).toLongLong());
        if (tracing())
            OCLOG_DEBUG("{}: received pong: {}", metaObject()->className(), m_lastPing);
        stopPongTimer();
    } else if (request == QLatin1String("receivingFile") || request == QLatin1String("sendingFile")) {
        // A file hogs the channel: the pong may lag behind it without the hub being gone.
        if (tracing())
            OCLOG_DEBUG("{}: got {}", metaObject()->className(), request);
        // Ends the current wait alone; pings go on, and the next one is timed again.
        stopPongTimer();
    }
}

}
