#pragma once

// What a person does when something a loaded machine can make fail does fail: reads what the
// program says, closes it and asks again, but only where the program's words show that load
// explains the failure (AttemptFailure.h); any other failure fails the test at once. Finding a hub
// is the main case: the program gives each step of it five seconds and, when the hub could not
// answer in that time, says the attempt timed out. Three failures in a row are a fault, not a busy
// machine. For the screens a test drives in its own process; PersonAtScreen.h does the same for
// the program in a process of its own.

#include "AttemptFailure.h"
#include "LogCapture.h"
#include "QuickItems.h"
#include "Waiting.h"

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtTest>

namespace TryingAgain {

constexpr int attemptsMost = 3;

struct Outcome
{
    bool succeeded = false;
    // The attempts that failed before the one that worked, or before the person gave up.
    int failures = 0;
};

// Asks with `attempt`, then waits (patienceMs at most) until `succeeded` holds or `failure` says
// how the attempt failed (a Failure). A failure a loaded machine explains is said on the output,
// `dismiss`ed (what the person does about it, `then` in words) and asked for again; any other
// fails the test at once with what happened. An attempt that neither succeeds nor fails in time,
// or attemptsMost failures, are no success: the caller fails the test with what it saw.
template <typename Attempt, typename Succeeded, typename Judge, typename Dismiss>
Outcome untilItWorks(const char *what, Attempt attempt, Succeeded succeeded, Judge failure, Dismiss dismiss,
                     int patienceMs, const char *then = "tries again")
{
    Outcome outcome;
    for (;;) {
        attempt();
        if (QTest::currentTestFailed())
            return outcome;
        Failure failed;
        const Waiting::Outcome waited = Waiting::until(
            [&] {
                if (succeeded())
                    return true;
                failed = failure();
                return failed.happened();
            },
            patienceMs);
        if (!failed.happened() && succeeded()) {
            outcome.succeeded = true;
            return outcome;
        }
        if (!failed.happened()) {
            qWarning("%s neither worked nor failed in %.1f s", what, waited.waitedMs / 1000.0);
            return outcome;
        }
        if (failed.kind == Failure::Unexplained) {
            const QByteArray message = QByteArray(what) + " failed, and not as a loaded machine makes it fail: "
                + failed.what.toUtf8();
            QTest::qFail(message.constData(), __FILE__, __LINE__);
            return outcome;
        }
        ++outcome.failures;
        if (outcome.failures >= attemptsMost) {
            qWarning("%s failed %d times in a row, the last time: %s", what, outcome.failures, qPrintable(failed.what));
            return outcome;
        }
        qInfo("%s failed (attempt %d of at most %d: %s): the person %s", what, outcome.failures, attemptsMost,
              qPrintable(failed.what), then);
        dismiss();
        if (QTest::currentTestFailed())
            return outcome;
    }
}

// Connecting through the screens, which open `failurePopup` when the connection picker gives an
// attempt up: when it timed out, the person closes the popup with its button and asks again with
// `attempt`.
template <typename Attempt, typename Succeeded>
Outcome connectThroughTheScreens(QQuickWindow *window, QObject *failurePopup, Attempt attempt, Succeeded succeeded,
                                 int patienceMs)
{
    if (!failurePopup) {
        QTest::qFail("the screens have no failure popup", __FILE__, __LINE__);
        return {};
    }
    LogCapture said({pickerGaveUp});
    const auto failed = [failurePopup, &said] {
        return failurePopup->property("opened").toBool() ? connectionFailure(said.lines()) : Failure::none();
    };
    const auto dismiss = [window, failurePopup] {
        auto *close = failurePopup->findChild<QQuickItem *>(QStringLiteral("connectionFailedCloseButton"));
        QVERIFY2(close, "the failure popup has no close button");
        QuickItems::clickWhenStill(window, close);
        WAIT_VERIFY(!failurePopup->property("visible").toBool(), 20000);
    };
    return untilItWorks(
        "the connection attempt",
        [&] {
            said.clear();
            attempt();
        },
        succeeded, failed, dismiss, patienceMs, "closes the failure popup and tries again");
}

// Connecting with a connection picker that no screen shows: its state says that it gave the
// attempt up, and after a time-out the next attempt starts from nothing, as the screens have it
// start.
template <typename Picker, typename Attempt, typename Succeeded>
Outcome connectWithThePicker(Picker *picker, Attempt attempt, Succeeded succeeded, int patienceMs)
{
    LogCapture said({pickerGaveUp});
    return untilItWorks(
        "the connection attempt",
        [&] {
            said.clear();
            attempt();
        },
        succeeded,
        [picker, &said] {
            return picker->currentState() == Picker::fail ? connectionFailure(said.lines()) : Failure::none();
        },
        [picker] { picker->handleDisconnect(); }, patienceMs, "starts again");
}

}
