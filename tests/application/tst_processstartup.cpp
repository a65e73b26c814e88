// Starts the real program under the test display and watches it from outside: its window as the
// window manager sees it, its settings file, its log and its exit code. Everything the program
// writes goes to folders of the test's own, so runs in parallel never meet.

#include "ProgramProcess.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using Program::startTimeoutMs;
using Program::toolOutput;

const QStringList schemes = {QStringLiteral("q7norbicaster"), QStringLiteral("q7nocregistration")};

// The folders of one user of the program. Consecutive runs share them, as the runs of one user
// share their settings; each run still gets runtime and temporary folders of its own, so that
// nothing one run leaves there (sockets, lock files) decides how the next one starts.
class ProgramHome
{
public:
    ProgramHome()
        : m_dir(QDir::tempPath() + QStringLiteral("/orbicaster-home-XXXXXX"))
    {
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &sub) const { return m_dir.path() + QLatin1Char('/') + sub; }
    QString configHome() const { return path(QStringLiteral("home/.config")); }
    QString dataHome() const { return path(QStringLiteral("home/.local/share")); }
    QString settingsPath() const { return configHome() + QStringLiteral("/Q7N/Orbicaster.conf"); }
    QString logPath() const { return Program::logPath(path(QStringLiteral("home"))); }
    QString desktopFilePath(const QString &scheme) const
    {
        return dataHome() + QStringLiteral("/applications/orbicaster-%1.desktop").arg(scheme);
    }

    QProcessEnvironment environmentForNextRun()
    {
        const QString runtime = path(QStringLiteral("runtime-%1").arg(++m_runs));
        const QString temporary = path(QStringLiteral("tmp-%1").arg(m_runs));
        QDir().mkpath(path(QStringLiteral("home")));
        QDir().mkpath(runtime);
        QDir().mkpath(temporary);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        return Program::isolatedEnvironment(path(QStringLiteral("home")), runtime, temporary);
    }

    // The tools the program runs see the same folders as the program.
    QProcessEnvironment toolEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        return environment;
    }

    // A fresh reader every time: the file changes under us between runs.
    bool hasSetting(const QString &key) const { return QSettings(settingsPath(), QSettings::IniFormat).contains(key); }
    QVariant setting(const QString &key) const { return QSettings(settingsPath(), QSettings::IniFormat).value(key); }
    QString settingsText() const { return Program::readText(settingsPath()); }
    QString logText() const { return Program::readText(logPath()); }

private:
    QTemporaryDir m_dir;
    int m_runs = 0;
};

// Pixels of the window as the X server holds them: a window that is mapped but never drawn
// (no GL context, a failed scene graph) shows black or whatever lay below it. The program's
// background is a light gradient under the login page.
bool windowShowsItsBackground(const QString &windowId)
{
    bool converted = false;
    const WId id = windowId.toULongLong(&converted, 16);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!converted || !screen)
        return false;
    // Another test's window may cover ours for a moment: bring ours to the front before looking.
    ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), windowId});
    const QImage image = screen->grabWindow(id).toImage();
    if (image.width() < 100 || image.height() < 100)
        return false;
    // Most of a sparse grid shows the light background; the rest is the page's content.
    int points = 0;
    int light = 0;
    for (int y = 10; y < image.height(); y += 20) {
        for (int x = 10; x < image.width(); x += 20) {
            const QColor seen = image.pixelColor(x, y);
            ++points;
            if (seen.alpha() == 255 && qMin(seen.red(), qMin(seen.green(), seen.blue())) >= 0xc8)
                ++light;
        }
    }
    if (light * 10 < points * 7)
        return false;
    return true;
}

// One start of the program in the folders of home, and what only this test asks of its window.
class ProgramRun : public Program::Process
{
public:
    ProgramRun(ProgramHome &home, const QStringList &arguments = {})
        : Program::Process(home.environmentForNextRun(), home.path(QStringLiteral("home")), arguments)
    {
    }

    bool waitForRenderedWindow() const
    {
        QDeadlineTimer deadline(startTimeoutMs);
        while (!windowShowsItsBackground(windowId())) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return true;
    }
};

struct DeviceLine
{
    QString identifier;
    QString hostName;
    QString client;
};

QList<DeviceLine> deviceLines(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("\\[I\\] Device (\\S+) on (.+), client (\\S+)$"),
                                         QRegularExpression::MultilineOption);
    QList<DeviceLine> lines;
    auto it = line.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        lines.append({match.captured(1), match.captured(2), match.captured(3)});
    }
    return lines;
}

}

class tst_ProcessStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void orderlyQuitAndNextStart();
    void terminationIsRecordedForTheNextStart_data();
    void terminationIsRecordedForTheNextStart();
    void networkAliasReachesTheIdentityButIsNotStored();
    void launchLinkArgumentIsHandled();
    void commandLineEndsBeforeAnyWindow_data();
    void commandLineEndsBeforeAnyWindow();
};

void tst_ProcessStartup::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display with a window manager (scripts/test.sh provides one)");
    QVERIFY2(QFileInfo(QStringLiteral(ORBICASTER_BINARY)).isExecutable(), ORBICASTER_BINARY);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty(), "wmctrl is not installed");
    QVERIFY2(!toolOutput(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty(),
             "no window manager runs on the display");
}

void tst_ProcessStartup::orderlyQuitAndNextStart()
{
    ProgramHome home;
    QVERIFY(home.isValid());
    const QString program = QFileInfo(QStringLiteral(ORBICASTER_BINARY)).canonicalFilePath();

    QHash<QString, QByteArray> registrations;
    QHash<QString, QDateTime> registrationTimes;
    {
        ProgramRun first(home);
        QVERIFY2(first.waitForWindow(), first.diagnostics().constData());
        QVERIFY2(first.waitForRenderedWindow(), "the window shows no content of the program's");

        // Nothing was there before the first run, which counts as a run that did not end cleanly.
        QCOMPARE(home.setting(QStringLiteral("recoveryLastRunCrashed")).toBool(), true);
        QVERIFY(!home.hasSetting(QStringLiteral("recoveryNormalTermination")));

        // The handlers are written once the window shows, and xdg-mime runs in the background.
        for (const QString &scheme : schemes) {
            const QString path = home.desktopFilePath(scheme);
            WAIT_VERIFY2(QFileInfo(path).size() > 0, qPrintable(path), startTimeoutMs);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            registrations.insert(scheme, file.readAll());
            registrationTimes.insert(scheme, QFileInfo(path).lastModified());
            const QString entry = QString::fromUtf8(registrations.value(scheme));
            QVERIFY2(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/%1;\n").arg(scheme)), qPrintable(entry));
            QVERIFY2(entry.contains(QStringLiteral("\nExec=\"%1\" %u\n").arg(program)), qPrintable(entry));
            // Links of the scheme open this program once xdg-mime took it as the default handler.
            if (!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
                const auto handler = [&] {
                    return toolOutput(QStringLiteral("xdg-mime"),
                                      {QStringLiteral("query"), QStringLiteral("default"),
                                       QStringLiteral("x-scheme-handler/") + scheme},
                                      home.toolEnvironment())
                        .trimmed();
                };
                WAIT_COMPARE(handler(), QFileInfo(path).fileName(), startTimeoutMs);
            }
        }

        QVERIFY(first.closeWindow());
        QVERIFY2(first.waitForEnd(), first.diagnostics().constData());
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);

        const QString log = home.logText();
        QCOMPARE(log.count(QStringLiteral("Orbicaster START 3.0.27(7458) 9e8c5f1e")), 1);
        QCOMPARE(log.count(QStringLiteral("Orbicaster QUIT")), 1);
        QVERIFY(!home.hasSetting(QStringLiteral("recoveryLastRunCrashed")));
        QCOMPARE(home.setting(QStringLiteral("recoveryNormalTermination")).toBool(), true);
    }

    ProgramRun second(home);
    QVERIFY2(second.waitForWindow(), second.diagnostics().constData());
    QVERIFY(home.hasSetting(QStringLiteral("recoveryLastRunCrashed")));
    QCOMPARE(home.setting(QStringLiteral("recoveryLastRunCrashed")).toBool(), false);
    QVERIFY(!home.hasSetting(QStringLiteral("recoveryNormalTermination")));
    QVERIFY(!home.hasSetting(QStringLiteral("recoveryCaughtKillSignal")));

    // An unchanged registration is left alone: rewriting it at every start would wake every
    // desktop-database watcher of the session for nothing.
    for (const QString &scheme : schemes) {
        const QString path = home.desktopFilePath(scheme);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), registrations.value(scheme));
        QCOMPARE(QFileInfo(path).lastModified(), registrationTimes.value(scheme));
    }

    QVERIFY(second.closeWindow());
    QVERIFY2(second.waitForEnd(), second.diagnostics().constData());
    QCOMPARE(second.process().exitCode(), 0);
}

void tst_ProcessStartup::terminationIsRecordedForTheNextStart_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("caught");

    // A caught signal ends the run through the event loop with the signal number as exit code;
    // SIGKILL cannot be caught and looks like a crash to the next start.
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void tst_ProcessStartup::terminationIsRecordedForTheNextStart()
{
    QFETCH(int, sig);
    QFETCH(bool, caught);

    ProgramHome home;
    QVERIFY(home.isValid());
    {
        ProgramRun run(home);
        QVERIFY2(run.waitForWindow(), run.diagnostics().constData());
        QCOMPARE(::kill(pid_t(run.pid()), sig), 0);
        QVERIFY2(run.waitForEnd(), run.diagnostics().constData());

        if (caught) {
            QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.process().exitCode(), sig);
            QCOMPARE(home.setting(QStringLiteral("recoveryCaughtKillSignal")).toBool(), true);
            QVERIFY(!home.hasSetting(QStringLiteral("recoveryNormalTermination")));
            QVERIFY(home.logText().contains(QStringLiteral("Orbicaster QUIT")));
        } else {
            QCOMPARE(run.process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(home.setting(QStringLiteral("recoveryLastRunCrashed")).toBool(), true);
            QVERIFY(!home.logText().contains(QStringLiteral("Orbicaster QUIT")));
        }
    }

    ProgramRun next(home);
    QVERIFY2(next.waitForWindow(), next.diagnostics().constData());
    QVERIFY(home.hasSetting(QStringLiteral("recoveryLastRunCrashed")));
    QCOMPARE(home.setting(QStringLiteral("recoveryLastRunCrashed")).toBool(), !caught);
    QVERIFY(!home.hasSetting(QStringLiteral("recoveryCaughtKillSignal")));
    QVERIFY(!home.hasSetting(QStringLiteral("recoveryNormalTermination")));
}

void tst_ProcessStartup::networkAliasReachesTheIdentityButIsNotStored()
{
    const QString alias = QStringLiteral("Lab7");
    ProgramHome home;
    QVERIFY(home.isValid());

    for (const QStringList &arguments : {QStringList(), QStringList {QStringLiteral("-m"), alias}}) {
        ProgramRun run(home, arguments);
        QVERIFY2(run.waitForWindow(), run.diagnostics().constData());
        // The orderly end flushes the log; a killed run could lose its last lines.
        QVERIFY(run.closeWindow());
        QVERIFY2(run.waitForEnd(), run.diagnostics().constData());
        QCOMPARE(run.process().exitCode(), 0);
    }

    const QList<DeviceLine> lines = deviceLines(home.logText());
    QVERIFY2(lines.size() == 2, qPrintable(home.logText()));
    const DeviceLine &plain = lines.at(0);
    const DeviceLine &aliased = lines.at(1);
    QVERIFY(!plain.hostName.isEmpty());
    QCOMPARE(aliased.hostName, plain.hostName + alias);
    QVERIFY(aliased.identifier != plain.identifier);
    QCOMPARE(plain.client, plain.identifier + QStringLiteral("-oc"));
    QCOMPARE(aliased.client, aliased.identifier + QStringLiteral("-oc"));

    QVERIFY(!home.hasSetting(QStringLiteral("deviceNetworkAlias")));
    QVERIFY2(!home.settingsText().contains(alias), qPrintable(home.settingsText()));
}

// A link the desktop opened the program with is read once the interface is up, and its password
// never reaches the log.
void tst_ProcessStartup::launchLinkArgumentIsHandled()
{
    ProgramHome home;
    QVERIFY(home.isValid());
    ProgramRun run(home, {QStringLiteral("q7norbicaster://abcd-efgh/8642/join")});
    QVERIFY2(run.waitForWindow(), run.diagnostics().constData());
    WAIT_VERIFY(home.logText().contains(QStringLiteral("Open event: URL set to join")), startTimeoutMs);
    QVERIFY(run.closeWindow());
    QVERIFY2(run.waitForEnd(), run.diagnostics().constData());
    QCOMPARE(run.process().exitCode(), 0);

    const QString log = home.logText();
    QCOMPARE(log.count(QStringLiteral("Open event: Connection URL")), 1);
    QVERIFY2(!log.contains(QStringLiteral("8642")), qPrintable(log));
}

void tst_ProcessStartup::commandLineEndsBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("output");

    QTest::newRow("version") << QStringList {QStringLiteral("--version")} << true << QStringLiteral("Orbicaster 3.0.27\n");
    QTest::newRow("help") << QStringList {QStringLiteral("--help")} << true << QStringLiteral("-m <alias>");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--no-such-option")} << false
                                    << QStringLiteral("Unknown option 'no-such-option'");
    QTest::newRow("alias without value") << QStringList {QStringLiteral("-m")} << false << QStringLiteral("Missing value after '-m'");
}

void tst_ProcessStartup::commandLineEndsBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeds);
    QFETCH(QString, output);

    ProgramHome home;
    QVERIFY(home.isValid());
    ProgramRun run(home, arguments);
    QVERIFY2(run.waitForEnd(), run.diagnostics().constData());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    if (succeeds) {
        QVERIFY2(run.process().exitCode() == 0, run.diagnostics().constData());
        QVERIFY2(run.output().contains(output.toUtf8()), run.diagnostics().constData());
    } else {
        QVERIFY2(run.process().exitCode() != 0, run.diagnostics().constData());
        QVERIFY2(run.errorOutput().contains(output.toUtf8()), run.diagnostics().constData());
    }

    // The run never reached the point where a window is made: no start was logged and no
    // recovery flag written.
    QVERIFY2(!home.logText().contains(QStringLiteral("Orbicaster START")), qPrintable(home.logText()));
    QVERIFY(!home.hasSetting(QStringLiteral("recoveryLastRunCrashed")));
}

// The test's own connection to the display grabs the program's window; without a display there
// is nothing to test and the test case skips itself.
int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    tst_ProcessStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnvironment::exec(&test, argc, argv);
}

#include "tst_processstartup.moc"
