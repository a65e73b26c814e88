// A test process whose functions all passed ends with QtTest's result, however its other threads
// log around the end of the run: the helper's thread logs all the time, and its warning capture
// puts the handler it found back once QtTest has ended.

#include "ChildProcess.h"

#include <QtTest>

#include <cstdio>

class tst_TestMessageGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The end of a run races with the thread: a few runs make a lost race likely.
    void loggingAroundTheEndOfTheRun()
    {
        for (int run = 0; run < 5; ++run) {
            const ChildProcess::Result result = ChildProcess::run(QStringLiteral(MESSAGE_GATE_HELPER), {}, 60000);
            const bool ended = result.succeeded() && result.output.contains("Totals: 3 passed, 0 failed")
                && result.errorOutput.contains("main thread after the run");
            if (!ended) {
                // QtTest cuts long messages short: the end of the helper's output goes whole.
                std::fprintf(stderr, "%s\n--- standard error:\n%s\n", result.output.right(2000).constData(),
                             result.errorOutput.right(2000).constData());
            }
            QVERIFY2(ended, qPrintable(QStringLiteral("run %1: exit code %2, see the helper's output above")
                                           .arg(run + 1)
                                           .arg(result.exitCode)));
        }
    }
};

QTEST_GUILESS_MAIN(tst_TestMessageGate)
#include "tst_testmessagegate.moc"
