/*
 * Checks when the inactivity timeout is allowed and how polling ends activity. The blocker test
 * works on the one process-wide TimeoutManager, so the names a row adds must be gone before the
 * next row starts. The timer tests build an ActivityTimer of their own, and pollActivity() steers
 * it through the inactivityThreshold setting, written before the timer is made. Results are read
 * from the state, from signal counts and, for blockers, from the last captured log line.
 */
#include "ActivityTimer.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TimeoutManager.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

class TestTimeoutManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void instanceIsOneCppOwnedObject();
    void blockers_data();
    void blockers();

    void pollActivity_data();
    void pollActivity();
    void setActiveEmitsOnlyOnChange();

private:
    void setThreshold(const QString &seconds);
};

void TestTimeoutManager::instanceIsOneCppOwnedObject()
{
    TimeoutManager *manager = TimeoutManager::instance();
    QVERIFY(manager);
    QCOMPARE(TimeoutManager::instance(), manager);
    QVERIFY(manager->timeoutAllowed());
    // With C++ ownership the QML garbage collector leaves the object alone, so the pointer C++
    // code holds stays valid.
    QCOMPARE(QQmlEngine::objectOwnership(manager), QQmlEngine::CppOwnership);
}

void TestTimeoutManager::blockers_data()
{
    // Each step is "+name" (add) or "-name" (remove), checked against the state after it.
    QTest::addColumn<QStringList>("steps");
    // One entry for each step, at the same index: blockers() reads both lists with one counter, so
    // their lengths must match.
    QTest::addColumn<QList<bool>>("allowedAfter");

    QTest::newRow("two names, removed one by one")
        << QStringList {"+a", "+b", "-a", "-b"} << QList<bool> {false, false, false, true};
    // Names are held once, not counted: after +a and +a, a single -a allows the timeout again.
    QTest::newRow("same name added twice, removed once")
        << QStringList {"+a", "+a", "-a"} << QList<bool> {false, false, true};
    QTest::newRow("unknown name removed while another is registered")
        << QStringList {"+a", "-unknown"} << QList<bool> {false, false};
    QTest::newRow("unknown name removed with nothing registered")
        << QStringList {"-unknown"} << QList<bool> {true};
}

void TestTimeoutManager::blockers()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, allowedAfter);

    TimeoutManager *manager = TimeoutManager::instance();
    QVERIFY2(manager->timeoutAllowed(), "an earlier row left a blocker behind");

    // The manager is process-wide: whatever happens in this row, leave it as the next one
    // expects it.
    QStringList added;
    // Also runs when a failed check returns early. It may remove a name the steps have removed
    // already, which changes nothing: removing an unknown name leaves the state as it is.
    const auto release = qScopeGuard([&] {
        for (const QString &name : added)
            manager->removeBlocker(name);
    });

    // Made after the guard, so it is destroyed first and does not see the guard's removals.
    LogCapture log;
    for (int i = 0; i < steps.size(); ++i) {
        const QString name = steps.at(i).mid(1);
        QString expectedLine;
        if (steps.at(i).startsWith(QLatin1Char('+'))) {
            manager->addBlocker(name);
            added << name;
            expectedLine = QStringLiteral("Timeout Manager: timeout is blocked by ") + name;
        } else {
            manager->removeBlocker(name);
            expectedLine = QStringLiteral("Timeout Manager: timeout is not blocked");
        }
        QVERIFY2(manager->timeoutAllowed() == allowedAfter.at(i), qPrintable(steps.at(i)));
        // last() needs a list that is not empty, so a step that logged nothing fails here.
        QVERIFY(!log.lines().isEmpty());
        QCOMPARE(log.lines().last(), expectedLine);
    }
}

void TestTimeoutManager::setThreshold(const QString &seconds)
{
    // Null and "0" differ: null removes the setting so that the default applies, "0" stores a
    // threshold of zero.
    if (seconds.isNull())
        ApplicationSettingsManager::instance()->remove(QStringLiteral("inactivityThreshold"));
    else
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("inactivityThreshold"), seconds);
}

void TestTimeoutManager::pollActivity_data()
{
    QTest::addColumn<QString>("threshold"); // null: setting absent
    QTest::addColumn<bool>("startActive");
    QTest::addColumn<bool>("activeAfterPoll");

    QTest::newRow("default threshold keeps recent activity") << QString() << true << true;
    QTest::newRow("zero threshold ends any activity") << QStringLiteral("0") << true << false;
    QTest::newRow("inactive stays inactive") << QStringLiteral("0") << false << false;
}

void TestTimeoutManager::pollActivity()
{
    QFETCH(QString, threshold);
    QFETCH(bool, startActive);
    QFETCH(bool, activeAfterPoll);

    setThreshold(threshold);
    ActivityTimer timer;
    timer.setActive(startActive);
    // The threshold compares strictly: the last activity must lie more than 0 ms back.
    QTest::qSleep(5);

    QSignalSpy changed(&timer, &ActivityTimer::activeChanged);
    QSignalSpy checked(&timer, &ActivityTimer::activityCheck);
    timer.pollActivityTime();
    QCOMPARE(timer.active(), activeAfterPoll);
    // Going from true to false gives one change; true to true and false to false give none.
    QCOMPARE(changed.count(), startActive != activeAfterPoll ? 1 : 0);
    QCOMPARE(checked.count(), 1);

    // A later poll reports again but never repeats the change.
    timer.pollActivityTime();
    QCOMPARE(timer.active(), activeAfterPoll);
    QCOMPARE(changed.count(), startActive != activeAfterPoll ? 1 : 0);
    QCOMPARE(checked.count(), 2);

    setThreshold(QString());
}

void TestTimeoutManager::setActiveEmitsOnlyOnChange()
{
    ActivityTimer timer;
    const bool initial = timer.active();
    QSignalSpy changed(&timer, &ActivityTimer::activeChanged);

    // Writes by property name, as QML does; setProperty() returns false if the class declares no
    // such property. Writing the value already held must not emit.
    QVERIFY(timer.setProperty("active", initial));
    QCOMPARE(changed.count(), 0);

    QVERIFY(timer.setProperty("active", !initial));
    QCOMPARE(timer.property("active").toBool(), !initial);
    QCOMPARE(changed.count(), 1);

    // The setter called directly keeps the same rule as the property: the value is already set, so
    // the count stays at 1.
    timer.setActive(!initial);
    QCOMPARE(changed.count(), 1);
}

// Q_OBJECT in a .cpp file needs the generated moc code included after the class, or the test does
// not link.
ORBICASTER_TEST_MAIN(TestTimeoutManager, QCoreApplication)
#include "tst_timeoutmanager.moc"
