#pragma once

#include <QObject>
#include <QTimer>

// The wait of an offer of ours for its answer. Each time the offer goes, the first time or as a
// copy sent again for whatever reason, the wait starts anew: the offer is given up only after a
// whole waitMs in which no answer came since its last copy went, so an answer to a copy always
// has the whole wait to come back.
//
// Run out with the offer sent once, it goes once more by itself (copyDue): it may have been lost
// on the way. Run out after a copy, it is over (overdue). Copies asked for from outside (sendAgain:
// the owner or the other side asked for an offer while this one was out) go too, but the offer
// goes sendsMost times at most, so that however often it is asked for, an offer never waits
// longer than sendsMost whole waits.
class OfferAnswerWait : public QObject
{
    Q_OBJECT

public:
    OfferAnswerWait(int waitMs, int sendsMost, QObject *parent = nullptr);

    // The offer went for the first time: the wait begins (anew, for a new offer).
    void begin();
    // Someone asks for the waiting offer to go again: true when it may (the caller sends the copy,
    // and the wait starts anew from now); false when no offer waits or it went sendsMost times.
    bool sendAgain();
    // Its answer came (taken or refused), it was given up, or the connection ends.
    void end();

    bool isWaiting() const { return m_timer.isActive(); }
    // How often the waiting offer went, the first time included; 0 when none waits.
    int sends() const { return m_sends; }
    int waitMs() const { return m_timer.interval(); }

Q_SIGNALS:
    // A whole wait passed with the offer sent once: the caller sends it again now; the wait has
    // started anew.
    void copyDue();
    // A whole wait passed with no answer since the offer's last copy: the caller gives it up. The
    // wait is over.
    void overdue();

private:
    void runOut();

    QTimer m_timer;
    const int m_sendsMost;
    int m_sends = 0;
};
