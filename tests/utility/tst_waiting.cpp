// The waits of the window and process tests (tests/support/Waiting.h) end on the wall clock: a
// look that takes long (a tool, a screen grab on a loaded machine) does not stretch the wait, and
// no wait runs past what the test function or the whole test has left before QtTest's watchdog or
// CTest would end the test without a word.

#include "Waiting.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

class tst_Waiting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("QTEST_FUNCTION_TIMEOUT");
        qunsetenv("ORBICASTER_TEST_TIMEOUT_MS");
    }

    void endsOnTheWallClock_data()
    {
        QTest::addColumn<QByteArray>("limitVariable");
        // Milliseconds the test function or the test has left once the wait begins; -1: all it wants.
        QTest::addColumn<int>("leftMs");
        QTest::addColumn<bool>("cut");
        QTest::newRow("its own deadline") << QByteArray() << -1 << false;
        QTest::newRow("the test function's time") << QByteArrayLiteral("QTEST_FUNCTION_TIMEOUT") << 800 << true;
        QTest::newRow("the test's time") << QByteArrayLiteral("ORBICASTER_TEST_TIMEOUT_MS") << 800 << true;
    }

    // Every look takes 300 ms and never sees its event: the wait of 1.5 s (or less, when the test
    // has less left) ends about then. QTRY_VERIFY_WITH_TIMEOUT would look 30 times, and 60 more
    // before failing: half a minute.
    void endsOnTheWallClock()
    {
        QFETCH(QByteArray, limitVariable);
        QFETCH(int, leftMs);
        QFETCH(bool, cut);
        if (!limitVariable.isEmpty()) {
            const qint64 spent = limitVariable == "QTEST_FUNCTION_TIMEOUT" ? Waiting::functionElapsedMs()
                                                                           : Waiting::processClock.elapsed();
            qputenv(limitVariable.constData(), QByteArray::number(spent + Waiting::endingReserveMs + leftMs));
        }
        const int timeoutMs = 1500;
        int looks = 0;
        QElapsedTimer clock;
        clock.start();
        const Waiting::Outcome outcome = Waiting::until(
            [&] {
                ++looks;
                QThread::msleep(300);
                return false;
            },
            timeoutMs);
        const qint64 waited = clock.elapsed();
        QVERIFY(!outcome.held);
        QCOMPARE(outcome.cut, cut);
        const int deadline = cut ? leftMs : timeoutMs;
        QVERIFY2(waited >= deadline - 400 && waited < deadline + 5000,
                 qPrintable(QStringLiteral("%1 ms, %2 looks").arg(waited).arg(looks)));
        QVERIFY(looks <= deadline / 300 + 2);
        const QByteArray said = Waiting::failure("event()", outcome, timeoutMs, QByteArrayLiteral("what was seen"),
                                                 __FILE__, __LINE__);
        QVERIFY2(said.startsWith("waited ") && said.contains("in vain for: event()") && said.endsWith("what was seen"),
                 said.constData());
        QCOMPARE(said.contains("cut short"), cut);
    }

    // An event that comes is taken at the next look, and nothing is waited for after it.
    void takesTheEventWhenItComes()
    {
        QElapsedTimer clock;
        clock.start();
        const Waiting::Outcome outcome = Waiting::until([&] { return clock.elapsed() >= 500; }, 60000);
        QVERIFY(outcome.held);
        QVERIFY(!outcome.cut);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_Waiting)

#include "tst_waiting.moc"
