// The wait of an offer for its answer, on short waits: each copy gives the answer a whole wait,
// the wait sends one copy by itself, and an offer goes a bounded number of times.

#include "OfferAnswerWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int waitMs = 300;
constexpr int sendsMost = 3;
// Generous: a loaded machine may deliver a timer late, never early.
constexpr int lateMs = 5000;

}

class TestOfferAnswerWait : public QObject
{
    Q_OBJECT

    void copyGetsAWholeWait(bool afterTheOwnCopy, bool *shown)
    {
        OfferAnswerWait wait(waitMs, sendsMost);
        QSignalSpy copies(&wait, &OfferAnswerWait::copyDue);
        QSignalSpy overdue(&wait, &OfferAnswerWait::overdue);
        QElapsedTimer clock;
        qint64 overdueAt = -1;
        connect(&wait, &OfferAnswerWait::overdue, this, [&] { overdueAt = clock.elapsed(); });
        wait.begin();
        if (afterTheOwnCopy)
            QTRY_COMPARE_WITH_TIMEOUT(copies.count(), 1, waitMs + lateMs);
        QTest::qWait(waitMs * 3 / 4);
        if (overdue.count() > 0 || copies.count() != (afterTheOwnCopy ? 1 : 0)) {
            *shown = false;
            return;
        }
        clock.start();
        QVERIFY(wait.sendAgain());
        QCOMPARE(wait.sends(), afterTheOwnCopy ? 3 : 2);
        // Either way the copy asked for is the last the wait sends: given up a whole wait after it.
        QTRY_COMPARE_WITH_TIMEOUT(overdue.count(), 1, waitMs + lateMs);
        QCOMPARE(copies.count(), afterTheOwnCopy ? 1 : 0);
        QVERIFY2(overdueAt >= waitMs, qPrintable(QString::number(overdueAt)));
        if (afterTheOwnCopy)
            QVERIFY(!wait.sendAgain());
    }

private Q_SLOTS:
    // Nobody asks for the offer again: one copy after a whole wait, given up a whole wait later.
    void unansweredOfferGoesTwiceThenIsOverdue()
    {
        OfferAnswerWait wait(waitMs, sendsMost);
        QSignalSpy copies(&wait, &OfferAnswerWait::copyDue);
        QSignalSpy overdue(&wait, &OfferAnswerWait::overdue);
        QElapsedTimer clock;
        qint64 copyAt = -1;
        qint64 overdueAt = -1;
        connect(&wait, &OfferAnswerWait::copyDue, this, [&] { copyAt = clock.elapsed(); });
        connect(&wait, &OfferAnswerWait::overdue, this, [&] { overdueAt = clock.elapsed(); });
        clock.start();
        wait.begin();
        QCOMPARE(wait.sends(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(overdue.count(), 1, 2 * waitMs + lateMs);
        QCOMPARE(copies.count(), 1);
        QVERIFY2(copyAt >= waitMs, qPrintable(QString::number(copyAt)));
        QVERIFY2(overdueAt - copyAt >= waitMs, qPrintable(QStringLiteral("%1 %2").arg(copyAt).arg(overdueAt)));
        QVERIFY(!wait.isWaiting());
        QCOMPARE(wait.sends(), 0);
        QVERIFY(!wait.sendAgain());
    }

    // A copy asked for from outside, at any point of the wait, gives its answer a whole wait;
    // past the bound no copy goes, and the wait is not drawn out.
    void everyCopyGivesItsAnswerAWholeWait_data()
    {
        QTest::addColumn<bool>("afterTheOwnCopy");
        QTest::newRow("before the wait's own copy") << false;
        QTest::newRow("late in the wait after its own copy") << true;
    }

    void everyCopyGivesItsAnswerAWholeWait()
    {
        QFETCH(bool, afterTheOwnCopy);
        // The copy is asked for three quarters into a wait: a machine that holds the test back
        // past the rest of it shows nothing, and the case is made again.
        for (int attempt = 1;; ++attempt) {
            bool shown = true;
            copyGetsAWholeWait(afterTheOwnCopy, &shown);
            if (QTest::currentTestFailed() || shown)
                return;
            QVERIFY2(attempt < 3, "the machine held the test back past a whole wait three times");
            qWarning("attempt %d: the machine held the test back past a whole wait; once more", attempt);
        }
    }

    // However often a copy is asked for, the offer goes sendsMost times and is given up at most
    // sendsMost waits after it first went.
    void copiesAreBounded()
    {
        OfferAnswerWait wait(waitMs, sendsMost);
        QSignalSpy overdue(&wait, &OfferAnswerWait::overdue);
        QElapsedTimer clock;
        clock.start();
        wait.begin();
        int sent = 1;
        while (overdue.isEmpty() && clock.elapsed() < sendsMost * waitMs + lateMs) {
            if (wait.sendAgain())
                ++sent;
            QTest::qWait(waitMs / 10);
        }
        QCOMPARE(overdue.count(), 1);
        QCOMPARE(sent, sendsMost);
    }

    // An answer ends the wait: nothing more is sent or given up.
    void answerEndsTheWait()
    {
        OfferAnswerWait wait(waitMs, sendsMost);
        QSignalSpy copies(&wait, &OfferAnswerWait::copyDue);
        QSignalSpy overdue(&wait, &OfferAnswerWait::overdue);
        wait.begin();
        QVERIFY(wait.isWaiting());
        wait.end();
        QVERIFY(!wait.isWaiting());
        QVERIFY(!wait.sendAgain());
        QTest::qWait(3 * waitMs);
        QCOMPARE(copies.count(), 0);
        QCOMPARE(overdue.count(), 0);
        // A new offer waits anew.
        wait.begin();
        QCOMPARE(wait.sends(), 1);
        QVERIFY(wait.isWaiting());
    }
};

QTEST_GUILESS_MAIN(TestOfferAnswerWait)
#include "tst_offeranswerwait.moc"
