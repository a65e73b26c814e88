// The real program in a session with a hub in a process of its own, on the test network: the hub
// process is killed outright, so it never ends the session, and a few seconds later the program
// is told to terminate. Its peer connection is still probing the vanished hub when the quit
// begins, and the quit must stay orderly every time: no death by signal, the exit code of a
// caught SIGTERM.

#include "ProgramProcess.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Generous: a session comes up in seconds, but the suite runs in parallel on small machines and
// under AddressSanitizer.
constexpr int sessionPatience = 90000;
// Four digits: a launch link carries its password as such a group.
const QString hubPassword = QStringLiteral("2468");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// The hub role in a process of its own. It reports on standard output when it is ready and every
// data-channel request a client sent it; a request means the client's peer connection is up.
class HubProcess
{
public:
    explicit HubProcess(const QString &folder)
        : m_errorPath(folder + QStringLiteral("/stderr.txt"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The helper makes its folders below the temporary folder: they go with the test's.
        environment.insert(QStringLiteral("TMPDIR"), folder);
        m_process.setProcessEnvironment(environment);
        // The hub's media trace runs to hundreds of lines a session: kept for a failure only.
        m_process.setStandardErrorFile(m_errorPath);
        m_process.start(QStringLiteral(ORBICASTER_HUB_HELPER), {QStringLiteral("--password"), hubPassword});
    }

    ~HubProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    HubProcess(const HubProcess &) = delete;
    HubProcess &operator=(const HubProcess &) = delete;

    bool ready()
    {
        readReports();
        return m_ready;
    }

    bool heardFromClient()
    {
        readReports();
        return m_requests > 0;
    }

    // Gone without a word to anybody: the way a crashed or powered-off hub leaves.
    bool killOutright()
    {
        m_process.kill();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }

    QByteArray transcript() const
    {
        return "stdout:\n" + m_transcript + "\nstderr (end):\n" + Program::readText(m_errorPath).right(4000).toUtf8();
    }

private:
    void readReports()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            m_transcript += line;
            if (line.startsWith("ready "))
                m_ready = true;
            else if (line.startsWith("request "))
                ++m_requests;
        }
    }

    const QString m_errorPath;
    QProcess m_process;
    QByteArray m_transcript;
    bool m_ready = false;
    int m_requests = 0;
};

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
    if (hubAddress().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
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

    QTemporaryDir folders(QDir::tempPath() + QStringLiteral("/orbicaster-quit-XXXXXX"));
    QVERIFY(folders.isValid());
    const auto folder = [&folders](const char *name) {
        const QString path = folders.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    };
    const QString home = folder("home");
    const QString runtime = folder("runtime");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    HubProcess hub(folder("hub"));
    QTRY_VERIFY2_WITH_TIMEOUT(hub.ready(), hub.transcript().constData(), sessionPatience);

    const QString link = QStringLiteral("q7norbicaster://%1/%2").arg(hubAddress(), hubPassword);
    Program::Process program(Program::isolatedEnvironment(home, runtime, folder("tmp")), home, {link});
    QVERIFY2(program.process().waitForStarted(Program::startTimeoutMs), program.diagnostics().constData());
    const qint64 pid = program.process().processId();

    // The program's first data-channel request reaches the hub only over a connected peer connection.
    const auto sessionDiagnostics = [&] {
        return program.diagnostics() + "\nprogram log:\n" + Program::readText(Program::logPath(home)).toUtf8()
               + "\nhub:\n" + hub.transcript();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(hub.heardFromClient() || !program.isRunning(), sessionDiagnostics().constData(),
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
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitafterhubloss.moc"
