/*
 * Feeds a NetworkMonitor by hand and checks what comes out: the score, the signals and the text it
 * holds for the windows. Inputs go in through the setters, pingReceived and the warning and error
 * calls; the rating is then worked out when a test calls checkStatus. The timed tests really wait,
 * with delays built from the monitor's own lowScoreGrace, unstablePingAge and lostPingAge, so they
 * follow when those constants change. Table-driven tests take their rows from the slot of the same
 * name ending in _data.
 */
#include "ApplicationSettingsManager.h"
#include "NetworkMonitor.h"

#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// Each test builds its own monitor, so no score, text or running clock passes from one to the
// next. What they share is the settings singleton, which only the lost-route test changes.
class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Broker states 0 and 1 lower the score to 0.7, while 2 and 3 leave it at 1.0. Without the
    // route the score is 0.0 even though the broker state in that row is the good 2, so the route
    // outweighs the broker.
    void scoreFollowsTheBrokerState_data()
    {
        QTest::addColumn<bool>("rabbitConnected");
        QTest::addColumn<int>("brokerState");
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("shortText");

        QTest::newRow("connected") << true << 2 << 1.0 << "";
        QTest::newRow("broker initial") << true << 0 << 0.7 << "Network connecting...";
        QTest::newRow("broker attempting") << true << 1 << 0.7 << "Network connecting...";
        QTest::newRow("broker failed") << true << 3 << 1.0 << "";
        QTest::newRow("route down") << false << 2 << 0.0 << "Network disconnected";
    }

    // The inputs are set before the spies are attached, so the counts below hold only what the two
    // checks emit.
    void scoreFollowsTheBrokerState()
    {
        QFETCH(bool, rabbitConnected);
        QFETCH(int, brokerState);
        QFETCH(double, score);
        QFETCH(QString, shortText);

        NetworkMonitor monitor;
        monitor.setRabbitConnected(rabbitConnected);
        monitor.setBrokerState(brokerState);
        QSignalSpy scores(&monitor, &NetworkMonitor::connectionScoreChanged);
        QSignalSpy shortTexts(&monitor, &NetworkMonitor::networkStatusShortMessage);
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);

        // Two checks with the same input tell the signals apart that come with each check from
        // those that come only with a change.
        monitor.checkStatus();
        monitor.checkStatus();
        // QCOMPARE compares doubles fuzzily, so 0.7 need not match to the last bit.
        QCOMPARE(monitor.connectionScore(), score);
        // From the initial 0: a change signal only when the score really moved, and only once.
        QCOMPARE(scores.count(), score == 0.0 ? 0 : 1);
        // The short text is sent with each check, changed or not, and also when it is empty: two
        // checks, two signals.
        QCOMPARE(shortTexts.count(), 2);
        QCOMPARE(shortTexts.at(1).at(0).toString(), shortText);
        // Even a score of 0.0 brings no dialog text yet, because both checks lie well within the
        // grace time that the first of them began.
        QCOMPARE(messages.count(), 0);
    }

    // A warning is passed on word for word, while an error is wrapped in a sentence that names the
    // hub and carries the error in brackets at its end.
    void errorsAndWarningsBecomeDialogTexts()
    {
        NetworkMonitor monitor;
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);

        monitor.connectionWarning(QStringLiteral("The host is not allowing its canvas to be viewed."));
        // Before the feature exchange the hub has no name: the gap stays empty.
        monitor.connectionError(QStringLiteral("ICE failed"));
        // The name is put in when the error is reported, so the same error gives a different
        // sentence from here on.
        monitor.setProductName(QStringLiteral("Tablora Hub"));
        monitor.connectionError(QStringLiteral("ICE failed"));

        QCOMPARE(messages.count(), 3);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("The host is not allowing its canvas to be viewed."));
        QCOMPARE(messages.at(1).at(0).toString(),
                 QStringLiteral("Unable to establish communication with the . Please confirm your network is stable "
                                "enough to use Orbicaster. (Service Error: ICE failed)"));
        // The beginning is enough here: only the name differs from the full sentence compared
        // above.
        QVERIFY(messages.at(2).at(0).toString().startsWith(
            QStringLiteral("Unable to establish communication with the Tablora Hub.")));
    }

    // The text the windows show, step by step: each step is a verb and a text, then the text shown
    // after it ("" for none).
    void shownTextHoldsByItsRules_data()
    {
        // The two lists run in parallel: shown[i] is the text expected right after steps[i].
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");

        // B takes the place of A instead of lying on top of it, so the first dismiss leaves
        // nothing, and the second one finds nothing and changes nothing.
        QTest::newRow("newer replaces older, dismissed is gone")
            << QStringList {"warn A", "warn B", "dismiss", "dismiss"} << QStringList {"A", "B", "", ""};
        // Stopping keeps the text readable after the session; only the next attempt clears it.
        QTest::newRow("held after the session ended, gone at the next attempt")
            << QStringList {"warn A", "stop", "attempt"} << QStringList {"A", "A", ""};
        QTest::newRow("error text")
            << QStringList {"error ICE failed", "attempt"}
            << QStringList {"Unable to establish communication with the . Please confirm your network is stable enough "
                            "to use Orbicaster. (Service Error: ICE failed)",
                            ""};
        // Neither stopping nor new attempts remove a lasting text; here it takes a dismiss.
        QTest::newRow("lasting outlives attempts")
            << QStringList {"lasting F", "stop", "attempt", "attempt", "dismiss"} << QStringList {"F", "F", "F", "F", ""};
        // The lasting text waits below the ordinary one, so two dismisses are needed: the first
        // takes A, the second F.
        QTest::newRow("newer text over a lasting one, which comes back")
            << QStringList {"lasting F", "warn A", "dismiss", "dismiss"} << QStringList {"F", "A", "F", ""};
        // The other way round nothing waits: A is given up when F arrives, and one dismiss leaves
        // the display empty.
        QTest::newRow("lasting replaces an older text")
            << QStringList {"warn A", "lasting F", "dismiss"} << QStringList {"A", "F", ""};
        // The attempt removes only the ordinary text on top, which uncovers F again.
        QTest::newRow("attempt takes the text over a lasting one")
            << QStringList {"lasting F", "warn A", "attempt"} << QStringList {"F", "A", "F"};
        // Saying F again moves it to the front rather than adding a second copy: after F and G are
        // dismissed the display is empty, where a copy would show F once more.
        QTest::newRow("lasting ones wait in turn, newest first")
            << QStringList {"lasting F", "lasting G", "lasting F", "dismiss", "dismiss"}
            << QStringList {"F", "G", "F", "G", ""};
        // The step "warn" has an empty text and "warn" with two blanks has a text of one blank;
        // both count as nothing to read, so A stays in place.
        QTest::newRow("nothing to read is not shown")
            << QStringList {"warn", "warn A", "warn  ", "lasting", "dismiss"} << QStringList {"", "A", "A", "A", ""};
        QTest::newRow("dismiss with nothing shown") << QStringList {"dismiss"} << QStringList {""};
    }

    // Replays one row step by step on a single monitor and counts along how often the shown text
    // should have changed.
    void shownTextHoldsByItsRules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        // The loop indexes both lists with the same i, so a row of unequal lengths must stop here.
        QCOMPARE(steps.size(), shown.size());

        NetworkMonitor monitor;
        QSignalSpy changes(&monitor, &NetworkMonitor::statusMessageChanged);
        QString last;
        int expectedChanges = 0;
        for (int i = 0; i < steps.size(); ++i) {
            // The verb is the part before the first blank and the text is everything after it:
            // "error ICE failed" gives "error" and "ICE failed".
            const QString verb = steps.at(i).section(QLatin1Char(' '), 0, 0);
            const QString text = steps.at(i).section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("warn"))
                monitor.connectionWarning(text);
            else if (verb == QLatin1String("error"))
                monitor.connectionError(text);
            else if (verb == QLatin1String("lasting"))
                monitor.lastingWarning(text);
            else if (verb == QLatin1String("dismiss"))
                monitor.dismissStatusMessage();
            else if (verb == QLatin1String("attempt"))
                monitor.connectionAttemptStarted();
            else if (verb == QLatin1String("stop"))
                monitor.stopMonitoring();
            else
                QFAIL(qPrintable(verb));
            QVERIFY2(monitor.statusMessage() == shown.at(i), qPrintable(steps.at(i) + ": " + monitor.statusMessage()));
            // The count starts from no text, and a null string equals an empty one, so a first
            // step that shows nothing adds no change. The texts A, B, "", "" make three changes
            // for four steps.
            if (shown.at(i) != last)
                ++expectedChanges;
            last = shown.at(i);
        }
        // One change signal per real change, carrying the new text.
        QCOMPARE(changes.count(), expectedChanges);
        // The row that dismisses with nothing shown expects no signal at all, and constLast must
        // not be called on an empty list.
        if (expectedChanges > 0)
            QCOMPARE(changes.constLast().at(0).toString(), last);
    }

    // A lasting warning is still said through the one signal every text goes through.
    void lastingWarningIsADialogText()
    {
        NetworkMonitor monitor;
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);
        monitor.lastingWarning(QStringLiteral("The download \"a.txt\" could not be saved."));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("The download \"a.txt\" could not be saved."));
    }

    // The first check with a low score only starts the clock. The text comes with a check made
    // after lowScoreGrace has passed, and further checks in the same low period stay silent.
    void lostRouteIsToldOnceAfterAWhile()
    {
        // The address goes into the time-out text, so it must be set before the check that builds
        // it.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("supportEmailAddress"),
                                                         QStringLiteral("help@test.example"));
        NetworkMonitor monitor;
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);

        monitor.checkStatus();
        QTest::qWait(int(NetworkMonitor::lowScoreGrace) + 200);
        monitor.checkStatus();
        monitor.checkStatus();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Your connection has timed out. Please check that you are connected to the internet "
                                "and try again. If you are unable to connect, contact Q7N Support at "
                                "help@test.example. (Service Error: service disconnected)"));

        // Back to a good score, the next lasting trouble is told again.
        monitor.setRabbitConnected(true);
        // The route alone is not enough: the score reaches 1.0 only with broker state 2 as well,
        // and that full recovery ends the low period.
        monitor.setBrokerState(2);
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 1.0);
        monitor.setRabbitConnected(false);
        // This check starts a new low period with a clock of its own; without it the wait below
        // would not count.
        monitor.checkStatus();
        QTest::qWait(int(NetworkMonitor::lowScoreGrace) + 200);
        monitor.checkStatus();
        QCOMPARE(messages.count(), 2);
        // The settings outlive the monitor, so the address is taken out again for the tests that
        // follow.
        ApplicationSettingsManager::instance()->remove(QStringLiteral("supportEmailAddress"));
    }

    // Walks one connection through the ages of its last ping, from 1.0 to 0.8 and 0.6, then to the
    // host time-out text and back. Route and broker stay good throughout, so only the ping moves
    // the score.
    void pingAgeLowersTheScore()
    {
        NetworkMonitor monitor;
        monitor.setProductName(QStringLiteral("Tablora Hub"));
        monitor.setRabbitConnected(true);
        monitor.setBrokerState(2);
        QSignalSpy shortTexts(&monitor, &NetworkMonitor::networkStatusShortMessage);
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);
        QSignalSpy pings(&monitor, &NetworkMonitor::rabbitPingChanged);

        monitor.pingReceived();
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 1.0);

        QTest::qWait(int(NetworkMonitor::unstablePingAge) + 200);
        // The monitor's own clock of the low score starts within the check, after this one.
        QElapsedTimer sinceFirstDrop;
        // Started before the check, this timer never shows less than the monitor's own low time,
        // so a value within the grace time proves that no text is due yet.
        sinceFirstDrop.start();
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 0.8);
        QCOMPARE(shortTexts.constLast().at(0).toString(), QStringLiteral("Connection unstable"));
        QVERIFY(monitor.rabbitPing() > NetworkMonitor::unstablePingAge);
        QVERIFY(pings.count() >= 1);

        // Together with the first wait the ping is now at least lostPingAge + 400 ms old, which is
        // past the second limit.
        QTest::qWait(int(NetworkMonitor::lostPingAge - NetworkMonitor::unstablePingAge) + 200);
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 0.6);
        QCOMPARE(shortTexts.constLast().at(0).toString(), QStringLiteral("Host disconnected"));
        // Within the grace time, unless this thread slept past it on a loaded machine.
        if (sinceFirstDrop.elapsed() <= NetworkMonitor::lowScoreGrace)
            QCOMPARE(messages.count(), 0);
        // Low for longer than the grace time (counted from the first drop) with the host silent:
        // the host time-out text.
        QTest::qWait(int(NetworkMonitor::lowScoreGrace - NetworkMonitor::unstablePingAge) + 400);
        // Since the first drop at least lowScoreGrace + lostPingAge - 2 * unstablePingAge + 600 ms
        // have passed. That exceeds the grace time only while twice unstablePingAge stays below
        // lostPingAge + 600 ms, so changing these constants may call for a longer wait.
        monitor.checkStatus();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Communication with the Tablora Hub has failed. Please confirm your network is stable "
                                "enough to use Orbicaster. (Service Error: host timeout)"));
        QCOMPARE(monitor.statusMessage(), messages.at(0).at(0).toString());

        // The rating's own text goes once the connection is good again.
        monitor.pingReceived();
        // A fresh ping alone changes nothing shown here; the check rates it, restores the score
        // and takes the text back.
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 1.0);
        QCOMPARE(monitor.statusMessage(), QString());

        // Any other text is not the rating's to take back.
        QTest::qWait(int(NetworkMonitor::unstablePingAge) + 200);
        // The score drops again, but only just, so the rating has no text of its own up when the
        // warning arrives. The recovery below must then leave that warning alone.
        monitor.checkStatus();
        monitor.connectionWarning(QStringLiteral("The host is not allowing its canvas to be viewed."));
        monitor.pingReceived();
        monitor.checkStatus();
        QCOMPARE(monitor.connectionScore(), 1.0);
        QCOMPARE(monitor.statusMessage(), QStringLiteral("The host is not allowing its canvas to be viewed."));
    }

    // With the route up, each broker state in the table above would give at least 0.7, so a score
    // still at 0.0 shows that the check did nothing. The spies come after the stop and count only
    // what the check emits.
    void stoppedMonitorIsSilent()
    {
        NetworkMonitor monitor;
        monitor.setRabbitConnected(true);
        monitor.stopMonitoring();
        QSignalSpy scores(&monitor, &NetworkMonitor::connectionScoreChanged);
        QSignalSpy shortTexts(&monitor, &NetworkMonitor::networkStatusShortMessage);
        QSignalSpy messages(&monitor, &NetworkMonitor::networkStatusMessage);
        monitor.checkStatus();
        // Counts cannot be negative, so a sum of 0 means that none of the three signals came.
        QCOMPARE(scores.count() + shortTexts.count() + messages.count(), 0);
        QCOMPARE(monitor.connectionScore(), 0.0);
    }
};

ORBICASTER_TEST_MAIN(TestNetworkMonitor, QCoreApplication)

#include "tst_networkmonitor.moc"
