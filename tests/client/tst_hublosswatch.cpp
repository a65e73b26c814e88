// The rule that decides when a session's hub is gone, on a clock the test moves: each case is a
// script of what the session saw and when, and the times the wait began and the hub was lost.

#include "HubLossWatch.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include <map>

namespace {

constexpr int patience = HubLossWatch::patienceMs;
constexpr int grace = HubLossWatch::iceGraceMs;
// Every time a script names, and every deadline of the watch, is a multiple of this.
constexpr int step = 50;
constexpr int horizon = 120000;

QString at(int ms, const char *event)
{
    return QString::number(ms) + QLatin1Char(' ') + QLatin1String(event);
}

}

class TestHubLossWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<QStringList>("script");
        // When connectionLost first turned true, and when the hub was lost; -1 for never.
        QTest::addColumn<int>("lostFrom");
        QTest::addColumn<int>("hubLostAt");
        QTest::addColumn<bool>("lostAtEnd");

        QTest::newRow("a request unanswered, then nothing")
            << QStringList{at(0, "route+"), at(1000, "loss")} << 1000 << 1000 + patience << false;
        QTest::newRow("each sign of the hub starts the wait over")
            << QStringList{at(0, "route+"), at(0, "loss"), at(10000, "sign"), at(25000, "sign")} << 0
            << 25000 + patience << false;
        QTest::newRow("a sign with no wait starts none")
            << QStringList{at(0, "route+"), at(0, "sign")} << -1 << -1 << false;
        QTest::newRow("ICE reaching the hub ends the wait")
            << QStringList{at(0, "route+"), at(0, "loss"), at(15000, "ice+")} << 0 << -1 << false;
        QTest::newRow("requests unanswered while ICE reaches the hub")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "pong-"), at(1000, "loss"), at(3500, "loss")} << -1
            << -1 << false;
        QTest::newRow("ICE lost alone, not back in its grace")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "ice-")} << 1000 + grace << 1000 + grace + patience
            << false;
        QTest::newRow("ICE lost alone, back in its grace")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "ice-"), at(1000 + grace - step, "ice+")} << -1 << -1
            << false;
        QTest::newRow("ICE lost after a lost pong: at once")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "pong-"), at(1000, "loss"), at(2000, "ice-")}
            << 2000 << 2000 + patience << false;
        QTest::newRow("ICE lost after the pongs came back: its grace")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "pong-"), at(1500, "pong+"), at(2000, "ice-")}
            << 2000 + grace << 2000 + grace + patience << false;
        QTest::newRow("ICE lost with the route down: at once")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "route-"), at(2000, "ice-")} << 2000
            << 2000 + patience << false;
        QTest::newRow("the route went down")
            << QStringList{at(0, "route+"), at(3000, "route-")} << 3000 << 3000 + patience << false;
        QTest::newRow("a route that was never up")
            << QStringList{at(0, "route-"), at(5000, "route-")} << -1 << -1 << false;
        QTest::newRow("the route back up shows nothing of the hub")
            << QStringList{at(0, "route+"), at(1000, "route-"), at(5000, "route+")} << 1000 << 1000 + patience << false;
        QTest::newRow("the hub waits for the user's password")
            << QStringList{at(0, "route+"), at(0, "loss"), at(1000, "user+"), at(30000, "loss")} << 0 << -1 << false;
        QTest::newRow("the hub waits for the password, the route goes")
            << QStringList{at(0, "route+"), at(0, "user+"), at(1000, "route-")} << 1000 << 1000 + patience << false;
        QTest::newRow("the password went out: the hub's turn")
            << QStringList{at(0, "route+"), at(0, "user+"), at(5000, "user-"), at(7000, "loss")} << 7000
            << 7000 + patience << false;
        QTest::newRow("the password asked while ICE goes")
            << QStringList{at(0, "route+"), at(0, "ice+"), at(1000, "user+"), at(1000, "ice-")} << -1 << -1 << false;
        QTest::newRow("the session ended in the wait")
            << QStringList{at(0, "route+"), at(0, "loss"), at(10000, "end"), at(12000, "loss")} << 0 << -1 << false;

        // A hub whose every answer is refused, asked again after the session's longest pause,
        // answering in twice the longest time given to it: its answers keep it. Left alone after
        // the last one, it is lost a whole wait later.
        QStringList refused{at(0, "route+"), at(0, "ice+"), at(0, "pong-"), at(500, "ice-"), at(500, "sign")};
        const int round = HubLossWatch::longestOwnPauseMs + 2 * HubLossWatch::longestAnswerMs;
        int last = 500;
        for (int i = 0; i < 4; ++i) {
            last += round;
            refused.append(QString::number(last) + QStringLiteral(" sign"));
        }
        QTest::newRow("answers after the session's longest pause") << refused << 500 << last + patience << false;
    }

    void rule()
    {
        QFETCH(QStringList, script);
        QFETCH(int, lostFrom);
        QFETCH(int, hubLostAt);
        QFETCH(bool, lostAtEnd);

        std::multimap<int, QString> events;
        for (const QString &line : qAsConst(script)) {
            const int ms = line.section(QLatin1Char(' '), 0, 0).toInt();
            QVERIFY2(ms % step == 0, qPrintable(line));
            events.emplace(ms, line.section(QLatin1Char(' '), 1));
        }

        qint64 now = 0;
        HubLossWatch watch(nullptr, [&now] { return now; });
        int sawLost = -1;
        int sawHubLost = -1;
        connect(&watch, &HubLossWatch::connectionLostChanged, this, [&](bool lost) {
            if (lost && sawLost < 0)
                sawLost = int(now);
        });
        connect(&watch, &HubLossWatch::hubLost, this, [&] {
            QVERIFY(sawHubLost < 0);
            sawHubLost = int(now);
            // Ended with it: nothing waits any more.
            QVERIFY(!watch.connectionLost());
        });

        watch.begin();
        for (now = 0; now <= horizon; now += step) {
            const auto range = events.equal_range(int(now));
            for (auto it = range.first; it != range.second; ++it) {
                const QString &event = it->second;
                if (event == QLatin1String("route+") || event == QLatin1String("route-"))
                    watch.setRouteUp(event.endsWith(QLatin1Char('+')));
                else if (event == QLatin1String("ice+") || event == QLatin1String("ice-"))
                    watch.setIceConnected(event.endsWith(QLatin1Char('+')));
                else if (event == QLatin1String("pong-") || event == QLatin1String("pong+"))
                    watch.setHeartbeatLost(event.endsWith(QLatin1Char('-')));
                else if (event == QLatin1String("user+") || event == QLatin1String("user-"))
                    watch.setAwaitingUser(event.endsWith(QLatin1Char('+')));
                else if (event == QLatin1String("loss"))
                    watch.noteLoss("a request went unanswered");
                else if (event == QLatin1String("sign"))
                    watch.noteHubSign("a message from the hub");
                else if (event == QLatin1String("end"))
                    watch.end();
                else
                    QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
            }
            watch.poll();
        }
        QCOMPARE(sawLost, lostFrom);
        QCOMPARE(sawHubLost, hubLostAt);
        QCOMPARE(watch.connectionLost(), lostAtEnd);
    }

    // The last sign of the hub is kept whether or not the session waited for it, and belongs to
    // one session: none before the first, none after the end, none taken outside a session.
    void lastSignOfTheHub()
    {
        qint64 now = 0;
        HubLossWatch watch(nullptr, [&now] { return now; });
        watch.noteHubSign("a message from before the session");
        watch.begin();
        watch.setRouteUp(true);
        QCOMPARE(watch.msSinceHubSign(), qint64(-1));
        now = 1000;
        watch.noteHubSign("a pong");
        now = 4000;
        QCOMPARE(watch.msSinceHubSign(), qint64(3000));
        watch.noteLoss("a request went unanswered");
        now = 6000;
        watch.noteHubSign("a message from the hub");
        now = 6500;
        QCOMPARE(watch.msSinceHubSign(), qint64(500));
        watch.end();
        QCOMPARE(watch.msSinceHubSign(), qint64(-1));
        watch.noteHubSign("a message after the session");
        watch.begin();
        QCOMPARE(watch.msSinceHubSign(), qint64(-1));
    }

    // With the program's own clock the watch wakes itself: the hub is lost no earlier than a
    // whole wait after the loss.
    void wakesItselfOnTime()
    {
        HubLossWatch watch;
        QSignalSpy lost(&watch, &HubLossWatch::hubLost);
        watch.begin();
        watch.setRouteUp(true);
        QElapsedTimer since;
        since.start();
        watch.noteLoss("a request went unanswered");
        QVERIFY(watch.connectionLost());
        QVERIFY(lost.wait(patience * 4));
        QVERIFY2(since.elapsed() >= patience, qPrintable(QString::number(since.elapsed())));
        QVERIFY(!watch.connectionLost());
    }
};

ORBICASTER_TEST_MAIN(TestHubLossWatch, QCoreApplication)
#include "tst_hublosswatch.moc"
