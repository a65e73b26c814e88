#pragma once

// Helpers for tests that start the real program under the test display and watch it from
// outside: an environment that keeps each run inside folders of the test's own, the tools that
// list the window manager's windows, and one started process that ends with its test, however the
// test ends. The including test target defines ORBICASTER_BINARY as the program's path.

#include "ChildProcess.h"
#include "Waiting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#ifndef ORBICASTER_BINARY
#error "ORBICASTER_BINARY must name the program under test"
#endif

namespace Program {

// Generous: under a parallel test run a start takes a multiple of its usual second, and on two
// cores that other work keeps busy the first window of a sanitized build took more than 30 s.
// How fast the program starts is a matter for a benchmark, not for these waits.
constexpr int startTimeoutMs = 90000;
constexpr int endTimeoutMs = 20000;

inline const QString windowTitle = QStringLiteral("Orbicaster");

// The standard output of a tool that ran to a clean end, else nothing: a tool that failed, or
// hung on the display and was killed, says nothing a test could trust.
inline QString toolOutput(const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment = {})
{
    const ChildProcess::Result result = ChildProcess::run(program, arguments, 10000, environment);
    return result.succeeded() ? QString::fromLocal8Bit(result.output) : QString();
}

// The managed top-level windows titled like the program's that belong to pid, as the window
// manager lists them; other tests may show windows with the same title on the same display.
inline QStringList managedWindowsOf(qint64 pid)
{
    static const QRegularExpression line(QStringLiteral("^(0x[0-9a-fA-F]+)\\s+-?\\d+\\s+(\\d+)\\s+\\S+\\s+(.*)$"));
    QStringList windows;
    const QStringList lines = toolOutput(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && match.captured(2).toLongLong() == pid && match.captured(3) == windowTitle)
            windows << match.captured(1);
    }
    return windows;
}

// What the program sees of its user: home below it, with the usual folders, and the given
// runtime and temporary folders, so that nothing of the developer's own is read or written.
inline QProcessEnvironment isolatedEnvironment(const QString &home, const QString &runtime, const QString &temporary)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // No desktop session of the developer's may be reached.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// The folders of one run of the program, removed with the test: its home, its runtime folder
// (private, as a desktop session makes it), its temporary folder and any other by name.
class RunFolders
{
public:
    explicit RunFolders(const QString &prefix)
        : m_folders(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"))
    {
        QFile::setPermissions(folder("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool isValid() const { return m_folders.isValid(); }

    QString folder(const char *name) const
    {
        const QString path = m_folders.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    }

    QString home() const { return folder("home"); }

    QProcessEnvironment environment() const
    {
        return isolatedEnvironment(home(), folder("runtime"), folder("tmp"));
    }

private:
    QTemporaryDir m_folders;
};

// Where the program under home writes its log.
inline QString logPath(const QString &home)
{
    return home + QStringLiteral("/.local/share/Q7N/Orbicaster/Logs/Orbicaster.log");
}

// A fresh read every time: the program changes its files between the test's looks.
inline QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The warning and error lines that the QML engine or a QML file wrote to a program's log.
inline QStringList qmlComplaints(const QString &log)
{
    static const QRegularExpression complaint(
        QStringLiteral("^\\[[^\\]]*\\] \\[[WEC]\\] .*(\\.qml|qml:|QML|ReferenceError|TypeError|Binding loop).*$"),
        QRegularExpression::MultilineOption);
    QStringList lines;
    auto it = complaint.globalMatch(log);
    while (it.hasNext())
        lines << it.next().captured(0);
    return lines;
}

// One start of the program. A start left running by a failed check is killed with the test, and
// one whose test was aborted or killed goes with the test's process.
class Process
{
public:
    Process(const QProcessEnvironment &environment, const QString &workingDirectory, const QStringList &arguments)
    {
        Waiting::functionElapsedMs();
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.start(QStringLiteral(ORBICASTER_BINARY), arguments);
    }

    ~Process()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Kept from the start: after the end the process no longer tells it.
    qint64 pid() const { return m_pid; }
    QProcess &process() { return m_process; }
    QString windowId() const { return m_windowId; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    bool waitForWindow()
    {
        if (!m_process.waitForStarted(startTimeoutMs))
            return false;
        m_pid = m_process.processId();
        return Waiting::holdsWithin(
            [this] {
                const QStringList windows = isRunning() ? managedWindowsOf(m_pid) : QStringList();
                if (!windows.isEmpty())
                    m_windowId = windows.first();
                return !windows.isEmpty() || !isRunning();
            },
            startTimeoutMs)
            && !m_windowId.isEmpty();
    }

    // Asks the window manager to close the window, as a user's click on its close button does.
    bool closeWindow() const
    {
        return ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), m_windowId})
            .succeeded();
    }

    bool waitForEnd()
    {
        return Waiting::holdsWithin([this] { return m_process.state() == QProcess::NotRunning; }, endTimeoutMs);
    }

    bool endedWith(int exitCode) const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == exitCode;
    }

    // Everything written so far; the process's buffers are drained, so the text is kept here.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

    QByteArray errorOutput()
    {
        m_errorOutput += m_process.readAllStandardError();
        return m_errorOutput;
    }

    QByteArray diagnostics()
    {
        return "state " + QByteArray::number(m_process.state()) + " (" + m_process.errorString().toUtf8()
               + "), exit status " + QByteArray::number(m_process.exitStatus()) + ", exit code "
               + QByteArray::number(m_process.exitCode()) + "\nstdout:\n" + output() + "\nstderr:\n" + errorOutput();
    }

private:
    ChildProcess m_process;
    qint64 m_pid = 0;
    QString m_windowId;
    QByteArray m_output;
    QByteArray m_errorOutput;
};

}
