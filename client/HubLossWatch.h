#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Decides when the hub of a session is gone. The session feeds it what it sees; it says whether
// the session waits for its hub now (connectionLost) and when the wait is over (hubLost).
//
// The rule:
// - Standing signs that the hub is there: ICE reaches it on the session's peer connection, or it
//   asked for its password over a route that is up and waits for the user. While one holds,
//   nothing is lost.
// - Momentary signs of the hub: anything that comes from it (a message on either route or the
//   data channel, an answer to an offer even when this side refuses it, a pong, a file's chunks,
//   media or other transport traffic).
// - Signs of loss: a request of the session that went unanswered (the password, the features, a
//   ping, a peer connection that did not come up), a route that was up and went down, and ICE
//   losing the hub: at once when a lost pong or a route that is down agrees, otherwise only when
//   ICE is not back after iceGraceMs, as ICE may miss a few checks and recover.
// - A sign of loss while no standing sign holds starts the wait; each momentary sign starts it
//   over; a standing sign ends it. Nothing else does: a peer connection whose signalling settled
//   shows nothing of the hub, nor does a request on its way.
// - The hub is lost when a whole patienceMs passed in the wait without a sign of it.
//
// A wait of the session's own making is not the hub's silence: every pause after which the
// session asks the hub again (a new offer after a refused answer, a new peer connection after one
// closed) is at most longestOwnPauseMs, so that the hub's answer to what follows the pause comes
// within the patience (checked at compile time with the constants of the components).
//
// Time is read from a clock given at construction (a monotonic one by default); the watch's own
// timer only wakes it when something falls due, so a test can move the clock and call poll().
class HubLossWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connectionLost READ connectionLost NOTIFY connectionLostChanged)

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    // As long as the session's own retries need to have their go: lost pongs restart the chain
    // after the fifth ping (5 x 2500 ms), and the restarted chain has one full round (password
    // reply 2000 ms, peer connection 4000 ms, features 2000 ms).
    static constexpr int patienceMs = 20500;
    // ICE that lost the hub by itself has as long as a new peer connection would to come back.
    static constexpr int iceGraceMs = 4000;
    // The longest the session waits by itself before it asks the hub again (1 s doubled three
    // times), and the longest it gives the hub to answer one of its requests (a peer
    // connection's first exchange; a password reply is quicker). After a pause of its own, the
    // hub has that long to answer and as long again, as a loaded machine (this one or the hub)
    // may take: an offer made, carried and answered took five seconds on two busy cores.
    static constexpr int longestOwnPauseMs = 8000;
    static constexpr int longestAnswerMs = 4000;
    static_assert(longestOwnPauseMs + 2 * longestAnswerMs <= patienceMs,
                  "a pause of the session's own and the answer after it fit in the wait for a lost hub");

    explicit HubLossWatch(QObject *parent = nullptr, Clock clock = Clock());

    // The session waits for its hub: no standing sign of it, and a sign of loss since.
    bool connectionLost() const { return m_lost; }
    // Since the wait began; 0 outside one.
    qint64 lostForMs() const;
    // Since the last momentary sign of the hub in this session (noteHubSign), whether or not the
    // session waited for it then; -1 before the first.
    qint64 msSinceHubSign() const;

    // A session starts, with nothing seen of its hub yet; end() forgets it all, and the watch
    // takes no input until the next begin().
    void begin();
    void end();

    void setRouteUp(bool up);
    void setIceConnected(bool connected);
    // A pong went missing; cleared by the next pong, or when the hub stops taking pings.
    void setHeartbeatLost(bool lost);
    // The hub asked for its password and waits for the user; cleared when a password goes out.
    void setAwaitingUser(bool awaiting);
    void noteLoss(const char *sign);
    void noteHubSign(const char *sign);

    // Looks at the clock and acts on what fell due. Called by the watch's own timer.
    void poll();

Q_SIGNALS:
    void connectionLostChanged(bool value);
    // A whole patienceMs passed without a sign of the hub. The watch has ended itself (as end()).
    void hubLost();

private:
    bool hubInSight() const;
    void iceLost();
    void settle();
    void setLost(bool lost);
    void schedule();

    Clock m_clock;
    QTimer m_wake;
    bool m_watching = false;
    bool m_routeUp = false;
    bool m_routeWasUp = false;
    bool m_iceConnected = false;
    bool m_heartbeatLost = false;
    bool m_awaitingUser = false;
    bool m_lost = false;
    // Clock readings; -1 when not running.
    qint64 m_lostSince = -1;
    qint64 m_deadline = -1;
    qint64 m_iceGraceEnd = -1;
    qint64 m_lastSign = -1;
};
