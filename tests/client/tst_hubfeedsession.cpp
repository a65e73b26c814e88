// The hub's feed of a laptop's cast, end to end on the test network and display: the laptop's
// session client casts its screen to the hub role in another process, whose window shows a feed
// item of the laptop's device; a person's taps on that feed drive the laptop's own pointer.

#include "BrokerTest.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "HubSession.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "PointerTargetWindow.h"
#include "ProcessCastingHub.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "TouchBack.h"
#include "TryingAgain.h"
#include "Waiting.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
// Long past any click a loaded machine merely delays: one that has not come by then was swallowed.
constexpr int swallowedAfterMs = 20000;
const QString hubPassword = QStringLiteral("pw-feed-2718");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// The hub's last word on its feed: the device shown, whether it is bound, frames presented.
struct FeedReport
{
    QString device;
    bool live = false;
    int frames = 0;
};

FeedReport lastFeed(ProcessCastingHub &hub)
{
    const QStringList reports = hub.reports(QStringLiteral("feed"));
    if (reports.isEmpty())
        return {};
    const QStringList fields = reports.last().split(QLatin1Char(' '));
    return {fields.value(0), fields.value(1) == QLatin1String("1"), fields.value(2).toInt()};
}

}

class TestHubFeedSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        m_manager = OrbicasterClientManager::instance();
    }

    void cleanup()
    {
        if (m_manager) {
            m_manager->castingComponent()->shareCaptures({});
            m_manager->disconnectConnection();
            m_manager->passwordValidation()->setPassword(QString());
        }
        BrokerTest::settle();
    }

    void tapsOnTheFeedDriveTheLaptop()
    {
        ProcessCastingHub hub(hubPassword, true, hubAddress(), {QStringLiteral("--feed")});
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;

        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        OCC::TouchBack *touchBack = m_manager->touchBack();
        QVERIFY(touchBack->enabled());
        touchBack->setCaptureInfo(screens.first().data());
        const QRect screen = touchBack->screenGeometry();
        m_manager->castingComponent()->shareCaptures({screens.first().data()});

        // The hub's feed item finds our device by itself and shows its frames.
        WAIT_VERIFY2(lastFeed(hub).live && lastFeed(hub).frames >= 10,
                     qPrintable(hub.reports(QStringLiteral("feed")).join(QLatin1Char('\n')).right(400)),
                     sessionPatience);
        QCOMPARE(lastFeed(hub).device, TLCommon::clientIdentifier());

        // The hub's window takes the screen's lower-right third; the laptop's window lies where
        // the taps below land, clear of it. The hub tells where its window is once the display has
        // shown it, which a loaded display may do after the feed's frames were told.
        WAIT_VERIFY(!hub.reports(QStringLiteral("window")).isEmpty(), sessionPatience);
        const QStringList windows = hub.reports(QStringLiteral("window"));
        const QStringList w = windows.first().split(QLatin1Char(' '));
        const QRect hubWindow(w.value(0).toInt(), w.value(1).toInt(), w.value(2).toInt(), w.value(3).toInt());
        PointerTargetWindow window(QRect(screen.width() / 10, screen.height() / 10, screen.width() / 2, screen.height() / 2));
        QVERIFY(!window.geometry().intersects(hubWindow));
        QVERIFY(window.showAndWait());
        const auto at = [&screen](double x, double y) {
            return screen.topLeft() + QPoint(int(screen.width() * x), int(screen.height() * y));
        };
        WAIT_VERIFY(window.geometry().contains(at(0.2, 0.3)) && window.geometry().contains(at(0.4, 0.35)),
                    sessionPatience);

        // A tap moves the pointer to the same spot of our screen and clicks there once. On a loaded
        // machine the window manager now and then swallows a click, as with the double tap below:
        // when nothing at all arrived although the program carried the tap out (it says so of each
        // request it drops), the hub taps again, far enough apart not to make a double. A dropped
        // request fails the test at once.
        LogCapture said({TryingAgain::pointerRequestDropped});
        QElapsedTimer sinceTap;
        const TryingAgain::Outcome tapped = TryingAgain::untilItWorks(
            "the hub's tap",
            [&] {
                window.seen.clear();
                said.clear();
                hub.command(QStringLiteral("tap 0.2 0.3"));
                sinceTap.start();
            },
            [&] { return window.count(QEvent::MouseButtonRelease, Qt::LeftButton) >= 1; },
            [&] {
                const TryingAgain::Failure dropped = TryingAgain::droppedPointerRequests(said.lines());
                if (dropped.happened())
                    return dropped;
                if (sinceTap.elapsed() > swallowedAfterMs && window.count(QEvent::MouseButtonPress, Qt::LeftButton) == 0
                    && window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 0) {
                    return TryingAgain::Failure::explained(
                        QStringLiteral("nothing of it reached the window in %1 s, and the program dropped no request")
                            .arg(swallowedAfterMs / 1000));
                }
                return TryingAgain::Failure::none();
            },
            [] { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200); }, sessionPatience,
            "has the hub tap again");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(tapped.succeeded, qPrintable(window.describe()));
        QVERIFY2(window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 1, qPrintable(window.describe()));
        const QPoint off = QCursor::pos() - at(0.2, 0.3);
        QVERIFY2(qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3,
                 qPrintable(QStringLiteral("pointer %1 pixels off").arg(off.manhattanLength())));
        QCOMPARE(window.count(QEvent::MouseButtonPress, Qt::LeftButton), 1);
        QCOMPARE(window.count(QEvent::MouseButtonDblClick, Qt::LeftButton), 0);

        // A double tap is one double click: two presses, never three. On a loaded machine the
        // window manager now and then swallows a click of the pair: a few tries, each of which
        // must be exactly one double click when both clicks arrive, and none of which the
        // program may have dropped a request of.
        bool doubleClicked = false;
        for (int attempt = 0; attempt < 4 && !doubleClicked; ++attempt) {
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
            window.seen.clear();
            said.clear();
            hub.command(QStringLiteral("doubletap 0.4 0.35"));
            const bool released = QTest::qWaitFor(
                [&] {
                    return window.count(QEvent::MouseButtonRelease, Qt::LeftButton) >= 2
                        || TryingAgain::droppedPointerRequests(said.lines()).happened();
                },
                10000);
            // Time for a third click, should one come.
            QTest::qWait(1500);
            const TryingAgain::Failure dropped = TryingAgain::droppedPointerRequests(said.lines());
            QVERIFY2(!dropped.happened(),
                     qPrintable(QStringLiteral("the program dropped a pointer request of the hub's double tap: ")
                                + dropped.what));
            const int presses = window.count(QEvent::MouseButtonPress, Qt::LeftButton);
            QVERIFY2(presses <= 2, qPrintable(window.describe()));
            if (released && presses == 2 && window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 2) {
                QVERIFY2(window.count(QEvent::MouseButtonDblClick, Qt::LeftButton) == 1, qPrintable(window.describe()));
                doubleClicked = true;
            } else {
                qWarning("double click not seen whole although the program dropped no request, trying again: %s",
                         qPrintable(window.describe()));
            }
        }
        QVERIFY2(doubleClicked, qPrintable(window.describe()));
        const QPoint offDouble = QCursor::pos() - at(0.4, 0.35);
        QVERIFY(qAbs(offDouble.x()) <= 3 && qAbs(offDouble.y()) <= 3);
    }
};

ORBICASTER_TEST_MAIN(TestHubFeedSession, QGuiApplication)
#include "tst_hubfeedsession.moc"
