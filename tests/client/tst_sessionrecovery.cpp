// A live session outlives the network under it: the test link cut for a few seconds while the
// laptop casts, and the test broker restarted under a session on the broker route. Both change
// state every other test relies on, so CTest runs this test alone (RUN_SERIAL).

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
#include "UserReactions.h"
#include "Waiting.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
constexpr int cutMs = 3000;
// A ping this far into the cut times out before the link comes back.
constexpr int earlyPingMs = 700;
static_assert(earlyPingMs + OCC::Heartbeat::pongTimeoutMs < cutMs, "the pong time-out must fall inside the cut");
const QString hubPassword = QStringLiteral("pw-271828");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        qWarning("%s %s: did not finish", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
    return ok;
}

// Cuts all traffic between the two test addresses for a while, as a pulled cable would.
//
// Both addresses are local to the test namespace, so the kernel carries traffic between them over
// lo, never over the veth pair: taking both ends of the pair down changes nothing by itself, since
// the kernel keeps the addresses' local routes while their link is down. Removing those local
// routes as well leaves the addresses with no route at all: sockets already bound to them stay,
// but every packet between them fails (unreachable network), as on a link that is down. Bringing
// the link up again restores the routes; they are put back explicitly all the same. (A packet
// filter would do it too, but the namespace has no filter tools.)
//
// A shell of its own takes the link down and brings it back after the given time, so the link
// comes back even when this test dies in between; a test that ends early waits for it.
class TestLinkCut
{
public:
    TestLinkCut()
    {
        for (const QByteArray &name : {QByteArrayLiteral("ORBICASTER_TEST_ADDRESS_A"), QByteArrayLiteral("ORBICASTER_TEST_ADDRESS_B")}) {
            const QString address = QString::fromLatin1(qgetenv(name.constData()));
            QString shown;
            // "3: orbtest0    inet 10.231.0.1/24 ..."
            if (!address.isEmpty()
                && run(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                                              QStringLiteral("to"), address + QStringLiteral("/32")},
                       &shown))
                m_ends.append({address, shown.simplified().section(QLatin1Char(' '), 1, 1)});
        }
        m_shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~TestLinkCut()
    {
        if (m_shell.state() != QProcess::NotRunning && !m_shell.waitForFinished(30000))
            qWarning("the link cut did not end in time");
        // Harmless on a link that is up: the same commands the shell ends with.
        run(QStringLiteral("sh"), {QStringLiteral("-c"), restoreCommands()});
    }

    // Both test addresses, each on an interface of its own.
    bool valid() const { return m_ends.size() == 2 && !m_ends.at(0).interface.isEmpty() && !m_ends.at(1).interface.isEmpty(); }

    // Takes the link down now and brings it back after ms; true once it is down.
    bool cutFor(int ms)
    {
        if (!valid())
            return false;
        QString script = QStringLiteral("ok=0\n");
        for (const End &end : qAsConst(m_ends))
            script += QStringLiteral("ip link set dev %1 down || ok=1\n").arg(end.interface);
        for (const End &end : qAsConst(m_ends))
            script += QStringLiteral("ip route del local %1 dev %2 table local || ok=1\n").arg(end.address, end.interface);
        script += QStringLiteral("echo cut\nsleep %1\n").arg(ms / 1000.0, 0, 'f', 3);
        script += restoreCommands() + QStringLiteral("exit $ok\n");
        m_shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        return QTest::qWaitFor([this] { return m_shell.canReadLine() || m_shell.state() == QProcess::NotRunning; }, 30000)
            && m_shell.readLine().trimmed() == "cut";
    }

    // The link is back, and it went down and came back without an error.
    bool restored() const
    {
        return m_shell.state() == QProcess::NotRunning && m_shell.exitStatus() == QProcess::NormalExit && m_shell.exitCode() == 0;
    }

private:
    QString restoreCommands() const
    {
        QString script;
        for (const End &end : m_ends)
            script += QStringLiteral("ip link set dev %1 up || ok=1\n").arg(end.interface);
        for (const End &end : m_ends)
            script += QStringLiteral("ip route replace local %1 dev %2 table local proto kernel scope host src %1 || ok=1\n")
                          .arg(end.address, end.interface);
        return script;
    }

    struct End
    {
        QString address;
        QString interface;
    };
    QList<End> m_ends;
    QProcess m_shell;
};

// Stops the test broker's application and starts it again at the latest when it goes.
class BrokerOutage
{
public:
    ~BrokerOutage() { end(); }

    bool begin()
    {
        m_down = true;
        return rabbitmqctl(QStringLiteral("stop_app"));
    }
    bool end()
    {
        if (!m_down)
            return true;
        m_down = false;
        return rabbitmqctl(QStringLiteral("start_app"));
    }

private:
    static bool rabbitmqctl(const QString &command)
    {
        return run(BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL"), {QStringLiteral("-q"), command});
    }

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
        // Frames already on their way may still land at first; after that nothing gets through.
        QTest::qWait(1000);
        const int stalled = hub.framesReceived();
        QTest::qWait(cutMs - 1500);
        QCOMPARE(hub.framesReceived(), stalled);
        WAIT_VERIFY(link.restored(), 30000);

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
};

ORBICASTER_TEST_MAIN(TestSessionRecovery, QGuiApplication)
#include "tst_sessionrecovery.moc"
