// A test that ends in any way ends every process it started: a test of its own
// (orbicaster_abandon_helper) starts the program and a hub through the shared test support and
// then hangs, until QtTest's watchdog aborts it or it is killed as CTest kills a test at its
// time-out. Neither gets to run its destructors; the program and the hub must go all the same,
// and never meet the tests that come after.

#include "ChildProcess.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace {

// The helper starts two processes and says so once they are up; a loaded machine gets 90 s.
constexpr int patience = 90000;
// QtTest's watchdog in the helper: long enough to start both on a loaded machine (its waits get
// half of it), short enough to wait for.
constexpr int helperFunctionLimitMs = 60000;

// Whether a process of ours (an orphan handed to this process, see initTestCase) has ended,
// reaping it if so. A process still held by its parent, or gone through other hands, counts by
// whether it is still there.
bool ended(pid_t pid)
{
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
        return true;
    if (reaped == 0)
        return false;
    return errno == ECHILD && !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

}

class tst_ProcessCleanup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_ADDRESS_A"))
            QSKIP("needs the test network namespace of scripts/test.sh (the hub takes the hub port)");
        // The helper's children come to this process when the helper goes, wherever the test runs:
        // here they are seen to end, or ended by this test if they do not.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    }

    void startedProcessesEndWithTheirTest_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("aborted by QtTest's watchdog") << false;
        QTest::newRow("killed at CTest's time-out") << true;
    }

    void startedProcessesEndWithTheirTest()
    {
        QFETCH(bool, killed);
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orbicaster-cleanup-XXXXXX"));
        QVERIFY(folder.isValid());
        ChildProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Whatever the helper leaves on disk goes with this test's folder.
        environment.insert(QStringLiteral("TMPDIR"), folder.path());
        environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"),
                           QString::number(killed ? 10 * patience : helperFunctionLimitMs));
        helper.setProcessEnvironment(environment);
        helper.setWorkingDirectory(folder.path());
        helper.start(QStringLiteral(ABANDON_HELPER), {QStringLiteral("startAndHang")});

        QList<pid_t> started;
        const auto reported = [&] {
            while (helper.canReadLine()) {
                const QList<QByteArray> fields = helper.readLine().trimmed().split(' ');
                if (fields.size() == 3 && fields.first() == "started")
                    started = {pid_t(fields.at(1).toLongLong()), pid_t(fields.at(2).toLongLong())};
            }
            return !started.isEmpty() || helper.state() == QProcess::NotRunning;
        };
        WAIT_VERIFY2(reported(), helper.readAllStandardError().constData(), patience);
        QVERIFY2(!started.isEmpty(), helper.readAllStandardError().constData());
        // Whatever happens below, nothing started here outlives this test.
        const auto endAll = qScopeGuard([&started] {
            for (const pid_t pid : qAsConst(started)) {
                if (!ended(pid)) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        });

        if (killed)
            QVERIFY(::kill(pid_t(helper.processId()), SIGKILL) == 0);
        WAIT_VERIFY(helper.state() == QProcess::NotRunning, patience);
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        if (!killed) {
            // QtTest reports its watchdog in the test's log.
            const QByteArray said = helper.readAllStandardOutput() + helper.readAllStandardError();
            QVERIFY2(said.contains("Test function timed out"), said.constData());
        }

        const char *const names[] = {"the program", "the hub"};
        for (int i = 0; i < started.size(); ++i) {
            const pid_t pid = started.at(i);
            WAIT_VERIFY2(ended(pid), QByteArray(names[i]) + " (pid " + QByteArray::number(pid) + ") outlived its test",
                         10000);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ProcessCleanup)

#include "tst_processcleanup.moc"
