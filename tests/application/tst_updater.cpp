// Self-updating against a stand-in maintenance tool: a shell script beside a "maintenancetool.dat"
// in a folder of the test's own, answering a check with the update list each case gives it.

#include "ApplicationLogging.h"
#include "MaintenanceToolUpdater.h"
#include "OCUpdater.h"
#include "QSingleInstance.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Well above the first check's two seconds, for a loaded machine under the sanitizers.
constexpr int checkTimeoutMs = 30000;

// The tool writes every call's arguments to "calls". A check prints "listing", writes
// "diagnostics" to its error output and ends with the code in "exitcode" (0 without one); it
// kills itself when "crash" exists, and waits while "hold" exists.
const char toolScript[] = R"sh(#!/bin/sh
folder=$(dirname "$0")
printf '%s\n' "$*" >> "$folder/calls"
case "$1" in
--checkupdates)
    while [ -f "$folder/hold" ]; do sleep 0.05; done
    [ -f "$folder/crash" ] && kill -9 $$
    [ -f "$folder/listing" ] && cat "$folder/listing"
    [ -f "$folder/diagnostics" ] && cat "$folder/diagnostics" >&2
    exit "$(cat "$folder/exitcode" 2>/dev/null || echo 0)"
    ;;
--updater)
    exit 0
    ;;
esac
exit 2
)sh";

// The second entry has the higher version on purpose: the OCUpdater cases expect 1.2.0, so picking
// the highest version instead of the first entry would fail them. Its "-1" suffix is expected to
// be dropped, giving 1.3.0.
const QByteArray twoUpdates = "<updates>\n"
                              "  <update name=\"orbicaster\" version=\"1.2.0\" size=\"1024\"/>\n"
                              "  <update name=\"extras\" version=\"1.3.0-1\" size=\"2\"/>\n"
                              "</updates>\n";

// Test and script talk through files in one folder, which the script looks at afresh on each call,
// so a case can change the answer between two checks. Declare it before the updater under test:
// the updater is then destroyed first, while the folder still exists.
class FakeMaintenanceTool
{
public:
    // With installed false the script is still there and executable, and just the ".dat" file is
    // absent. A case can then show that this file decides whether the tool is used.
    explicit FakeMaintenanceTool(bool installed = true)
        : m_folder(TestEnvironment::root().path() + QStringLiteral("/tool-XXXXXX"))
    {
        write(QStringLiteral("maintenancetool"), toolScript);
        // A file created through QFile is not executable, and the script could not be started
        // without this.
        QFile::setPermissions(toolPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (installed)
            write(QStringLiteral("maintenancetool.dat"), "installation data");
    }

    QString folder() const { return m_folder.path(); }
    QString toolPath() const { return m_folder.filePath(QStringLiteral("maintenancetool")); }

    // Replaces the listing and the exit code together, so nothing of an earlier answer is left.
    // The "hold", "crash" and "diagnostics" files are not touched.
    void answer(const QByteArray &listing, int exitCode = 0)
    {
        write(QStringLiteral("listing"), listing);
        write(QStringLiteral("exitcode"), QByteArray::number(exitCode));
    }
    // Empty content still creates the file, which is enough for "hold" and "crash", since the
    // script tests only that they exist. A failed check here marks the running test as failed and
    // returns from this helper.
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(m_folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    void remove(const QString &name) { QVERIFY(QFile::remove(m_folder.filePath(name))); }

    // One entry for each call, with its arguments joined by spaces. The newline that ends the last
    // record would give an empty extra entry, which SkipEmptyParts drops: "--checkupdates\n"
    // becomes one entry.
    QStringList calls() const
    {
        QFile file(m_folder.filePath(QStringLiteral("calls")));
        // The script creates the file on its first call, so a missing file means that the tool has
        // not run.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_folder;
};

// Every signal the interface hears from the updater.
struct UpdaterSignals
{
    // The spies count from here on. Signals from earlier steps, such as setting a stored version,
    // are left out when this is created after them.
    explicit UpdaterSignals(OCUpdater *updater)
        : versionChanged(updater, &OCUpdater::versionChanged)
        , updateAvailable(updater, &OCUpdater::updateAvailable)
        , noUpdateAvailable(updater, &OCUpdater::noUpdateAvailable)
        , installationStarted(updater, &OCUpdater::installationStarted)
        , installationComplete(updater, &OCUpdater::installationComplete)
    {
    }

    // Comparing this with the expected sum shows that no other signal came, without checking each
    // spy for zero.
    int total() const
    {
        return versionChanged.count() + updateAvailable.count() + noUpdateAvailable.count()
               + installationStarted.count() + installationComplete.count();
    }

    QSignalSpy versionChanged;
    QSignalSpy updateAvailable;
    QSignalSpy noUpdateAvailable;
    QSignalSpy installationStarted;
    QSignalSpy installationComplete;
};

// A missing updater counts as not running, so the negated form is also true before the first check
// has begun. Use firstCheckDone() to wait for that one.
bool checkRunning(const OCUpdater &updater)
{
    return updater.updater() && updater.updater()->isRunning();
}

// The first check runs by itself two seconds after creation.
bool firstCheckDone(const OCUpdater &updater)
{
    // A missing updater counts as not done here, which is what makes waiting on this cover the
    // delay before the first check. It relies on the check being started in the same step that
    // creates the updater.
    return updater.updater() && !updater.updater()->isRunning();
}

// Records what a restart would start, and what the single-instance guard looked like then.
class RestartRecorder : public OCUpdater
{
public:
    using OCUpdater::OCUpdater;

    // The defaults are the failing values: a restart that finds no guard leaves guardHeld true and
    // lockFree false, and the test then fails.
    struct Start
    {
        QString program;
        QStringList arguments;
        bool guardHeld = true;
        bool lockFree = false;
    };
    QList<Start> starts;

protected:
    // Starts nothing and reports success. The guard is examined inside the call because its state
    // at the moment of the start is what the new process would meet.
    bool startDetachedProcess(const QString &program, const QStringList &arguments) override
    {
        Start start {program, arguments};
        if (QSingleInstance *guard = instanceGuard()) {
            start.guardHeld = guard->isMaster();
            // What the new process's guard does first: take the lock, which a live holder keeps.
            QLockFile lock(guard->lockFilePath());
            // A timeout of 0 makes this an immediate answer with no waiting for a holder to let
            // go. The lock is released again at the end of this block.
            start.lockFree = lock.tryLock(0);
        }
        starts.append(start);
        return true;
    }
};

}

// The first cases drive MaintenanceToolUpdater directly and the later ones go through OCUpdater,
// which starts its first check itself. Each case builds its own tool and updater, so no state
// passes from one case to the next. The checks run as separate processes, hence the waits on
// signals, states or recorded calls.
class TestUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The state travels through signal spies and test data as a QVariant, for which its type has
    // to be known to Qt by the time the cases run.
    void initTestCase() { qRegisterMetaType<MaintenanceToolUpdater::State>(); }

    void createNeedsTheBackendAndThePath()
    {
        const QVariantMap arguments {{QStringLiteral("path"), QStringLiteral("maintenancetool")},
                                     {QStringLiteral("silent"), true}};
        QVERIFY(!MaintenanceToolUpdater::create(QStringLiteral("other"), arguments));
        // The backend name is valid here, so the missing path alone must cause the null result.
        QVERIFY(!MaintenanceToolUpdater::create(QStringLiteral("qtifw"), {{QStringLiteral("silent"), true}}));
        std::unique_ptr<MaintenanceToolUpdater> updater(
            MaintenanceToolUpdater::create(QStringLiteral("qtifw"), arguments));
        QVERIFY(updater);
        // The tool runs in its own folder, so a relative path is resolved from ours first.
        QCOMPARE(updater->toolPath(), QDir::current().absoluteFilePath(QStringLiteral("maintenancetool")));
        // NoUpdates is also the state before any check, so it does not tell "nothing found" from
        // "not checked yet".
        QCOMPARE(updater->state(), MaintenanceToolUpdater::NoUpdates);
    }

    void checkReadsTheToolsAnswer_data()
    {
        // The values in each row follow the order of these columns, and the names must match those
        // fetched in the test.
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<MaintenanceToolUpdater::State>("state");
        QTest::addColumn<QStringList>("updates");

        const QStringList none;
        // Expected updates are written as "name version size", the form the test builds from
        // updateInfo().
        QTest::newRow("two updates") << twoUpdates << 0 << QString() << MaintenanceToolUpdater::NewUpdates
                                     << QStringList {QStringLiteral("orbicaster 1.2.0 1024"),
                                                     QStringLiteral("extras 1.3.0 2")};
        QTest::newRow("log lines before the list")
            << QByteArray("[0] Warning: no proxy set\n<updates><update name=\"a\" version=\"2.0\" size=\"7\"/></updates>\n")
            << 0 << QString() << MaintenanceToolUpdater::NewUpdates << QStringList {QStringLiteral("a 2.0 7")};
        // "beta" holds no number to make a version from, so that entry goes. The entry kept has no
        // size attribute, which is read as 0.
        QTest::newRow("an update without a version is left out")
            << QByteArray("<updates><update name=\"a\" version=\"beta\"/><update name=\"b\" version=\"1.1\"/></updates>")
            << 0 << QString() << MaintenanceToolUpdater::NewUpdates << QStringList {QStringLiteral("b 1.1 0")};
        QTest::newRow("empty list") << QByteArray("<updates/>\n") << 0 << QString() << MaintenanceToolUpdater::NoUpdates
                                    << none;
        QTest::newRow("no list") << QByteArray() << 0 << QString() << MaintenanceToolUpdater::NoUpdates << none;
        QTest::newRow("exit code 1") << QByteArray() << 1 << QString() << MaintenanceToolUpdater::NoUpdates << none;
        // The exit code outweighs the output: the same list that gives two updates with code 0
        // gives none with code 1, and this is not an error.
        QTest::newRow("a list with exit code 1")
            << twoUpdates << 1 << QString() << MaintenanceToolUpdater::NoUpdates << none;
        // Cut off inside a tag. A list that begins but cannot be read is an error, while no output
        // at all counts as no updates.
        QTest::newRow("broken list") << QByteArray("<updates><update name=\"a\" version=\"1.0\"") << 0 << QString()
                                     << MaintenanceToolUpdater::Error << none;
        // The script kills itself before printing, so the listing set here never reaches the
        // updater.
        QTest::newRow("tool crashes") << twoUpdates << 0 << QStringLiteral("crash") << MaintenanceToolUpdater::Error
                                      << none;
        QTest::newRow("tool missing") << twoUpdates << 0 << QStringLiteral("missing") << MaintenanceToolUpdater::Error
                                      << none;
    }

    void checkReadsTheToolsAnswer()
    {
        QFETCH(QByteArray, listing);
        QFETCH(int, exitCode);
        QFETCH(QString, fault);
        QFETCH(MaintenanceToolUpdater::State, state);
        QFETCH(QStringList, updates);

        FakeMaintenanceTool tool;
        tool.answer(listing, exitCode);
        // Written for every row, also those with updates, to show that text on the error output
        // does not affect how the list is read.
        tool.write(QStringLiteral("diagnostics"), "There are currently no updates available.");
        if (fault == QLatin1String("crash"))
            tool.write(QStringLiteral("crash"), {});
        else if (fault == QLatin1String("missing"))
            tool.remove(QStringLiteral("maintenancetool"));

        std::unique_ptr<MaintenanceToolUpdater> updater(MaintenanceToolUpdater::create(
            QStringLiteral("qtifw"), {{QStringLiteral("path"), tool.toolPath()}, {QStringLiteral("silent"), false}}));
        QVERIFY(updater);
        // The spy exists before the check starts, so an answer given from within
        // checkForUpdates(), as a failed start might, is counted too.
        QSignalSpy done(updater.get(), &MaintenanceToolUpdater::checkUpdatesDone);
        updater->checkForUpdates();
        WAIT_COMPARE(done.count(), 1, checkTimeoutMs);
        QCOMPARE(done.first().first().value<MaintenanceToolUpdater::State>(), state);
        QCOMPARE(updater->state(), state);
        QVERIFY(!updater->isRunning());

        QStringList found;
        for (const MaintenanceToolUpdater::UpdateInfo &update : updater->updateInfo())
            found << QStringLiteral("%1 %2 %3").arg(update.name, update.version.toString()).arg(update.size);
        QCOMPARE(found, updates);
        // A removed script cannot record its call, so there is nothing to compare in that row.
        if (fault != QLatin1String("missing"))
            QCOMPARE(tool.calls(), QStringList {QStringLiteral("--checkupdates")});
    }

    void checkDuringACheckJoinsIt()
    {
        FakeMaintenanceTool tool;
        tool.answer(twoUpdates);
        tool.write(QStringLiteral("hold"), {});
        std::unique_ptr<MaintenanceToolUpdater> updater(
            MaintenanceToolUpdater::create(QStringLiteral("qtifw"), {{QStringLiteral("path"), tool.toolPath()}}));
        QSignalSpy done(updater.get(), &MaintenanceToolUpdater::checkUpdatesDone);
        updater->checkForUpdates();
        // The script records its call before it looks at "hold", so one recorded call means the
        // process is up and cannot finish yet. The second request below is then sure to arrive
        // during the check.
        WAIT_COMPARE(tool.calls().size(), 1, checkTimeoutMs);
        updater->checkForUpdates();
        QVERIFY(updater->isRunning());
        QCOMPARE(updater->state(), MaintenanceToolUpdater::Checking);
        // No installation while the tool is busy with the check.
        QSignalSpy installed(updater.get(), &MaintenanceToolUpdater::installDone);
        QVERIFY(!updater->runUpdater());

        tool.remove(QStringLiteral("hold"));
        WAIT_COMPARE(done.count(), 1, checkTimeoutMs);
        // Gives a second answer that is still queued the chance to arrive, so the count below
        // would show it.
        QCoreApplication::processEvents();
        QCOMPARE(done.count(), 1);
        QCOMPARE(installed.count(), 0);
        // A single recorded call shows that the second request started no process of its own.
        QCOMPARE(tool.calls(), QStringList {QStringLiteral("--checkupdates")});
    }

    void firstCheckFindsAnUpdate_data()
    {
        QTest::addColumn<QString>("storedVersion");
        QTest::addColumn<int>("versionChanges");
        // An empty stored version differs from 1.2.0 and is replaced, with one change signal. In
        // the other row the version stays, but the update is still announced.
        QTest::newRow("newer than the stored one") << QString() << 1;
        QTest::newRow("same as the stored one") << QStringLiteral("1.2.0") << 0;
    }

    void firstCheckFindsAnUpdate()
    {
        QFETCH(QString, storedVersion);
        QFETCH(int, versionChanges);

        FakeMaintenanceTool tool;
        tool.answer(twoUpdates);
        OCUpdater updater(tool.folder());
        // Comes before the spies so that setting the version is not counted, and before the event
        // loop runs, so the first check finds it in place.
        updater.setVersion(storedVersion);
        UpdaterSignals heard(&updater);

        WAIT_COMPARE(heard.updateAvailable.count(), 1, checkTimeoutMs);
        // The first entry of the tool's list, as the tool orders it.
        QCOMPARE(updater.version(), QStringLiteral("1.2.0"));
        QCOMPARE(heard.versionChanged.count(), versionChanges);
        if (versionChanges)
            QCOMPARE(heard.versionChanged.first().first().toString(), QStringLiteral("1.2.0"));
        QCOMPARE(heard.noUpdateAvailable.count(), 0);
        // The announcement plus any version change: 2 signals in the first row, 1 in the second.
        QCOMPARE(heard.total(), 1 + versionChanges);
    }

    // The first check tells nothing when there is nothing new; a check the user asks for does.
    void onlyARequestedCheckReportsNothingNew_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toolMissing");
        QTest::newRow("empty list") << QByteArray("<updates/>") << 0 << false;
        QTest::newRow("exit code 1") << QByteArray() << 1 << false;
        // The ".dat" file stays in this row, so the updater is still created and the failure comes
        // from starting the tool.
        QTest::newRow("tool cannot start") << QByteArray() << 0 << true;
    }

    void onlyARequestedCheckReportsNothingNew()
    {
        QFETCH(QByteArray, listing);
        QFETCH(int, exitCode);
        QFETCH(bool, toolMissing);

        FakeMaintenanceTool tool;
        tool.answer(listing, exitCode);
        if (toolMissing)
            tool.remove(QStringLiteral("maintenancetool"));
        OCUpdater updater(tool.folder());
        UpdaterSignals heard(&updater);

        // This case expects no signal from the first check, so the end of the check itself is what
        // can be waited for.
        WAIT_VERIFY(firstCheckDone(updater), checkTimeoutMs);
        QCOMPARE(heard.total(), 0);

        updater.checkForUpdate();
        WAIT_COMPARE(heard.noUpdateAvailable.count(), 1, checkTimeoutMs);
        // This check must stay silent, so its end is awaited instead of a signal. The count
        // staying at 1 is the proof.
        updater.checkForUpdate(false);
        WAIT_VERIFY(!checkRunning(updater), checkTimeoutMs);
        QCOMPARE(heard.noUpdateAvailable.count(), 1);
        QCOMPARE(heard.total(), 1);
        QCOMPARE(updater.version(), QString());
    }

    void everyCheckReportsOnce()
    {
        FakeMaintenanceTool tool;
        tool.answer(twoUpdates);
        OCUpdater updater(tool.folder());
        UpdaterSignals heard(&updater);
        WAIT_COMPARE(heard.updateAvailable.count(), 1, checkTimeoutMs);

        // The loop variable is also the expected number of announcements, the first check having
        // given one. Checks 2 and 4 are requested by the user and 3 is not, yet each must announce
        // the update.
        for (int check = 2; check <= 4; ++check) {
            updater.checkForUpdate(check % 2 == 0);
            // The check has to be running as soon as the call returns, or the wait below could
            // pass before it began.
            QVERIFY(checkRunning(updater));
            WAIT_VERIFY(!checkRunning(updater), checkTimeoutMs);
            QCOMPARE(heard.updateAvailable.count(), check);
        }

        // Two requests while one check runs get its one answer; the user's request still hears it.
        tool.answer("<updates/>");
        updater.checkForUpdate(true);
        updater.checkForUpdate(false);
        WAIT_VERIFY(!checkRunning(updater), checkTimeoutMs);
        QCOMPARE(heard.noUpdateAvailable.count(), 1);
        QCOMPARE(heard.updateAvailable.count(), 4);
        // Later checks find the version already stored, so only the first one changed it.
        QCOMPARE(heard.versionChanged.count(), 1);
        // One first check, three in the loop and one shared by the last two requests.
        QCOMPARE(tool.calls().size(), 5);
    }

    void installation_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("success");
        QTest::newRow("tool starts") << QStringLiteral("ready") << true;
        QTest::newRow("tool cannot start") << QStringLiteral("missing") << false;
        QTest::newRow("during a check") << QStringLiteral("checking") << false;
    }

    void installation()
    {
        QFETCH(QString, situation);
        QFETCH(bool, success);

        FakeMaintenanceTool tool;
        tool.answer(twoUpdates);
        OCUpdater updater(tool.folder());
        // With the first check out of the way, the "ready" row meets an idle tool, and the held
        // check below is call number 2.
        WAIT_VERIFY(firstCheckDone(updater), checkTimeoutMs);
        if (situation == QLatin1String("missing")) {
            tool.remove(QStringLiteral("maintenancetool"));
        } else if (situation == QLatin1String("checking")) {
            tool.write(QStringLiteral("hold"), {});
            updater.checkForUpdate(false);
            WAIT_COMPARE(tool.calls().size(), 2, checkTimeoutMs);
        }
        UpdaterSignals heard(&updater);

        updater.installUpdate();
        // Compared without waiting: the start is announced from within installUpdate(), also in
        // the rows where the installation then fails.
        QCOMPARE(heard.installationStarted.count(), 1);
        WAIT_COMPARE(heard.installationComplete.count(), 1, checkTimeoutMs);
        QCOMPARE(heard.installationComplete.first().first().toBool(), success);
        // Success is reported once the tool has started, which may be before the script has
        // written its call, so the record is waited for.
        if (situation == QLatin1String("ready"))
            WAIT_VERIFY(tool.calls().contains(QStringLiteral("--updater")), checkTimeoutMs);
        if (situation == QLatin1String("checking")) {
            QVERIFY(!tool.calls().contains(QStringLiteral("--updater")));
            // Lets the held check finish, so the counts below also show that its end does not
            // bring a second installation result.
            tool.remove(QStringLiteral("hold"));
            WAIT_VERIFY(!checkRunning(updater), checkTimeoutMs);
        }
        QCoreApplication::processEvents();
        QCOMPARE(heard.installationComplete.count(), 1);
        QCOMPARE(heard.installationStarted.count(), 1);
    }

    void withoutMaintenanceToolNothingHappens()
    {
        // Set up before the updater exists, so the message cannot be missed.
        LogCapture log;
        FakeMaintenanceTool tool(false);
        tool.answer(twoUpdates);
        OCUpdater updater(tool.folder());
        UpdaterSignals heard(&updater);

        const QString line = QStringLiteral("Could not locate maintenancetool at path: ") + tool.folder();
        // No signal is sent in this case, so the logged line is what shows that the delayed first
        // attempt has been made.
        WAIT_VERIFY(log.contains(line), checkTimeoutMs);
        QVERIFY(!updater.updater());
        updater.checkForUpdate();
        updater.installUpdate();
        QCoreApplication::processEvents();
        QCOMPARE(heard.total(), 0);
        // The script is present and could have answered, so an empty record means it was not even
        // tried.
        QCOMPARE(tool.calls(), QStringList());
    }

    // The restarted program gets this run's arguments and finds the guard free, so it runs
    // instead of handing its arguments to this run, which is ending.
    void restartStartsTheProgramAfterReleasingTheGuard()
    {
        FakeMaintenanceTool tool(false);
        QSingleInstance guard;
        RestartRecorder updater(tool.folder());
        updater.setInstanceGuard(&guard);
        guard.setStartupFunction([&updater, &guard] {
            if (!guard.isMaster())
                return 1;
            // Postponed to the event loop: ending the run has no effect until the loop is running.
            // With the updater as context, the call is dropped if the updater is gone.
            QTimer::singleShot(0, &updater, &OCUpdater::restartApp);
            return 0;
        });
        // A restart that does not end the run fails the case rather than hanging it.
        QTimer limit;
        limit.setSingleShot(true);
        // Any code other than 0 would do, as the comparison below then fails.
        connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        limit.start(checkTimeoutMs);

        QCOMPARE(guard.singleExec(true), 0);
        QCOMPARE(updater.starts.size(), 1);
        const QStringList arguments = QCoreApplication::arguments();
        // The first argument is the program's own path. It becomes the program to start, and the
        // rest are passed on without it.
        QCOMPARE(updater.starts.first().program, arguments.first());
        QCOMPARE(updater.starts.first().arguments, arguments.mid(1));
        // Comparing the two lists would also pass if neither held the link, so its presence is
        // checked by itself.
        QVERIFY(updater.starts.first().arguments.contains(QStringLiteral("q7norbicaster://abcdef/2468")));
        QVERIFY(!updater.starts.first().guardHeld);
        QVERIFY(updater.starts.first().lockFree);
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    // The program's arguments carry a launch link after the path, which a restart must hand on.
    static char launchLink[] = "q7norbicaster://abcdef/2468";
    std::vector<char *> programArguments(argv, argv + argc);
    programArguments.push_back(launchLink);
    // Ends the array with a null pointer, as argv does by convention. It is not counted: with argc
    // 1 the vector holds 3 pointers and the count is 2.
    programArguments.push_back(nullptr);
    // QCoreApplication keeps a reference to the count and the pointer to the array, so both are
    // declared before it and must stay unchanged while it lives.
    int programArgumentCount = argc + 1;
    QCoreApplication app(programArgumentCount, programArguments.data());
    TestUpdater test;
    // Gets the original arguments, without the link: Qt Test takes a plain argument for the name
    // of a test function to run.
    return TestEnvironment::exec(&test, argc, argv);
}

#include "tst_updater.moc"
