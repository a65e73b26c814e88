// A live session outlives the network under it: the test link cut for a few seconds while the
// laptop casts, the test broker restarted under a session on the broker route, and the broker
// away for longer than the wait for a lost hub under a cast. All change state every other test
// relies on, so CTest runs this test alone (RUN_SERIAL); the long outage is an entry of its own.

#include "BrokerTest.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "Heartbeat.h"
#include "OrbicasterClientManager.h"
#include "OrbicasterComponent.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "ProcessCastingHub.h"
#include "ScriptedCastingHub.h"
#include "SignalingMessenger.h"
#include "TestEnvironment.h"
#include "TestLinkCut.h"
#include "UserReactions.h"
#include "Waiting.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
constexpr int cutMs = 3000;
// Longer than the wait for a lost hub, and than the broker client's retries take to reach their
// longest step (1 + 2 + 4 + 8 + 16 s).
constexpr int brokerOutageMs = 40000;
static_assert(brokerOutageMs > OrbicasterClientManager::hubLossPatienceMs + 10000, "the outage outlasts the wait for a lost hub");
// A ping this far into the cut times out before the link comes back.
constexpr int earlyPingMs = 700;
static_assert(earlyPingMs + OCC::Heartbeat::pongTimeoutMs < cutMs, "the pong time-out must fall inside the cut");
const QString hubPassword = QStringLiteral("pw-271828");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// Stops the test broker's application and starts it again at the latest when it goes.
class BrokerOutage
{
public:
    ~BrokerOutage() { end(); }

    bool begin()
    {
        m_down = true;
        return BrokerTest::rabbitmqctl(QStringLiteral("stop_app"));
    }
    bool end()
    {
        if (!m_down)
            return true;
        m_down = false;
        return BrokerTest::rabbitmqctl(QStringLiteral("start_app"));
    }

private:
    bool m_down = false;
};

}

class TestSessionRecovery : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;

    bool connected() const { return m_manager->connectionStatus() == ConnectionStatusType::Connected; }

    // The casting component holds plain pointers: the list keeps what they point to alive.
    QList<QSharedPointer<CaptureInfo>> m_screens;
    CaptureInfo *screen()
    {
        if (m_screens.isEmpty())
            m_screens = CaptureManager::Shared()->desktopCaptures();
        return m_screens.isEmpty() ? nullptr : m_screens.first().data();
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
        m_screens.clear();
        BrokerTest::settle();
    }

    void linkDownDuringCast_data()
    {
        QTest::addColumn<int>("pingIntoCutMs");
        QTest::addColumn<bool>("iceRestart");
        // The ping leaves early in the cut: its pong cannot come back before the time-out, which
        // falls while the peer connection still counts as up.
        QTest::newRow("heartbeat lost in the cut") << earlyPingMs << true;
        // The cut starts as a ping leaves and the next one leaves just before the link comes back:
        // whether either pong is late is down to timing, so the session may come back on the same
        // ICE credentials.
        QTest::newRow("cut just after a heartbeat") << int(OCC::Heartbeat::pingIntervalMs) << false;
    }

    // The link goes down for a few seconds under a cast over the local route: signalling and media
    // both stop. Once the link is back the session is Connected again and the cast's frames reach
    // the hub; when a heartbeat went unanswered with the peer connection up, that was by an ICE
    // restart.
    void linkDownDuringCast()
    {
        QFETCH(int, pingIntoCutMs);
        QFETCH(bool, iceRestart);
        TestLinkCut link;
        QVERIFY2(link.valid(), "the two test addresses and their interfaces");
        const QString key = QStringLiteral("r") + QUuid::createUuid().toString(QUuid::Id128).left(7);
        ScriptedCastingHub hub(key, true, hubAddress());
        WAIT_VERIFY(hub.ready(), sessionPatience);

        OCC::Heartbeat *heartbeat = m_manager->heartbeat();
        m_manager->connectUsingInfo(hub.connectInfo());
        WAIT_VERIFY(connected(), sessionPatience);
        WAIT_VERIFY(heartbeat->isPinging(), sessionPatience);
        QVERIFY(screen());
        m_manager->castingComponent()->shareCaptures({screen()});
        WAIT_VERIFY(hub.framesReceived() >= 10, sessionPatience);
        const QString ufrag = hub.scripted().offerUfrags().last();

        // Where the next ping falls in the cut decides whether the heartbeat notices it.
        QSignalSpy pings(heartbeat, &OCC::OrbicasterComponent::sendMessage);
        QVERIFY(pings.wait(sessionPatience));
        QTest::qWait(OCC::Heartbeat::pingIntervalMs - pingIntoCutMs);
        QSignalSpy timeouts(heartbeat, &OCC::Heartbeat::pingDidTimeout);
        QVERIFY(link.cutFor(cutMs));
        // Frames already on their way may still land at first; after that nothing gets through
        // until the link is back. Watched for the whole cut, as a loaded machine may be slow both to
        // hear that the cut began and to drain what was on its way.
        int seen = hub.framesReceived();
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        qint64 longestStill = 0;
        WAIT_VERIFY([&] {
            if (hub.framesReceived() != seen) {
                seen = hub.framesReceived();
                sinceFrame.start();
            }
            longestStill = qMax(longestStill, sinceFrame.elapsed());
            return link.restored();
        }(),
                    TestLinkCut::commandPatienceMs);
        QVERIFY2(longestStill >= cutMs / 3, qPrintable(QStringLiteral("frames stood still for %1 ms at most").arg(longestStill)));

        if (iceRestart) {
            // On a loaded machine (a sanitized build on two cores) the ping can still leave so late
            // in the cut that its answer is in time: then there is no timeout to restart from, and
            // only the recovery below is checked.
            const bool timedOut = QTest::qWaitFor([&] { return timeouts.count() >= 1; },
                                                  OCC::Heartbeat::pingIntervalMs + 2 * OCC::Heartbeat::pongTimeoutMs);
            if (timedOut)
                WAIT_VERIFY(hub.scripted().offerUfrags().last() != ufrag, sessionPatience);
            else
                qWarning("the heartbeat did not time out during the cut: the ICE restart is not checked this time");
        }
        const int restored = hub.framesReceived();
        WAIT_VERIFY(connected() && hub.framesReceived() >= restored + 10, sessionPatience);
        QVERIFY(m_manager->castingComponent()->screenShareStarted());
        WAIT_COMPARE(heartbeat->timeoutCount(), 0, sessionPatience);
    }

    // The broker restarts under a session on the broker route with the hub role in its own
    // process. The peer connection carries the session's data meanwhile; once the broker is back,
    // a cast, which needs a renegotiation through the broker, reaches the hub.
    void brokerRestartDuringSession()
    {
        if (BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL").isEmpty())
            QSKIP("needs the test broker's rabbitmqctl (scripts/test.sh)");
        ProcessCastingHub hub(hubPassword, false, hubAddress());
        WAIT_VERIFY(hub.ready(), 2 * sessionPatience);
        m_manager->passwordValidation()->setPassword(hubPassword);
        m_manager->connectUsingInfo(hub.connectInfo());
        WAIT_VERIFY(connected(), sessionPatience);
        SignalingMessenger *messenger = m_manager->signalingMessenger();
        QVERIFY(messenger);

        BrokerOutage outage;
        QVERIFY(outage.begin());
        WAIT_VERIFY(messenger->connectionStatus() != ConnectionStatusType::Connected, brokerPatience);
        // The data channel does not need the broker.
        m_manager->userReactions()->sendUserHandRaised(true);
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("userHandRaised")).size(), 1, sessionPatience);
        QCOMPARE(m_manager->peerConnection()->connectionStatus(), ConnectionStatusType::Connected);
        QVERIFY(outage.end());

        WAIT_VERIFY(connected(), 4 * brokerPatience);
        QCOMPARE(m_manager->signalingMessenger(), messenger);
        QVERIFY(screen());
        m_manager->castingComponent()->shareCaptures({screen()});
        WAIT_VERIFY(hub.framesReceived() >= 10, sessionPatience);
        QVERIFY(connected());
    }

    // The broker is away for longer than the wait for a lost hub, under a cast on the broker route.
    // The hub is still there (it answers the heartbeat over the data channel, ICE reaches it):
    // the session is kept and the cast goes on throughout; once the broker is back the route
    // reconnects and the session is whole.
    void castOutlivesABrokerOutage()
    {
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_BROKER_OUTAGE"))
            QSKIP("stops the shared broker for long: runs as tst_sessionrecovery_outage");
        if (BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL").isEmpty())
            QSKIP("needs the test broker's rabbitmqctl (scripts/test.sh)");
        // A hub that answers the heartbeat, as hubs of other makes do.
        ProcessCastingHub hub(hubPassword, false, hubAddress(), {QStringLiteral("--heartbeat")});
        QTRY_VERIFY_WITH_TIMEOUT(hub.ready(), 2 * sessionPatience);
        m_manager->passwordValidation()->setPassword(hubPassword);
        m_manager->connectUsingInfo(hub.connectInfo());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->heartbeat()->isPinging(), sessionPatience);
        QVERIFY(screen());
        m_manager->castingComponent()->shareCaptures({screen()});
        QTRY_VERIFY_WITH_TIMEOUT(hub.framesReceived() >= 10, sessionPatience);
        SignalingMessenger *messenger = m_manager->signalingMessenger();
        QVERIFY(messenger);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QSignalSpy lostChanged(m_manager, &OrbicasterClientManager::connectionLostChanged);

        BrokerOutage outage;
        QVERIFY(outage.begin());
        QTRY_VERIFY_WITH_TIMEOUT(messenger->connectionStatus() != ConnectionStatusType::Connected, brokerPatience);
        QElapsedTimer away;
        away.start();
        // Frames reach the hub all along, stretch by stretch.
        while (away.elapsed() < brokerOutageMs) {
            const int before = hub.framesReceived();
            QTRY_VERIFY2_WITH_TIMEOUT(hub.framesReceived() > before,
                                      qPrintable(QStringLiteral("no frame reached the hub %1 ms into the outage").arg(away.elapsed())),
                                      sessionPatience);
            QTest::qWait(2000);
            QCOMPARE(m_manager->signalingMessenger(), messenger);
            QVERIFY(m_manager->castingComponent()->screenShareStarted());
        }
        QCOMPARE(hubLost.count(), 0);
        QCOMPARE(lostChanged.count(), 0);
        QVERIFY(outage.end());

        QTRY_VERIFY_WITH_TIMEOUT(messenger->connectionStatus() == ConnectionStatusType::Connected && connected(),
                                 4 * brokerPatience);
        QCOMPARE(m_manager->signalingMessenger(), messenger);
        const int restored = hub.framesReceived();
        QTRY_VERIFY_WITH_TIMEOUT(hub.framesReceived() >= restored + 10, sessionPatience);
        QVERIFY(m_manager->castingComponent()->screenShareStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->heartbeat()->timeoutCount(), 0, sessionPatience);
        QCOMPARE(hubLost.count(), 0);
    }
};

ORBICASTER_TEST_MAIN(TestSessionRecovery, QGuiApplication)
#include "tst_sessionrecovery.moc"
