// A test that never ends on its own, started by tst_processcleanup: its one function starts the
// program and a hub through the shared test support, says their process ids on standard output
// ("started PROGRAM HUB") and then waits for what never comes, until QtTest's watchdog aborts it
// or it is killed, as a hung window test once was.

#include "HubProcess.h"
#include "ProgramProcess.h"

#include <QtTest>

#include <cstdio>

class AbandonHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startAndHang()
    {
        const Program::RunFolders folders(QStringLiteral("orbicaster-abandoned"));
        QVERIFY(folders.isValid());
        // No window: what matters is the process, and the display is other tests' to use.
        QProcessEnvironment environment = folders.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Program::Process program(environment, folders.home(), QStringList());
        HubProcess hub(QStringList(), folders.folder("hub"));
        QVERIFY(program.process().waitForStarted(Program::startTimeoutMs));
        // Both up and idle, as in the middle of a test: the program past its start, the hub ready.
        WAIT_VERIFY2(Program::readText(Program::logPath(folders.home())).contains(QStringLiteral("Device ")),
                     program.diagnostics().constData(), Program::startTimeoutMs);
        QVERIFY2(hub.waitForReady(), hub.transcript().constData());
        const qint64 hubId = hub.processId();
        std::printf("started %lld %lld\n", program.process().processId(), hubId);
        std::fflush(stdout);
        for (;;)
            QTest::qWait(1000);
    }
};

QTEST_GUILESS_MAIN(AbandonHelper)

#include "abandon_helper.moc"
