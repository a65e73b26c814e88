// Casting in a whole session, on the test network and display: the laptop reaches the hub by
// address or by hub key, passes the password and casts the screen; the hub receives the video,
// drives the laptop's pointer onto a real window, gets a snapshot, sees the cast stop, and ends
// the session with a reason. The hub is reached only through CastingHubSide.

#include "BrokerTest.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "ForeignCastingHub.h"
#include "HubSession.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "PointerTargetWindow.h"
#include "ProcessCastingHub.h"
#include "ScriptedCastingHub.h"
#include "TestEnvironment.h"
#include "TouchBack.h"
#include "TryingAgain.h"
#include "Waiting.h"
#include "../webrtc/ForeignWindow.h"

#include "NetworkMonitor.h"
#include "PeerConnection.h"
#include "TLPeerConnection.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-415926");
// Long past any click a loaded machine merely delays: one that has not come by then was swallowed.
constexpr int swallowedAfterMs = 20000;

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

QVariantMap pointerRequest(const QString &request, double x, double y)
{
    return {{QStringLiteral("request"), request},
            {QStringLiteral("data"), QVariantMap {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}}};
}

}

class TestCastingSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;
    std::unique_ptr<CastingHubSide> m_hub;

    // What the hub has the pointer do, until the window sees the button come up. On a loaded
    // machine the window manager now and then swallows a click: when nothing at all of it
    // arrived although the program carried every request out (it says so of each one it drops),
    // the hub asks again, far enough apart not to make a double click. A dropped request fails
    // the test at once.
    template <typename Ask>
    TryingAgain::Outcome untilTheWindowSees(PointerTargetWindow &window, Qt::MouseButton button, Ask ask)
    {
        QElapsedTimer sinceAsked;
        LogCapture said({TryingAgain::pointerRequestDropped});
        const TryingAgain::Outcome outcome = TryingAgain::untilItWorks(
            "the hub's click",
            [&] {
                window.seen.clear();
                said.clear();
                ask();
                sinceAsked.start();
            },
            [&] { return window.count(QEvent::MouseButtonRelease, button) >= 1; },
            [&] {
                const TryingAgain::Failure dropped = TryingAgain::droppedPointerRequests(said.lines());
                if (dropped.happened())
                    return dropped;
                if (sinceAsked.elapsed() > swallowedAfterMs && window.count(QEvent::MouseButtonPress, button) == 0
                    && window.count(QEvent::MouseButtonRelease, button) == 0) {
                    return TryingAgain::Failure::explained(
                        QStringLiteral("nothing of it reached the window in %1 s, and the program dropped no request")
                            .arg(swallowedAfterMs / 1000));
                }
                return TryingAgain::Failure::none();
            },
            [] { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200); }, sessionPatience,
            "has the hub ask again");
        // The window saw it, yet one of the requests may still have been dropped (a drag's move).
        const TryingAgain::Failure dropped = TryingAgain::droppedPointerRequests(said.lines());
        if (outcome.succeeded && dropped.happened()) {
            QTest::qFail(qPrintable(QStringLiteral("the program dropped a pointer request of the hub's: ") + dropped.what),
                         __FILE__, __LINE__);
        }
        return outcome;
    }

    std::unique_ptr<CastingHubSide> makeHub(bool local, bool hubRole)
    {
        if (hubRole)
            return std::make_unique<ProcessCastingHub>(hubPassword, local, hubAddress());
        const QString key = QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128).left(7);
        return std::make_unique<ScriptedCastingHub>(key, local, hubAddress());
    }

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
        m_hub.reset();
        BrokerTest::settle();
    }

    void castAndTouchBack_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("hubRole");
        QTest::newRow("scripted hub, by address") << true << false;
        QTest::newRow("scripted hub, by hub key") << false << false;
        QTest::newRow("hub role in its own process, by address") << true << true;
        QTest::newRow("hub role in its own process, by hub key") << false << true;
    }

    void castAndTouchBack()
    {
        QFETCH(bool, local);
        QFETCH(bool, hubRole);
        m_hub = makeHub(local, hubRole);
        CastingHubSide &hub = *m_hub;
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_manager->hubIdentifier(), hub.hubIdentifier());

        // Share the screen: the hub decodes frames of the whole screen.
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        OCC::CastingComponent *casting = m_manager->castingComponent();
        OCC::TouchBack *touchBack = m_manager->touchBack();
        QVERIFY(touchBack->enabled());
        touchBack->setCaptureInfo(screens.first().data());
        const QRect screen = touchBack->screenGeometry();
        QCOMPARE(screen, QGuiApplication::primaryScreen()->geometry());
        casting->shareCaptures({screens.first().data()});
        QVERIFY(casting->screenShareStarted());
        WAIT_VERIFY(hub.framesReceived() >= 10, sessionPatience);
        QCOMPARE(hub.largestFrame(), screen.size());

        // The hub clicks and drags at fractions of the cast screen, onto a window of ours.
        PointerTargetWindow window(QRect(screen.width() / 8, screen.height() / 8, screen.width() * 3 / 4, screen.height() * 3 / 4));
        QVERIFY(window.showAndWait());
        const auto at = [&screen](double x, double y) {
            return screen.topLeft() + QPoint(int(screen.width() * x), int(screen.height() * y));
        };
        WAIT_VERIFY(window.geometry().contains(at(0.25, 0.5)), sessionPatience);
        const auto hoverThenCheck = [touchBack, &window](double x) {
            touchBack->handleMessage(pointerRequest(QStringLiteral("dragMoveRequest"), x, 0.5));
            return window.hovered();
        };
        WAIT_VERIFY(hoverThenCheck(0.2) || hoverThenCheck(0.3), sessionPatience);
        window.seen.clear();

        const TryingAgain::Outcome clicked = untilTheWindowSees(window, Qt::LeftButton, [&] {
            hub.sendPeerRequest(pointerRequest(QStringLiteral("clickRequest"), 0.25, 0.5));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(clicked.succeeded, qPrintable(window.describe()));
        QVERIFY2(window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 1, qPrintable(window.describe()));
        QCOMPARE(QCursor::pos(), at(0.25, 0.5));
        QCOMPARE(window.seen.last().position, window.mapFromGlobal(at(0.25, 0.5)));
        QCOMPARE(window.count(QEvent::MouseButtonPress, Qt::LeftButton), 1);

        const TryingAgain::Outcome dragged = untilTheWindowSees(window, Qt::LeftButton, [&] {
            hub.sendPeerRequest(pointerRequest(QStringLiteral("dragBeginRequest"), 0.3, 0.4));
            hub.sendPeerRequest(pointerRequest(QStringLiteral("dragMoveRequest"), 0.5, 0.6));
            hub.sendPeerRequest(pointerRequest(QStringLiteral("dragEndRequest"), 0, 0));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(dragged.succeeded, qPrintable(window.describe()));
        QVERIFY2(window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 1, qPrintable(window.describe()));
        QCOMPARE(QCursor::pos(), at(0.5, 0.6));
        QCOMPARE(window.seen.last().position, window.mapFromGlobal(at(0.5, 0.6)));
        QCOMPARE(window.count(QEvent::MouseButtonPress, Qt::LeftButton), 1);
        bool draggedFromTheStart = false;
        for (const PointerTargetWindow::Seen &event : qAsConst(window.seen))
            draggedFromTheStart |= event.type == QEvent::MouseButtonPress && event.position == window.mapFromGlobal(at(0.3, 0.4));
        QVERIFY(draggedFromTheStart);

        // A right click is the other button.
        const TryingAgain::Outcome rightClicked = untilTheWindowSees(window, Qt::RightButton, [&] {
            hub.sendPeerRequest(pointerRequest(QStringLiteral("rightClickRequest"), 0.6, 0.3));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(rightClicked.succeeded, qPrintable(window.describe()));
        QVERIFY2(window.count(QEvent::MouseButtonRelease, Qt::RightButton) == 1, qPrintable(window.describe()));

        // A snapshot of the cast reaches the hub as a file placed mid-canvas.
        QSignalSpy snapshots(casting, &OCC::CastingComponent::snapshotRequest);
        casting->takeCaptureSnapshot();
        WAIT_COMPARE(snapshots.count(), 1, sessionPatience);
        QVERIFY(QFile::exists(snapshots.at(0).at(0).toUrl().toLocalFile()));
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("placeFile")).size(), 1, sessionPatience);
        const QVariantMap placed = hub.peerRequests(QStringLiteral("placeFile")).first().value(QStringLiteral("data")).toMap();
        QCOMPARE(placed.value(QStringLiteral("locationX")).toDouble(), 0.5);
        QCOMPARE(placed.value(QStringLiteral("locationY")).toDouble(), 0.5);

        // Stop sharing: the hub is told and the video goes.
        casting->shareCaptures({});
        QVERIFY(!casting->screenShareStarted());
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("disconnect")).size(), 1, sessionPatience);
        WAIT_VERIFY(!hub.receivingVideo(), sessionPatience);

        // The hub ends the session with a reason; the client reports it.
        QSignalSpy ended(m_manager, &OrbicasterClientManager::sessionEnded);
        hub.endSession(QStringLiteral("The meeting is over."));
        WAIT_COMPARE(ended.count(), 1, sessionPatience);
        QCOMPARE(m_manager->reasonSessionEnded(), QStringLiteral("The meeting is over."));
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed);
        QVERIFY(m_log->lines().filter(hubPassword).isEmpty());

        // What still arrives after the end moves nothing.
        const QPoint resting = QCursor::pos();
        touchBack->handleMessage(pointerRequest(QStringLiteral("clickRequest"), 0.9, 0.9));
        QCOMPARE(QCursor::pos(), resting);
    }

    void stillCastIsLeftAlone_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("paused");
        QTest::newRow("a screen where nothing moves") << false << false;
        QTest::newRow("a window where nothing moves") << true << false;
        QTest::newRow("a paused cast, its picture repeated") << false << true;
    }

    // A cast of a screen or window where nothing changes, or a paused one (its picture repeated
    // once a second), sends little, but it gets through: the watch on the cast leaves it alone for
    // well past the time that ends a cast that sends nothing.
    void stillCastIsLeftAlone()
    {
        QFETCH(bool, window);
        QFETCH(bool, paused);
        m_hub = makeHub(true, false);
        CastingHubSide &hub = *m_hub;
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        ForeignWindow still("Cast window where nothing moves");
        QSharedPointer<CaptureInfo> capture;
        WAIT_VERIFY(
            [&] {
                const QList<QSharedPointer<CaptureInfo>> candidates =
                    window ? CaptureManager::Shared()->windowCaptures() : CaptureManager::Shared()->desktopCaptures();
                for (const QSharedPointer<CaptureInfo> &candidate : candidates) {
                    if (!window || candidate->captureID() == still.id())
                        capture = candidate;
                }
                return bool(capture);
            }(),
            sessionPatience);
        OCC::CastingComponent *casting = m_manager->castingComponent();
        casting->shareCaptures({capture.data()});
        WAIT_VERIFY(hub.framesReceived() >= 3, sessionPatience);
        if (paused)
            casting->pauseFeed(true);
        m_log->clear();
        QTest::qWait(3 * TLPeerConnection::sentVideoQuietMs);
        QVERIFY(casting->screenShareStarted());
        QVERIFY2(m_log->lines().filter(QStringLiteral("sign of getting through")).isEmpty(),
                 qPrintable(m_log->lines().filter(QStringLiteral("sign of getting through")).join(QLatin1Char('\n'))));
        casting->shareCaptures({});
    }

    void castComesBackAfterARestartFromThePassword_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("scripted hub") << false;
        // An independent WebRTC implementation as the hub's media side, which ends its receiving
        // track on any exchange after a connection's first.
        QTest::newRow("hub of another make") << true;
    }

    // The peer connection starts again from the password step under a cast: once as after lost
    // heartbeats, and then on its own when the hub's answers are lost for longer than a new
    // connection may take to come up. The connection that comes up carries the cast from its
    // first offer: it makes no other, and the cast reaches the hub again, also a hub that shows
    // nothing more of a track once a second exchange came.
    void castComesBackAfterARestartFromThePassword()
    {
        QFETCH(bool, foreign);
        ForeignCastingHub *foreignHub = nullptr;
        ScriptedCastingHub *scriptedHub = nullptr;
        if (foreign) {
            if (!ForeignCastingHub::available())
                QSKIP("needs python3-aiortc (scripts/packages.txt)");
            auto made = std::make_unique<ForeignCastingHub>(hubAddress());
            foreignHub = made.get();
            m_hub = std::move(made);
        } else {
            auto made = std::make_unique<ScriptedCastingHub>(
                QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128).left(7), true, hubAddress());
            scriptedHub = made.get();
            m_hub = std::move(made);
        }
        CastingHubSide &hub = *m_hub;
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        OCC::CastingComponent *casting = m_manager->castingComponent();
        casting->shareCaptures({screens.first().data()});
        WAIT_VERIFY(hub.framesReceived() >= 3, sessionPatience);

        const auto holdAnswers = [&](bool hold) {
            if (foreignHub)
                foreignHub->holdAnswers(hold);
            else
                scriptedHub->scripted().answerOffers = !hold;
        };
        holdAnswers(true);
        QSignalSpy timedOut(m_manager->peerConnection(), &OCC::PeerConnection::initialConnectionTimeout);
        m_manager->passwordValidation()->handleDisconnect();
        m_manager->passwordValidation()->validate();
        WAIT_VERIFY(timedOut.count() >= 1, sessionPatience);
        // Should the restart that follows the time-out already have made its offer, that one goes
        // unanswered too, and the next restart's is answered.
        holdAnswers(false);

        WAIT_VERIFY(m_manager->connectionStatus() == ConnectionStatusType::Connected && hub.framesReceived() >= 3,
                    sessionPatience);
        QVERIFY(casting->screenShareStarted());
        // A second offer would follow its connection's first answer at once; frames arrive later.
        QTest::qWait(1000);
        QCOMPARE(hub.offersSinceAdmission(), 1);
        if (foreignHub)
            QCOMPARE(foreignHub->endedTracks(), QStringList());
        const int framesBefore = hub.framesReceived();
        WAIT_VERIFY(hub.framesReceived() > framesBefore, sessionPatience);
    }

    // The cast window closes while the session stays up: its capture fails from then on, so the
    // cast sends nothing more. The cast is attached anew first, and then, as nothing comes either,
    // it ends: the bar goes and the foot of the window says why. The session goes on, and a new
    // cast reaches the hub.
    void castThatSendsNothingEndsAndTheSessionGoesOn()
    {
        m_hub = makeHub(true, false);
        CastingHubSide &hub = *m_hub;
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        ForeignWindow window("Cast window that closes");
        QSharedPointer<CaptureInfo> capture;
        WAIT_VERIFY(
            [&] {
                for (const QSharedPointer<CaptureInfo> &candidate : CaptureManager::Shared()->windowCaptures()) {
                    if (candidate->captureID() == window.id())
                        capture = candidate;
                }
                return bool(capture);
            }(),
            sessionPatience);
        OCC::CastingComponent *casting = m_manager->castingComponent();
        casting->shareCaptures({capture.data()});
        WAIT_VERIFY(hub.framesReceived() >= 3, sessionPatience);
        QSignalSpy said(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        m_log->clear();

        window.close();
        // Tried again and given up, each after the quiet time; reports may come late when busy.
        WAIT_VERIFY(!casting->screenShareStarted(), 4 * TLPeerConnection::sentVideoQuietMs + sessionPatience);
        const QStringList lines = m_log->lines();
        const int retried = lines.indexOf(QRegularExpression(QStringLiteral(".*no sign of getting through.*attaching it anew.*")));
        const int givenUp = lines.indexOf(QRegularExpression(QStringLiteral(".*still shows no sign.*giving it up.*")));
        QVERIFY2(retried >= 0 && givenUp > retried, qPrintable(lines.filter(QStringLiteral("sign of getting")).join(QLatin1Char('\n'))));
        WAIT_VERIFY(!said.isEmpty(), sessionPatience);
        QCOMPARE(said.last().at(0).toString(),
                 QStringLiteral("The screen share sent nothing the hub could show for a while, so it has ended. The session goes on."));

        // The session goes on; a new cast reaches the hub.
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connected);
        QCOMPARE(hubLost.count(), 0);
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        WAIT_VERIFY(!hub.receivingVideo(), sessionPatience);
        casting->shareCaptures({screens.first().data()});
        WAIT_VERIFY(hub.framesReceived() >= 10, sessionPatience);
        QVERIFY(casting->screenShareStarted());
    }
};

ORBICASTER_TEST_MAIN(TestCastingSession, QGuiApplication)
#include "tst_castingsession.moc"
