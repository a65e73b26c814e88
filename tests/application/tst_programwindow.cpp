// The real program's window under the test display, watched through its log: the login page and
// the session board load without a single QML warning, and closing the window ends the program.

#include "ProgramProcess.h"
#include "Waiting.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Program::startTimeoutMs;

// The window's width as the X server has it.
int windowWidth(const QString &windowId)
{
    static const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
    const QRegularExpressionMatch match =
        width.match(Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}

class tst_ProgramWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsWithoutQmlWarnings_data()
    {
        QTest::addColumn<bool>("board");

        QTest::newRow("login page") << false;
        QTest::newRow("session board") << true;
    }

    void loadsWithoutQmlWarnings()
    {
        QFETCH(bool, board);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orbicaster-window-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const QString temporary = dir.filePath(QStringLiteral("tmp"));
        for (const QString &path : {home, runtime, temporary})
            QVERIFY(QDir().mkpath(path));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (board) {
            QSettings settings(home + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("bypassLoginScreen"), true);
            settings.setValue(QStringLiteral("enableDebugSettings"), true);
            settings.setValue(QStringLiteral("showDebugConnectedToggle"), true);
            settings.setValue(QStringLiteral("showWindowFrameRate"), true);
        }

        Program::Process run(Program::isolatedEnvironment(home, runtime, temporary), home, {});
        QVERIFY2(run.waitForWindow(), run.diagnostics().constData());

        // The updater's first check comes two seconds after the root item made it: by then the
        // window's deferred parts (loaders, the tray, the popups) have been built.
        const QString logPath = Program::logPath(home);
        WAIT_VERIFY(Program::readText(logPath).contains(QStringLiteral("maintenancetool")),
                    startTimeoutMs);

        // The board's window is wider than the login page's.
        WAIT_COMPARE(windowWidth(run.windowId()), board ? 1300 : 600, startTimeoutMs);

        QVERIFY(run.closeWindow());
        QVERIFY2(run.waitForEnd(), run.diagnostics().constData());
        QVERIFY2(run.endedWith(0), run.diagnostics().constData());

        const QString log = Program::readText(logPath);
        QVERIFY2(log.contains(QStringLiteral("Orbicaster QUIT")), qPrintable(log));
        const QStringList complaints = Program::qmlComplaints(log);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_ProgramWindow)
#include "tst_programwindow.moc"
