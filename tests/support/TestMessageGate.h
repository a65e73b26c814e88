#pragma once

// QtTest's message handler can only take a message while QtTest logs: at the end of a run QtTest
// destroys its loggers, and a message that reaches its handler while they go or afterwards ends
// the process ("QTestLog::loggerCount() != 0", or a crash inside QtTest) after every function has
// passed. The media layer's threads (the library's own, the capture thread, the encoder's memory
// reserve) and Qt's outlive the run and log whenever they like, and a capture that is destroyed
// with the test object puts QtTest's handler back after QtTest has taken it away.
//
// The gate sits in front of QtTest's handler from the run's start to its end. While it is open,
// messages go on to QtTest. Closing it waits for the calls already on their way into QtTest;
// from then on the gate writes messages to standard error as Qt's default handler does, so a
// line logged while the process ends is still seen and never reaches QtTest.
//
// TestEnvironment::exec opens and closes it around the run.

#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

class TestMessageGate
{
public:
    // After QTest::qInit, which installs QtTest's handler.
    static void open()
    {
        state().next = qInstallMessageHandler(&TestMessageGate::handle);
    }

    // Before QTest::qCleanup, which destroys QtTest's loggers. Returns once no call is inside
    // QtTest's handler any more.
    static void close()
    {
        state().next = nullptr;
        while (state().inside.load() > 0)
            QThread::yieldCurrentThread();
    }

private:
    struct State
    {
        std::atomic<QtMessageHandler> next{nullptr};
        // Calls between reading `next` and leaving the handler it named.
        std::atomic_int inside{0};
    };

    // Never deleted: threads may log while the process's static objects are destroyed.
    static State &state()
    {
        static State *const shared = new State;
        return *shared;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        State &gate = state();
        // Counted before `next` is read, so that close() either sees this call or this call
        // sees the gate closed.
        ++gate.inside;
        const QtMessageHandler next = gate.next.load();
        if (next)
            next(type, context, message);
        --gate.inside;
        if (!next) {
            // Qt ends the process itself after a fatal message's handler returns.
            const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
            std::fprintf(stderr, "%s\n", line.constData());
            std::fflush(stderr);
        }
    }
};
