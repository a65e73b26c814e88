#pragma once

// A process a test starts that never outlives the test, however the test ends: a failed check
// (its destructor kills it), QtTest's watchdog (an abort), CTest's kill at its time-out or a crash
// (the kernel kills it as the test process goes). A program left running would go on casting on
// the shared test display and answer the hubs of the tests that come after.
//
// The kernel's signal follows the thread that started the child, not the process: start children
// from the test's main thread only, as a worker thread that ends would take them along.
//
// The program's own children are its business: it runs the web engine in its own process, and
// what it starts (xdg-mime) ends on its own. scripts/test.sh stops and reports anything left over.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(QObject *parent = nullptr)
        : QProcess(parent)
    {
    }

    ~ChildProcess() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(10000);
        }
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // What a short tool run by run() left: whether it ended on its own, in time and in order, with
    // its exit code and what it wrote.
    struct Result
    {
        bool ended = false;
        int exitCode = -1;
        QByteArray output;
        QByteArray errorOutput;

        bool succeeded() const { return ended && exitCode == 0; }
    };

    // Runs a tool to its end, killed when it takes longer than timeoutMs: a tool that waits for
    // the display (xdotool's --sync, a server held by another client) must not hold the test for
    // longer than its own deadline.
    static Result run(const QString &program, const QStringList &arguments, int timeoutMs = 20000,
                      const QProcessEnvironment &environment = {})
    {
        ChildProcess tool;
        if (!environment.isEmpty())
            tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        Result result;
        if (!tool.waitForFinished(timeoutMs)) {
            if (tool.state() != QProcess::NotRunning)
                qWarning("%s did not end within %d ms: killed", qPrintable(program), timeoutMs);
            return result;
        }
        result.ended = tool.exitStatus() == QProcess::NormalExit;
        result.exitCode = tool.exitCode();
        result.output = tool.readAllStandardOutput();
        result.errorOutput = tool.readAllStandardError();
        return result;
    }

protected:
    void setupChildProcess() override
    {
        // Between fork and exec: only calls that are safe there. A parent that went before the
        // signal was asked for would never send it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != m_parent)
            ::_exit(127);
    }

private:
    const pid_t m_parent = ::getpid();
};
