/*
 * Keeps the wait for a silent hub as a few clock readings and flags. The setters record what the
 * session sees, noteLoss() opens a deadline, noteHubSign() moves it on, settle() clears it once
 * hubInSight() holds, and poll() ends the watch when it passes. One single-shot timer serves both
 * the deadline and the ICE grace, so a change to either must be followed by schedule(), or by a
 * stop as in end().
 */
#include "HubLossWatch.h"

#include "ApplicationLogging.h"
#include "Heartbeat.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "SupportedFeatures.h"
#include "TLPeerConnection.h"

#include <QElapsedTimer>

#include <algorithm>

// The wait is made of the session's own retry limits; the pauses the session makes by itself
// leave room for the answer after them.
static_assert(HubLossWatch::patienceMs
                  == (OrbicasterClientManager::heartbeatRestartThreshold + 1) * OCC::Heartbeat::pingIntervalMs
                         + OCC::PasswordValidation::replyTimeoutMs + OCC::PeerConnection::initialConnectionTimeoutMs
                         + OCC::SupportedFeatures::replyTimeoutMs,
              "the wait for a lost hub follows the session's own retry limits");
static_assert(HubLossWatch::iceGraceMs == OCC::PeerConnection::initialConnectionTimeoutMs,
              "ICE has as long to come back as a new peer connection has to come up");
static_assert(HubLossWatch::longestAnswerMs >= OCC::PeerConnection::initialConnectionTimeoutMs
                  && HubLossWatch::longestAnswerMs >= OCC::PasswordValidation::replyTimeoutMs,
              "the answer after a pause is given as long as the session gives its requests");
// The hub's messages around an attempt given its longest (the answer to its offer, made at its
// start; the answer to the password asked once it ran out) are no further apart than that.
static_assert(OCC::PeerConnection::initialConnectionTimeoutMostMs + OCC::PasswordValidation::replyTimeoutMs
                  <= HubLossWatch::patienceMs,
              "a peer connection given its longest time to come up does not outlast the wait for a lost hub");
// With a pause of 8000 ms, 12500 ms of the patience are left for the answer to the new offer.
static_assert(TLPeerConnection::refusedAnswerRetryMostMs <= HubLossWatch::longestOwnPauseMs,
              "a new offer after refused answers comes soon enough for its answer to keep the hub");
static_assert(OrbicasterClientManager::peerRestartMostMs <= HubLossWatch::longestOwnPauseMs,
              "a new peer connection after closed ones comes soon enough for its answers to keep the hub");

HubLossWatch::HubLossWatch(QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        QElapsedTimer monotonic;
        monotonic.start();
        // The lambda keeps its own copy of the started timer, so readings count up from
        // construction and are not negative; that leaves -1 free to mean "not running".
        m_clock = [monotonic] { return monotonic.elapsed(); };
    }
    m_wake.setSingleShot(true);
    // A coarse timer may be off by 5 %, which is about a second over the full patience.
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &HubLossWatch::poll);
}

// Counts from the first sign of loss, as noteHubSign() moves the deadline but not m_lostSince.
// Lost at 1000 with a sign at 15000, a call at 20000 gives 19000, while the deadline stands at
// 35500.
qint64 HubLossWatch::lostForMs() const
{
    return m_lostSince < 0 ? 0 : m_clock() - m_lostSince;
}

qint64 HubLossWatch::msSinceHubSign() const
{
    return m_lastSign < 0 ? -1 : m_clock() - m_lastSign;
}

void HubLossWatch::begin()
{
    // Nothing of an earlier session may carry over. If that one was still waiting,
    // connectionLostChanged(false) goes out here, before the new watch takes input.
    end();
    m_watching = true;
}

void HubLossWatch::end()
{
    m_watching = false;
    m_routeUp = false;
    m_routeWasUp = false;
    m_iceConnected = false;
    m_heartbeatLost = false;
    m_awaitingUser = false;
    m_lostSince = -1;
    m_deadline = -1;
    m_iceGraceEnd = -1;
    m_lastSign = -1;
    m_wake.stop();
    // Last, so that a slot on connectionLostChanged finds the watch already reset.
    setLost(false);
}

void HubLossWatch::setRouteUp(bool up)
{
    if (!m_watching)
        return;
    m_routeUp = up;
    if (up) {
        m_routeWasUp = true;
        settle();
    } else if (m_routeWasUp) {
        // One still being opened for the first time has not lost anything yet.
        noteLoss("the route to the hub went down");
    }
}

void HubLossWatch::setIceConnected(bool connected)
{
    if (!m_watching || m_iceConnected == connected)
        return;
    m_iceConnected = connected;
    if (connected) {
        // The grace is dropped before schedule(). settle() returns early when no wait is open, so
        // without the call after it the timer would stay armed for the old grace.
        m_iceGraceEnd = -1;
        settle();
        schedule();
    } else {
        iceLost();
    }
}

void HubLossWatch::iceLost()
{
    // A hub that waits for the user's password is there without ICE.
    if (hubInSight())
        return;
    // A second witness makes the grace pointless: the wait opens now instead of iceGraceMs later.
    if (m_heartbeatLost || !m_routeUp) {
        noteLoss("ICE lost the hub");
        return;
    }
    if (m_iceGraceEnd < 0) {
        // The patience begins only after the grace. ICE lost at 10000 gives a grace until 14000
        // and, if no wait was open by then, a deadline of 34500; until a wait opens,
        // connectionLost stays false.
        m_iceGraceEnd = m_clock() + iceGraceMs;
        schedule();
    }
}

// Only records the flag for the next iceLost(). It opens no wait and does not shorten a grace that
// is already running; a wait needs noteLoss().
void HubLossWatch::setHeartbeatLost(bool lost)
{
    if (m_watching)
        m_heartbeatLost = lost;
}

void HubLossWatch::setAwaitingUser(bool awaiting)
{
    if (!m_watching)
        return;
    m_awaitingUser = awaiting;
    // Can only end a wait. Clearing the flag while ICE is down opens none; that takes the next
    // noteLoss().
    settle();
}

bool HubLossWatch::hubInSight() const
{
    return m_iceConnected || (m_awaitingUser && m_routeUp);
}

void HubLossWatch::noteLoss(const char *sign)
{
    if (!m_watching)
        return;
    if (hubInSight()) {
        OCLOG_DEBUG("{}: {}, but the hub is still in sight", metaObject()->className(), sign);
        return;
    }
    // Further signs of loss keep the first deadline. If each one moved it, retries that go on
    // failing would put off hubLost() for good.
    if (m_deadline < 0) {
        OCLOG_INFO("{}: {}; the hub has {} ms to come back", metaObject()->className(), sign, patienceMs);
        m_lostSince = m_clock();
        m_deadline = m_lostSince + patienceMs;
        schedule();
    }
    setLost(true);
}

void HubLossWatch::noteHubSign(const char *sign)
{
    if (!m_watching)
        return;
    m_lastSign = m_clock();
    if (m_deadline < 0)
        return;
    OCLOG_DEBUG("{}: {}; the wait for the hub starts over", metaObject()->className(), sign);
    m_deadline = m_clock() + patienceMs;
    schedule();
}

void HubLossWatch::settle()
{
    if (m_deadline < 0 || !hubInSight())
        return;
    // Logged before the reset, since lostForMs() reads m_lostSince.
    OCLOG_INFO("{}: the hub is back after {} ms", metaObject()->className(), lostForMs());
    m_lostSince = -1;
    m_deadline = -1;
    schedule();
    setLost(false);
}

void HubLossWatch::poll()
{
    if (!m_watching)
        return;
    const qint64 now = m_clock();
    // The grace comes first: a wait it opens gets its whole patience from now, while one already
    // open keeps its deadline and may still run out below.
    if (m_iceGraceEnd >= 0 && now >= m_iceGraceEnd) {
        m_iceGraceEnd = -1;
        if (!m_iceConnected)
            noteLoss("the peer connection stayed down");
    }
    if (m_deadline >= 0 && now >= m_deadline) {
        OCLOG_WARN("{}: nothing came from the hub for {} ms", metaObject()->className(), patienceMs);
        // The watch is reset before the signal, so a slot on hubLost() may call begin() without
        // having its new session wiped. Listeners see connectionLost turn false before hubLost()
        // arrives.
        end();
        Q_EMIT hubLost();
        return;
    }
    schedule();
}

void HubLossWatch::schedule()
{
    qint64 due = -1;
    // Both may run at once, when a request fails during the grace. With the grace ending at 14000
    // and the deadline at 33000, a call at 12500 sets the timer to 1500 ms.
    for (const qint64 at : {m_deadline, m_iceGraceEnd}) {
        if (at >= 0 && (due < 0 || at < due))
            due = at;
    }
    if (due < 0) {
        m_wake.stop();
        return;
    }
    // Something already overdue gives 0, which wakes poll() on the next pass of the event loop.
    m_wake.start(int(std::max<qint64>(0, due - m_clock())));
}

void HubLossWatch::setLost(bool lost)
{
    if (m_lost == lost)
        return;
    m_lost = lost;
    Q_EMIT connectionLostChanged(m_lost);
}
