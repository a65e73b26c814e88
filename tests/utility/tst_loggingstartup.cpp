/*
 * Starts a separate probe program for each case and judges it by what the process leaves behind:
 * exit status, captured output and the files under its home. Each test creates a temporary home,
 * may seed a settings file in it, and hands it to runProbe, which points the child's environment
 * there. Seeding has to be finished before the probe starts, and the log file is read only once
 * the probe has ended.
 */
#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// What only a fresh process shows: the console level chosen from the stored "debug" setting at
// start, the log file after exit, and the guard against reading settings before the identity.
class TestLoggingStartup : public QObject
{
    Q_OBJECT

private:
    struct Run
    {
        // These defaults are what a timed-out run returns. CrashExit fails the tests that expect a
        // normal end, but it is also what the identity test expects, so that test needs the error
        // text to tell an abort from a hang.
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QString out;
        QString err;
    };

    static Run runProbe(const QString &home, const QString &mode)
    {
        // The XDG variables are set as well as HOME, because values inherited from the session
        // would take precedence over the paths derived from HOME and lead the probe to the real
        // user's files.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        ChildProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(STARTUP_PROBE_PATH), {mode});
        Run run;
        // False also means that the program could not be started. After a timeout the second wait
        // collects the killed child before its QProcess goes away.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private Q_SLOTS:
    void consoleLevelFollowsDebugSetting_data()
    {
        QTest::addColumn<QString>("debug"); // null: not stored
        QTest::addColumn<QString>("consoleLetters");
        // The letters stand in the order in which the probe logs. It ends with a second trace
        // line, so showing trace adds a T at both ends: "DIWEC" for 2 becomes "TDIWECT" for 3.
        QTest::newRow("absent") << QString() << "WEC";
        QTest::newRow("0") << "0" << "WEC";
        QTest::newRow("1") << "1" << "IWEC";
        QTest::newRow("2") << "2" << "DIWEC";
        QTest::newRow("3") << "3" << "TDIWECT";
        QTest::newRow("-1") << "-1" << "TDIWECT";
        QTest::newRow("not a number") << "verbose" << "WEC";
    }

    void consoleLevelFollowsDebugSetting()
    {
        QFETCH(QString, debug);
        QFETCH(QString, consoleLetters);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The block scope matters: the QSettings destructor writes the file, so the value is on
        // disk before the probe starts.
        if (!debug.isNull()) {
            QSettings stored(home.path() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat);
            stored.setValue(QStringLiteral("debug"), debug);
        }

        const Run run = runProbe(home.path(), QStringLiteral("log"));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);

        // Multiline mode lets ^ and $ match at each line, so other output is passed over. A line
        // such as "[12:34:56.789] [W] probe x" contributes the letter W.
        const QRegularExpression consoleLine(
            QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[([TDIWEC])\\] probe (\\w+)$"),
            QRegularExpression::MultilineOption);
        QString letters;
        for (auto it = consoleLine.globalMatch(run.out); it.hasNext();)
            letters += it.next().captured(1);
        QCOMPARE(letters, consoleLetters);

        // The file takes every level whatever the console shows, the last line included.
        QFile file(home.path() + QStringLiteral("/.local/share/Q7N/Orbicaster/Logs/Orbicaster.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QRegularExpression fileLine(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[([TDIWEC])\\] probe \\w+$"),
            QRegularExpression::MultilineOption);
        QString fileLetters;
        for (auto it = fileLine.globalMatch(text); it.hasNext();)
            fileLetters += it.next().captured(1);
        QCOMPARE(fileLetters, QStringLiteral("TDIWECT"));
        // The letter check would accept further text after the seventh line; this one requires the
        // final trace line, newline included, to be the very end of the file.
        QVERIFY(text.endsWith(QStringLiteral("] [T] probe last\n")));
    }

    void settingsBeforeIdentityEndTheProcess()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runProbe(home.path(), QStringLiteral("unnamed"));
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QVERIFY2(run.err.contains(QStringLiteral("Ack! ApplicationSettingsManager created before application info was setup")),
                 qPrintable(run.err));
        // The guard has to strike before anything is stored, so not even the settings directory
        // may exist.
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.config/Q7N")));
    }
};

ORBICASTER_TEST_MAIN(TestLoggingStartup, QCoreApplication)

#include "tst_loggingstartup.moc"
