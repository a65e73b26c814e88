#pragma once

// What a person does when something a loaded machine can make fail does fail: reads what the
// program says, closes it and asks again. Finding a hub is the main case: the program gives each
// step of it five seconds and, when the hub could not answer in that time, says the attempt
// failed. Three failures in a row are a fault, not a busy machine. For the screens a test drives
// in its own process; PersonAtScreen.h does the same for the program in a process of its own.

#include "QuickItems.h"
#include "Waiting.h"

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

// Asks with `attempt`, then waits (patienceMs at most) until `succeeded` or `failed` holds. A
// failure is said on the output, `dismiss`ed (what the person does about it, `then` in words),
// and asked for again. An attempt that neither succeeds nor fails in time, or attemptsMost
// failures, are no success: the caller fails the test with what it saw.
template <typename Attempt, typename Succeeded, typename Failed, typename Dismiss>
Outcome untilItWorks(const char *what, Attempt attempt, Succeeded succeeded, Failed failed, Dismiss dismiss,
                     int patienceMs, const char *then = "tries again")
{
    Outcome outcome;
    for (;;) {
        attempt();
        if (QTest::currentTestFailed())
            return outcome;
        const Waiting::Outcome waited = Waiting::until([&] { return succeeded() || failed(); }, patienceMs);
        if (succeeded()) {
            outcome.succeeded = true;
            return outcome;
        }
        if (!failed()) {
            qWarning("%s neither worked nor failed in %.1f s", what, waited.waitedMs / 1000.0);
            return outcome;
        }
        ++outcome.failures;
        if (outcome.failures >= attemptsMost) {
            qWarning("%s failed %d times in a row", what, outcome.failures);
            return outcome;
        }
        qInfo("%s failed (attempt %d of at most %d): the person %s", what, outcome.failures, attemptsMost, then);
        dismiss();
        if (QTest::currentTestFailed())
            return outcome;
    }
}

// Connecting through the screens, which open `failurePopup` when the connection picker gives an
// attempt up: the person closes the popup with its button and asks again with `attempt`.
template <typename Attempt, typename Succeeded>
Outcome connectThroughTheScreens(QQuickWindow *window, QObject *failurePopup, Attempt attempt, Succeeded succeeded,
                                 int patienceMs)
{
    if (!failurePopup) {
        QTest::qFail("the screens have no failure popup", __FILE__, __LINE__);
        return {};
    }
    const auto failed = [failurePopup] { return failurePopup->property("opened").toBool(); };
    const auto dismiss = [window, failurePopup] {
        auto *close = failurePopup->findChild<QQuickItem *>(QStringLiteral("connectionFailedCloseButton"));
        QVERIFY2(close, "the failure popup has no close button");
        QuickItems::clickWhenStill(window, close);
        WAIT_VERIFY(!failurePopup->property("visible").toBool(), 20000);
    };
    return untilItWorks("the connection attempt", attempt, succeeded, failed, dismiss, patienceMs,
                        "closes the failure popup and tries again");
}

// Connecting with a connection picker that no screen shows: its state says that it gave the
// attempt up, and the next attempt starts from nothing, as the screens have it start.
template <typename Picker, typename Attempt, typename Succeeded>
Outcome connectWithThePicker(Picker *picker, Attempt attempt, Succeeded succeeded, int patienceMs)
{
    return untilItWorks(
        "the connection attempt", attempt, succeeded, [picker] { return picker->currentState() == Picker::fail; },
        [picker] { picker->handleDisconnect(); }, patienceMs, "starts again");
}

}
