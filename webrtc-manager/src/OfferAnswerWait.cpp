/*
 * Keeps a send count and one single-shot timer in step: begin(), a granted sendAgain() and the
 * first run-out restart the wait, while end() and the final run-out zero the count.
 */
#include "OfferAnswerWait.h"

OfferAnswerWait::OfferAnswerWait(int waitMs, int sendsMost, QObject *parent)
    : QObject(parent)
    , m_sendsMost(qMax(1, sendsMost))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(waitMs);
    // A coarse timer may end 5 % early: every copy has its whole wait.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OfferAnswerWait::runOut);
}

void OfferAnswerWait::begin()
{
    m_sends = 1;
    m_timer.start();
}

bool OfferAnswerWait::sendAgain()
{
    if (!isWaiting() || m_sends >= m_sendsMost)
        return false;
    ++m_sends;
    m_timer.start();
    return true;
}

void OfferAnswerWait::end()
{
    m_timer.stop();
    m_sends = 0;
}

void OfferAnswerWait::runOut()
{
    if (m_sends == 1 && m_sendsMost > 1) {
        ++m_sends;
        m_timer.start();
        // Emitted last, so a slot that calls end() or begin() has the final word.
        Q_EMIT copyDue();
        return;
    }
    m_sends = 0;
    Q_EMIT overdue();
}
