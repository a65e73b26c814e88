// The paced timer's promise: two ticks never closer together than the interval, counted from the
// end of the tick before, whether the event loop was held up between ticks (for part of an
// interval or for several) or a tick's own handler took its time; the first a whole interval
// after the start; and ticks only while it runs.
// Every check is a lower bound on a gap on the monotonic clock, so a busy machine cannot break it.

#include "PacedTimer.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int intervalMs = 30;
constexpr qint64 intervalNs = qint64(intervalMs) * 1000000;

void busyFor(int ms)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
    }
}

// When each tick's handler began and ended, from the moment the timer was started.
struct Ticks
{
    QElapsedTimer clock;
    QList<qint64> began;
    QList<qint64> ended;

    QString gaps() const
    {
        QStringList texts;
        for (int i = 1; i < began.size(); ++i)
            texts << QString::number((began.at(i) - ended.at(i - 1)) / 1000000.0, 'f', 2);
        return texts.join(QLatin1Char(' '));
    }
};

}

class TestPacedTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lateTicksAreNotCaughtUp_data()
    {
        QTest::addColumn<int>("holdUpMs");
        QTest::addColumn<int>("handlerMs");

        // A timer that keeps to its schedule fires the next tick 15 ms after this late one.
        QTest::newRow("held up for half an interval") << 25 << 0;
        QTest::newRow("held up for several intervals") << 100 << 0;
        QTest::newRow("slow handler") << 0 << 20;
    }

    void lateTicksAreNotCaughtUp()
    {
        QFETCH(int, holdUpMs);
        QFETCH(int, handlerMs);

        PacedTimer timer;
        timer.setInterval(intervalMs);
        Ticks ticks;
        connect(&timer, &PacedTimer::triggered, this, [&] {
            ticks.began << ticks.clock.nsecsElapsed();
            // Between this tick and the next, the event loop is busy elsewhere for a while.
            if (holdUpMs > 0 && ticks.began.size() % 2 == 1)
                QTimer::singleShot(intervalMs / 2, Qt::PreciseTimer, this, [holdUpMs] { busyFor(holdUpMs); });
            busyFor(handlerMs);
            if (ticks.began.size() == 8)
                timer.stop();
            ticks.ended << ticks.clock.nsecsElapsed();
        });
        // A whole event loop, as the program runs one: it sleeps until the next timer is due.
        QEventLoop loop;
        connect(&timer, &PacedTimer::runningChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        ticks.clock.start();
        timer.start();
        loop.exec();
        QVERIFY(!timer.running());

        QCOMPARE(ticks.began.size(), 8);
        QVERIFY2(ticks.began.first() >= intervalNs, qPrintable(QString::number(ticks.began.first())));
        for (int i = 1; i < ticks.began.size(); ++i)
            QVERIFY2(ticks.began.at(i) - ticks.ended.at(i - 1) >= intervalNs, qPrintable(ticks.gaps()));
    }

    // Ticks come while it runs and stop with it, also when a handler stops it.
    void ticksOnlyWhileRunning()
    {
        PacedTimer timer;
        timer.setInterval(intervalMs);
        QSignalSpy running(&timer, &PacedTimer::runningChanged);
        QSignalSpy ticked(&timer, &PacedTimer::triggered);
        timer.setRunning(true);
        QCOMPARE(running.count(), 1);
        QVERIFY(ticked.wait(60000));
        timer.stop();
        QCOMPARE(running.count(), 2);
        const int ticks = ticked.count();
        QTest::qWait(3 * intervalMs);
        QCOMPARE(ticked.count(), ticks);

        // Stopped by its own handler: that tick was the last.
        QMetaObject::Connection stopping = connect(&timer, &PacedTimer::triggered, &timer, &PacedTimer::stop);
        timer.start();
        QVERIFY(ticked.wait(60000));
        QVERIFY(!timer.running());
        const int afterStop = ticked.count();
        QTest::qWait(3 * intervalMs);
        QCOMPARE(ticked.count(), afterStop);
        disconnect(stopping);
    }
};

ORBICASTER_TEST_MAIN(TestPacedTimer, QCoreApplication)
#include "tst_pacedtimer.moc"
