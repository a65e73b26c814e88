// The real program in a session with a hub in a process of its own, on the test network: the hub
// process is killed outright, so it never ends the session, and a few seconds later the program
// is told to terminate. Its peer connection is still probing the vanished hub when the quit
// begins, and the quit must stay orderly every time: no death by signal, the exit code of a
// caught SIGTERM.

#include "AttemptFailure.h"
#include "HubProcess.h"
#include "ProgramProcess.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>

namespace {

// Generous: a session comes up in seconds, but the suite runs in parallel on small machines and
// under AddressSanitizer.
constexpr int sessionPatience = 90000;
// The program's start and its longest search for the hub (four steps of five seconds), with
// room for a loaded machine.
constexpr int walkPatience = 60000;
// Four digits: a launch link carries its password as such a group.
const QString hubPassword = QStringLiteral("2468");

}

class tst_QuitAfterHubLoss : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void terminationAfterTheHubVanishedIsOrderly_data();
    void terminationAfterTheHubVanishedIsOrderly();
};

void tst_QuitAfterHubLoss::initTestCase()
{
    if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
        || qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    QVERIFY2(QFileInfo(QStringLiteral(ORBICASTER_BINARY)).isExecutable(), ORBICASTER_BINARY);
    QVERIFY2(QFileInfo(QStringLiteral(ORBICASTER_HUB_HELPER)).isExecutable(), ORBICASTER_HUB_HELPER);
}

void tst_QuitAfterHubLoss::terminationAfterTheHubVanishedIsOrderly_data()
{
    QTest::addColumn<int>("delayMs");

    // From a quit that overtakes the news of the loss to ones while the peer connection, having
    // given the hub up as unreachable (from about 2.5 s on), probes it many times a second. A
    // line of the library meets the very end of the process only by chance, so most rounds fall
    // in that span.
    for (const int delay : {500, 1500, 2500, 3000, 3500, 4000, 4500, 5000})
        QTest::addRow("%d ms after the hub died", delay) << delay;
}

void tst_QuitAfterHubLoss::terminationAfterTheHubVanishedIsOrderly()
{
    QFETCH(int, delayMs);

    const Program::RunFolders folders(QStringLiteral("orbicaster-quit"));
    QVERIFY(folders.isValid());
    const QString home = folders.home();

    HubProcess hub({QStringLiteral("--password"), hubPassword}, folders.folder("hub"));
    WAIT_VERIFY2(hub.ready(), hub.transcript().constData(), sessionPatience);

    const QString link = QStringLiteral("q7norbicaster://%1/%2").arg(HubProcess::address(), hubPassword);
    Program::Process program(folders.environment(), home, {link});
    QVERIFY2(program.process().waitForStarted(Program::startTimeoutMs), program.diagnostics().constData());
    const qint64 pid = program.process().processId();

    // The program's first data-channel request reaches the hub only over a connected peer connection.
    const auto sessionDiagnostics = [&] {
        return program.diagnostics() + "\nprogram log:\n" + Program::readText(Program::logPath(home)).toUtf8()
               + "\nhub:\n" + hub.transcript();
    };
    // The program gives each step of finding the hub five seconds, twenty at most for the whole
    // walk; on a machine so busy that the hub could not answer in time the walk ends without a
    // session, and only the log says that the attempt timed out (a link's attempt shows nothing);
    // on one so busy that the program is still starting, it says nothing of an attempt at all.
    // The person, seeing nothing happen, opens the link again: a second start hands it to the
    // running program. An attempt that failed otherwise fails the test at once.
    const QString sessionBegun = QStringLiteral("connecting to %1 over the").arg(HubProcess::address());
    const auto begun = [&] { return Program::readText(Program::logPath(home)).contains(sessionBegun); };
    // Where the log of the link's latest opening begins.
    int openedAt = 0;
    const auto openingSaid = [&] { return Program::readText(Program::logPath(home)).mid(openedAt); };
    for (int opened = 1;
         !Waiting::holdsWithin(
             [&] { return begun() || !program.isRunning() || openingSaid().contains(TryingAgain::pickerGaveUp); },
             walkPatience)
         || (!begun() && program.isRunning());
         ++opened) {
        // No session and no attempt given up in the person's patience is a program still busy
        // starting on a loaded machine: its time ran out too.
        const QString said = openingSaid();
        const TryingAgain::Failure failure = said.contains(TryingAgain::pickerGaveUp)
            ? TryingAgain::connectionFailure(said.split(QLatin1Char('\n')))
            : TryingAgain::Failure::explained(
                QStringLiteral("no session begun and no attempt given up within %1 s").arg(walkPatience / 1000));
        if (failure.kind != TryingAgain::Failure::Explained) {
            QFAIL(Waiting::told("no session after the link was opened, and not as a loaded machine fails: "
                                    + failure.what.toUtf8(),
                                sessionDiagnostics(), __FILE__, __LINE__)
                      .constData());
        }
        if (opened >= 3) {
            QFAIL(Waiting::told("the link's attempt timed out three times in a row: " + failure.what.toUtf8(),
                                sessionDiagnostics(), __FILE__, __LINE__)
                      .constData());
        }
        qInfo("no session after the link was opened (%s): it is opened again", qPrintable(failure.what));
        openedAt = Program::readText(Program::logPath(home)).size();
        Program::Process again(folders.environment(), home, {link});
        QVERIFY2(again.waitForEnd(), again.diagnostics().constData());
    }
    WAIT_VERIFY2(hub.heardFromClient() || !program.isRunning(), sessionDiagnostics().constData(),
                 sessionPatience);
    QVERIFY2(program.isRunning(), sessionDiagnostics().constData());

    QVERIFY(hub.killOutright());
    QTest::qWait(delayMs);
    QVERIFY2(program.isRunning(), program.diagnostics().constData());
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);

    QVERIFY2(program.waitForEnd(), program.diagnostics().constData());
    QVERIFY2(program.process().exitStatus() == QProcess::NormalExit, program.diagnostics().constData());
    QVERIFY2(program.endedWith(SIGTERM), program.diagnostics().constData());
    QVERIFY2(Program::readText(Program::logPath(home)).contains(QStringLiteral("Orbicaster QUIT")),
             program.diagnostics().constData());
}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QCoreApplication app(argc, argv);
    tst_QuitAfterHubLoss test;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnvironment::exec(&test, argc, argv);
}

#include "tst_quitafterhubloss.moc"
