#pragma once

// Waits of the tests that watch other processes and the display, each for its event and on the
// wall clock. QTRY_*_WITH_TIMEOUT counts only the pauses between its looks, not the looks
// themselves: a look that runs a tool (xwininfo, a screen grab) on a loaded machine stretches a
// 90 s timeout to many minutes, and Qt 5 then waits twice as long again before it fails. These
// waits end at their deadline however long a look takes.
//
// No wait runs past what the test function (or row) has left before QtTest's watchdog aborts the
// whole test without a word (QTEST_FUNCTION_TIMEOUT, five minutes unless set), nor past what the
// test has left before CTest kills it (its TIMEOUT, given by the build as
// ORBICASTER_TEST_TIMEOUT_MS): a wait cut short fails with its message and leaves the test time to
// end its processes in order.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <QtTest>

#include <cstdio>

namespace Waiting {

// What a failed test function needs after its last wait: its message, and ending the program, the
// hub and their folders.
constexpr qint64 endingReserveMs = 30000;

// Between looks: a look may run a tool, and a loaded machine has no core to spare for looking.
constexpr int stepMs = 100;

inline qint64 functionLimitMs()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    return ok && limit > 0 ? limit : 300000;
}

// How long the running test function (or row of its data) has run, counted from the first time
// it asked: the process helpers ask as they start, which is at the function's beginning.
inline qint64 functionElapsedMs()
{
    static QElapsedTimer clock;
    static QByteArray running;
    const char *function = QTest::currentTestFunction();
    const char *tag = QTest::currentDataTag();
    const QByteArray now = QByteArray(function ? function : "") + '/' + (tag ? tag : "");
    if (!clock.isValid() || now != running) {
        running = now;
        clock.start();
    }
    return clock.elapsed();
}

// Started as the test process starts.
inline const QElapsedTimer processClock = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
}();

// What the test function, and the test as a whole, have left for their waits.
inline qint64 functionLeftMs()
{
    qint64 left = functionLimitMs() - endingReserveMs - functionElapsedMs();
    bool ok = false;
    const int testLimit = qEnvironmentVariableIntValue("ORBICASTER_TEST_TIMEOUT_MS", &ok);
    if (ok && testLimit > 0)
        left = qMin(left, testLimit - endingReserveMs - processClock.elapsed());
    return left;
}

struct Outcome
{
    bool held = false;
    qint64 waitedMs = 0;
    // The wait ended early, at the function's or the test's limit rather than its own deadline.
    bool cut = false;
};

// Looks until predicate holds, for timeoutMs at most; events are processed between the looks.
template <typename Predicate>
Outcome until(Predicate predicate, int timeoutMs)
{
    Outcome outcome;
    const qint64 left = functionLeftMs();
    const qint64 allowed = qMax<qint64>(0, qMin<qint64>(timeoutMs, left));
    outcome.cut = allowed < timeoutMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (predicate()) {
            outcome.held = true;
            break;
        }
        const qint64 remaining = allowed - clock.elapsed();
        if (remaining <= 0)
            break;
        QTest::qWait(int(qMin<qint64>(stepMs, remaining)));
    }
    outcome.waitedMs = clock.elapsed();
    return outcome;
}

// The same as a plain answer, for helpers that report on their own.
template <typename Predicate>
bool holdsWithin(Predicate predicate, int timeoutMs)
{
    return until(predicate, timeoutMs).held;
}

// A failure's message as QtTest can take it. QtTest cuts a message short after a kilobyte or so;
// a longer one (a program's log, a hub's transcript) goes to standard error whole as well.
inline QByteArray told(const QByteArray &text, const QByteArray &message, const char *file, int line)
{
    if (message.isEmpty())
        return text;
    if (message.size() > 800) {
        std::fprintf(stderr, "--- %s:%d: %s\n%s\n--- end of the failure's message\n", file, line, text.constData(),
                     message.constData());
        std::fflush(stderr);
        return text + " (the whole message is on standard error)\n" + message.left(600);
    }
    return text + '\n' + message;
}

// What a failed wait says.
inline QByteArray failure(const char *expression, const Outcome &outcome, int timeoutMs, const QByteArray &message,
                          const char *file, int line)
{
    QByteArray text = "waited " + QByteArray::number(outcome.waitedMs / 1000.0, 'f', 1) + " s in vain for: "
        + expression;
    if (outcome.cut) {
        text += " (cut short of its " + QByteArray::number(timeoutMs / 1000.0, 'f', 0)
            + " s: the test function's or the test's time is up)";
    }
    return told(text, message, file, line);
}

}

// QTRY_VERIFY_WITH_TIMEOUT, QTRY_VERIFY2_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT on the wall
// clock: each fails at its deadline, saying how long it waited and for what.
#define WAIT_VERIFY2(expression, message, timeoutMs)                                                                   \
    do {                                                                                                               \
        const Waiting::Outcome waitOutcome = Waiting::until([&]() -> bool { return bool(expression); }, (timeoutMs));  \
        if (!waitOutcome.held) {                                                                                       \
            const QByteArray waitFailure =                                                                             \
                Waiting::failure(#expression, waitOutcome, (timeoutMs), QByteArray(message), __FILE__, __LINE__);      \
            QFAIL(waitFailure.constData());                                                                            \
        }                                                                                                              \
    } while (false)

#define WAIT_VERIFY(expression, timeoutMs) WAIT_VERIFY2(expression, QByteArray(), timeoutMs)

#define WAIT_COMPARE(actual, expected, timeoutMs)                                                                      \
    do {                                                                                                               \
        const Waiting::Outcome waitOutcome =                                                                           \
            Waiting::until([&]() -> bool { return (actual) == (expected); }, (timeoutMs));                             \
        if (!waitOutcome.held) {                                                                                       \
            qWarning("%s", Waiting::failure(#actual " == " #expected, waitOutcome, (timeoutMs), QByteArray(),          \
                                            __FILE__, __LINE__)                                                        \
                               .constData());                                                                          \
            QCOMPARE(actual, expected);                                                                                \
        }                                                                                                              \
    } while (false)
