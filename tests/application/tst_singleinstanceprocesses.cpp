// Two real starts of the program in one user session under the test display: the later one hands
// its arguments to the running one, brings its window back, takes over after a kill, or runs beside
// it under a network alias. Each case has a session of its own (home, settings, log, runtime
// folder), so the cases and other tests on the same display never meet.

#include "ProgramProcess.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using Program::managedWindowsOf;
using Program::startTimeoutMs;
using Program::toolOutput;
using Program::windowTitle;

const QString connectionLink = QStringLiteral("q7norbicaster://abcd-efgh/1234");
const QString handOverText = QStringLiteral("Handle arguments passed from new instances: ");
const QString redactedLink = QStringLiteral("q7norbicaster://[redacted]");
const QString connectionLinkText = QStringLiteral("Open event: Connection URL");

QString decimalId(const QString &windowId)
{
    return QString::number(windowId.toULongLong(nullptr, 16));
}

// "Normal" or "Iconic", as the window manager keeps it in WM_STATE.
QString windowState(const QString &windowId)
{
    static const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    return state.match(toolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId, QStringLiteral("WM_STATE")}))
        .captured(1);
}

bool isViewable(const QString &windowId)
{
    return toolOutput(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^%1$").arg(windowTitle)})
        .split(QLatin1Char('\n'))
        .contains(decimalId(windowId));
}

// The folders of one user session, shared by every start in it.
class Session
{
public:
    Session()
        : m_dir(QDir::tempPath() + QStringLiteral("/orbicaster-guard-XXXXXX"))
    {
        for (const char *sub : {"home/.config", "home/.local/share", "home/.cache", "runtime", "tmp"})
            QDir().mkpath(path(QLatin1String(sub)));
        QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &sub) const { return m_dir.path() + QLatin1Char('/') + sub; }
    QString runtimeFolder() const { return path(QStringLiteral("runtime")); }

    QProcessEnvironment environment() const
    {
        return Program::isolatedEnvironment(path(QStringLiteral("home")), runtimeFolder(), path(QStringLiteral("tmp")));
    }

    QStringList guardFiles() const
    {
        return QDir(runtimeFolder()).entryList({QStringLiteral("qsingleinstance-*")}, QDir::AllEntries | QDir::System);
    }

    // The process that holds the guard's lock, by the lock file's first line.
    qint64 lockOwner() const
    {
        for (const QString &name : guardFiles()) {
            QFile file(QDir(runtimeFolder()).filePath(name));
            if (name.endsWith(QStringLiteral(".lock")) && file.open(QIODevice::ReadOnly))
                return file.readLine().trimmed().toLongLong();
        }
        return 0;
    }

    QStringList logLines() const
    {
        return Program::readText(Program::logPath(path(QStringLiteral("home")))).split(QLatin1Char('\n'));
    }

private:
    QTemporaryDir m_dir;
};

// One start of the program in the folders of session.
class Start : public Program::Process
{
public:
    Start(const Session &session, const QStringList &arguments = {})
        : Program::Process(session.environment(), session.path(QStringLiteral("home")), arguments)
    {
    }
};

QStringList linesWith(const QStringList &lines, const QString &text)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.contains(text))
            found << line;
    }
    return found;
}

// The argument list as the log writes it: a compact JSON array.
QString listText(const QStringList &arguments)
{
    return QStringLiteral("[\"%1\"]").arg(arguments.join(QStringLiteral("\",\"")));
}

}

class tst_SingleInstanceProcesses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void laterStartHandsItsArgumentsOver_data();
    void laterStartHandsItsArgumentsOver();
    void laterStartBringsTheWindowBack();
    void killedMasterIsReplaced();
    void networkAliasRunsBeside_data();
    void networkAliasRunsBeside();
};

void tst_SingleInstanceProcesses::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display with a window manager (scripts/test.sh provides one)");
    QVERIFY2(QFileInfo(QStringLiteral(ORBICASTER_BINARY)).isExecutable(), ORBICASTER_BINARY);
    for (const char *tool : {"wmctrl", "xdotool", "xprop"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
    QVERIFY2(!toolOutput(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty(),
             "no window manager runs on the display");
}

void tst_SingleInstanceProcesses::laterStartHandsItsArgumentsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("handledLine");

    // The log shows a link's scheme only: the rest carries the hub's password.
    QTest::newRow("link") << QStringList {connectionLink} << QStringList {redactedLink} << connectionLinkText;
    QTest::newRow("registration link") << QStringList {QStringLiteral("q7nocregistration://validate/Secret-1")}
                                       << QStringList {QStringLiteral("q7nocregistration://[redacted]")}
                                       << QStringLiteral("Open event: Registration URL");
    // An alias that reads false keeps the guard; neither the option nor its value is a link.
    QTest::newRow("alias that keeps the guard") << QStringList {QStringLiteral("-m"), QStringLiteral("false")}
                                                << QStringList {QStringLiteral("-m"), QStringLiteral("false")} << QString();
    QTest::newRow("alias that keeps the guard, and a link")
        << QStringList {QStringLiteral("-m"), QStringLiteral("0"), connectionLink}
        << QStringList {QStringLiteral("-m"), QStringLiteral("0"), redactedLink} << connectionLinkText;
}

void tst_SingleInstanceProcesses::laterStartHandsItsArgumentsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, logged);
    QFETCH(QString, handledLine);

    Session session;
    QVERIFY(session.isValid());
    Start first(session);
    QVERIFY2(first.waitForWindow(), first.diagnostics().constData());

    Start second(session, arguments);
    QVERIFY2(second.waitForEnd(), second.diagnostics().constData());
    QVERIFY2(second.endedWith(0), second.diagnostics().constData());
    QVERIFY2(first.isRunning(), first.diagnostics().constData());

    // The log is complete once the first has quit.
    QVERIFY(first.closeWindow());
    QVERIFY2(first.waitForEnd(), first.diagnostics().constData());
    QVERIFY2(first.endedWith(0), first.diagnostics().constData());

    const QStringList log = session.logLines();
    // The later start never brought up an interface of its own.
    QCOMPARE(linesWith(log, QStringLiteral("Orbicaster START")).size(), 1);
    const QStringList handOvers = linesWith(log, handOverText);
    QCOMPARE(handOvers.size(), 1);
    QVERIFY2(handOvers.first().contains(QStringLiteral("[W] ")), qPrintable(handOvers.first()));
    QVERIFY2(handOvers.first().endsWith(handOverText + listText(QStringList {QStringLiteral(ORBICASTER_BINARY)} + logged)),
             qPrintable(handOvers.first()));

    for (const QString &kind : {connectionLinkText, QStringLiteral("Open event: Registration URL")})
        QCOMPARE(linesWith(log, kind).size(), kind == handledLine ? 1 : 0);
    if (!handledLine.isEmpty())
        QVERIFY(log.indexOf(linesWith(log, handledLine).first()) > log.indexOf(handOvers.first()));
    QVERIFY(linesWith(log, QStringLiteral("1234")).isEmpty());
    QVERIFY(linesWith(log, QStringLiteral("Secret-1")).isEmpty());
}

void tst_SingleInstanceProcesses::laterStartBringsTheWindowBack()
{
    Session session;
    QVERIFY(session.isValid());
    Start first(session);
    QVERIFY2(first.waitForWindow(), first.diagnostics().constData());
    WAIT_COMPARE(windowState(first.windowId()), QStringLiteral("Normal"), startTimeoutMs);

    QVERIFY(ChildProcess::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), decimalId(first.windowId())})
                .succeeded());
    WAIT_COMPARE(windowState(first.windowId()), QStringLiteral("Iconic"), 10000);
    // The window manager marks the window iconic before it unmaps it.
    WAIT_VERIFY(!isViewable(first.windowId()), 10000);

    Start second(session);
    QVERIFY2(second.waitForEnd(), second.diagnostics().constData());
    QVERIFY2(second.endedWith(0), second.diagnostics().constData());

    WAIT_COMPARE(windowState(first.windowId()), QStringLiteral("Normal"), 10000);
    WAIT_VERIFY(isViewable(first.windowId()), 10000);
    QCOMPARE(managedWindowsOf(first.pid()).size(), 1);

    QVERIFY(first.closeWindow());
    QVERIFY2(first.waitForEnd(), first.diagnostics().constData());
    QVERIFY2(first.endedWith(0), first.diagnostics().constData());
    // A list with only the program path is not logged and carries no link.
    const QStringList log = session.logLines();
    QCOMPARE(linesWith(log, handOverText).size(), 0);
    QCOMPARE(linesWith(log, QStringLiteral("Open event:")).size(), 0);
}

void tst_SingleInstanceProcesses::killedMasterIsReplaced()
{
    Session session;
    QVERIFY(session.isValid());
    Start killed(session);
    QVERIFY2(killed.waitForWindow(), killed.diagnostics().constData());
    const QStringList guardFiles = session.guardFiles();
    QCOMPARE(guardFiles.size(), 2);
    QCOMPARE(session.lockOwner(), killed.pid());

    QCOMPARE(::kill(pid_t(killed.pid()), SIGKILL), 0);
    QVERIFY2(killed.waitForEnd(), killed.diagnostics().constData());
    QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
    // Nothing cleaned up: the lock names a process that is gone, the socket has no server.
    QCOMPARE(session.guardFiles(), guardFiles);

    Start next(session);
    QVERIFY2(next.waitForWindow(), next.diagnostics().constData());
    QCOMPARE(session.lockOwner(), next.pid());

    // The new master serves where the killed one left its socket.
    Start later(session, {connectionLink});
    QVERIFY2(later.waitForEnd(), later.diagnostics().constData());
    QVERIFY2(later.endedWith(0), later.diagnostics().constData());

    QVERIFY2(next.isRunning(), next.diagnostics().constData());
    QCOMPARE(managedWindowsOf(next.pid()).size(), 1);
    QVERIFY(next.closeWindow());
    QVERIFY2(next.waitForEnd(), next.diagnostics().constData());
    QVERIFY2(next.endedWith(0), next.diagnostics().constData());
    QCOMPARE(session.guardFiles(), QStringList());

    const QStringList handOvers = linesWith(session.logLines(), handOverText);
    QCOMPARE(handOvers.size(), 1);
    QVERIFY2(handOvers.first().contains(redactedLink), qPrintable(handOvers.first()));
}

void tst_SingleInstanceProcesses::networkAliasRunsBeside_data()
{
    QTest::addColumn<QStringList>("firstArguments");
    QTest::addColumn<QStringList>("secondArguments");

    QTest::newRow("two aliases") << QStringList {QStringLiteral("-m"), QStringLiteral("alias1")}
                                 << QStringList {QStringLiteral("-m"), QStringLiteral("alias2")};
    // A start under an alias is not a later start of the guarded one: it runs as well.
    QTest::newRow("guarded, then an alias") << QStringList() << QStringList {QStringLiteral("-m"), QStringLiteral("alias2")};
}

void tst_SingleInstanceProcesses::networkAliasRunsBeside()
{
    QFETCH(QStringList, firstArguments);
    QFETCH(QStringList, secondArguments);

    Session session;
    QVERIFY(session.isValid());
    Start first(session, firstArguments);
    QVERIFY2(first.waitForWindow(), first.diagnostics().constData());
    Start second(session, secondArguments);
    QVERIFY2(second.waitForWindow(), second.diagnostics().constData());
    QVERIFY2(first.isRunning(), first.diagnostics().constData());

    // Only a guarded start leaves its lock and socket; a start under an alias makes neither.
    const bool firstGuarded = firstArguments.isEmpty();
    QCOMPARE(session.guardFiles().size(), firstGuarded ? 2 : 0);
    if (firstGuarded)
        QCOMPARE(session.lockOwner(), first.pid());

    for (Start *start : {&first, &second}) {
        QVERIFY(start->closeWindow());
        QVERIFY2(start->waitForEnd(), start->diagnostics().constData());
        QVERIFY2(start->endedWith(0), start->diagnostics().constData());
    }
    QCOMPARE(linesWith(session.logLines(), QStringLiteral("Orbicaster START")).size(), 2);
    QCOMPARE(linesWith(session.logLines(), handOverText).size(), 0);
    QCOMPARE(session.guardFiles(), QStringList());
}

ORBICASTER_TEST_MAIN(tst_SingleInstanceProcesses, QCoreApplication)

#include "tst_singleinstanceprocesses.moc"
