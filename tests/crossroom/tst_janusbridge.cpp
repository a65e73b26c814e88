// The gateway bridge over the test broker: video-room clients on the bridge exchange reach the test
// script's Janus through a bridge that keeps one gateway socket per client. Besides the main road
// (a room, a published device received by a second client), the bridge must serve only clients
// that address it by its key under a client's own identifier, and a client must take answers only
// from its bridge under its own identifier: any party on the broker can write to the exchange.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "CaptureInfo.h"
#include "JanusBridgeManager.h"
#include "JanusRabbitBridge.h"
#include "JanusTestSupport.h"
#include "TLJanusRelay.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"
#include "WebRTCDeviceObject.h"

#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <memory>

using BrokerTest::Recorder;

namespace {

using Manager = SyntheticDevices<JanusBridgeManager>;

constexpr int patience = 30000;
const QString bridgeRequest = QStringLiteral("janusRabbitBridgeMessage");

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class FrameCounter : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame>) override { ++frames; }
    std::atomic<int> frames {0};
};

// A party on the bridge exchange that writes bridge messages by hand: its own identifier is a
// routing key of its queue (so it hears answers to that identifier), and it can claim any sender.
struct Party
{
    explicit Party(const QString &ownIdentifier = newIdentifier())
        : identifier(ownIdentifier)
        , connection(RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager)
                         ->createConnection(JanusBridgeManager::groupName, identifier,
                                            RabbitConnectionType::remoteJanusManager))
        , heard(connection)
    {
        connection->addRoutingKey(identifier);
    }

    void send(const QString &to, const QVariantMap &janus, const QString &sender = QString(),
              const QString &request = bridgeRequest)
    {
        QVariantMap info {{bridgeRequest, janus}};
        if (!sender.isNull())
            info.insert(QStringLiteral("!meta"), QVariantMap {{QStringLiteral("identifier"), sender}});
        connection->sendRequest(request, info, to);
    }

    // The gateway messages that came back to this party's own identifier.
    QList<QVariantMap> answers() const
    {
        QList<QVariantMap> result;
        for (const BrokerTest::Received &received : heard.all()) {
            if (received.routingKey == identifier && received.request() == bridgeRequest)
                result.append(received.message.value(bridgeRequest).toMap());
        }
        return result;
    }

    QString identifier;
    QSharedPointer<RabbitConnection> connection;
    Recorder heard;
};

QVariantMap createRequest(const QString &transaction)
{
    return {{QStringLiteral("janus"), QStringLiteral("create")}, {QStringLiteral("transaction"), transaction}};
}

}

class TestJanusBridge : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        registerWebRTCMetaTypes();
        if (!BrokerTest::available())
            QSKIP("needs the test broker (scripts/test.sh)");
        m_address = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (m_address.isEmpty())
            QSKIP("no test gateway: run through scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        const auto broker = RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager);
        m_keepBroker = broker;
        if (broker->state() == RabbitManager::initial)
            broker->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(broker->state(), RabbitManager::connected, patience);
        // The exchange goes when its last binding does; while test cases make and drop their
        // connections on it, one connection keeps it.
        m_anchor = std::make_unique<Party>();
        QTRY_VERIFY_WITH_TIMEOUT(m_anchor->connection->isReady(), patience);
    }

    // Two clients on one bridge: the first makes a room and publishes a synthetic device, the
    // second joins that room, sees the first as a participant and receives the device's frames.
    // Each has a gateway socket of its own on the bridge.
    void roomPublishAndReceiveThroughTheBridge()
    {
        JanusRabbitBridge bridge(m_address);
        QSignalSpy keyChanged(&bridge, &JanusRabbitBridge::keyChanged);
        QVERIFY(!bridge.key().isEmpty());
        QCOMPARE(bridge.listeningKey(), bridge.key());

        Manager a(bridge.key(), QVariant(0));
        QCOMPARE(a.bridgeKey(), bridge.key());
        QCOMPARE(a.secondName(), bridge.key());
        QVERIFY(JanusRabbitBridge::isManagerIdentifier(a.ownIdentifier()));
        QSignalSpy roomMade(&a, &TLAbstractJanusManager::didUpdateRoomSignal);
        QTRY_COMPARE_WITH_TIMEOUT(roomMade.count(), 1, patience);
        const QVariant room = a.room();
        QVERIFY(room.toLongLong() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.mainVideoRoomJoinId().isValid(), patience);

        Manager b(bridge.key(), room);
        QTRY_VERIFY_WITH_TIMEOUT(b.mainVideoRoomJoinId().isValid(), patience);
        QCOMPARE(bridge.relay()->messengerCount(), 2);
        QVERIFY(a.sessionId() != b.sessionId());

        auto *capture = new CaptureInfo(QStringLiteral("synthetic-0"), QStringLiteral("Synthetic"), CaptureInfo::Desktop);
        DeviceDescription device(capture);
        device.host = QStringLiteral("bridge-host");
        QPointer<WebRTCDeviceObject> received;
        QObject context;
        connect(&b, &TLAbstractJanusManager::addDeviceObject, &context,
                [&received](DeviceObject *object) { received = qobject_cast<WebRTCDeviceObject *>(object); });
        b.listenToDevice(device);
        a.publishDevice(device, false);
        QTRY_VERIFY_WITH_TIMEOUT(a.isDevicePublished(device), patience);
        QTRY_VERIFY_WITH_TIMEOUT(b.participants().size() >= 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(received, patience);
        QCOMPARE(received->name, device.toJson());
        FrameCounter counter;
        QSharedPointer<TLMediaStream> stream = received->stream();
        QVERIFY(stream);
        stream->addVideoSink(&counter);
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames >= 10, patience);
        stream->removeVideoSink(&counter);

        // Writing the key announces it; the bridge still listens under the key it was made with.
        const QString oldKey = bridge.key();
        bridge.setKey(QStringLiteral("renamed"));
        QCOMPARE(keyChanged.count(), 1);
        QCOMPARE(bridge.listeningKey(), oldKey);
        a.unpublishDevice(device);
        QTRY_VERIFY_WITH_TIMEOUT(!received, patience);

        a.close();
        b.close();
    }

    // Only a bridge message addressed to the bridge's key, from a sender named like a client
    // (not the group, not a bridge's own key, not another form), carrying a gateway request, is
    // carried to the gateway; everything else is dropped with a log line and gets no answer. A
    // gateway's answer relayed by another bridge is not sent on, so two bridges cannot bounce
    // answers between them. A client keeps one gateway socket however often it makes a session.
    void theBridgeServesOnlyClientsAddressingIt()
    {
        JanusRabbitBridge bridge(m_address);
        Party party;
        Party otherBridge;
        QTRY_VERIFY_WITH_TIMEOUT(bridge.connection()->isReady() && party.connection->isReady()
                                     && otherBridge.connection->isReady(),
                                 patience);
        const QString key = bridge.listeningKey();
        const QVariantMap answer {{QStringLiteral("janus"), QStringLiteral("error")},
                                  {QStringLiteral("transaction"), QStringLiteral("t")},
                                  {QStringLiteral("error"), QVariantMap {{QStringLiteral("code"), 403}}}};
        const QVariantMap gatewayTrickle {{QStringLiteral("janus"), QStringLiteral("trickle")},
                                          {QStringLiteral("session_id"), 1},
                                          {QStringLiteral("sender"), 2},
                                          {QStringLiteral("candidate"), QVariantMap {{QStringLiteral("completed"), true}}}};

        const struct {
            const char *what;
            QString to;
            QVariantMap janus;
            QString sender;
            QString request;
            const char *logged;
        } dropped[] = {
            {"to the whole group", JanusBridgeManager::groupName, createRequest("group"), party.identifier, bridgeRequest,
             "not to this bridge"},
            {"from the group name", key, createRequest("g"), JanusBridgeManager::groupName, bridgeRequest,
             "not a bridge manager"},
            {"from the bridge itself", key, createRequest("self"), key, bridgeRequest, "not a bridge manager"},
            {"from a braced uuid", key, createRequest("braces"), QLatin1Char('{') + party.identifier + QLatin1Char('}'),
             bridgeRequest, "not a bridge manager"},
            {"from no one", key, createRequest("none"), QStringLiteral(""), bridgeRequest, "not a bridge manager"},
            {"another request", key, createRequest("req"), party.identifier, QStringLiteral("janusRelayMessage"),
             "no bridge message"},
            {"an empty gateway message", key, QVariantMap(), party.identifier, bridgeRequest, "without a gateway message"},
            {"a gateway answer", key, answer, otherBridge.identifier, bridgeRequest, "no gateway request"},
            {"a gateway trickle", key, gatewayTrickle, otherBridge.identifier, bridgeRequest, "no gateway request"},
        };
        for (const auto &row : dropped)
            party.send(row.to, row.janus, row.sender, row.request);

        // The one good request, sent last: once it is answered, the others have long been seen.
        party.send(key, createRequest(QStringLiteral("good")));
        QTRY_COMPARE_WITH_TIMEOUT(party.answers().size(), 1, patience);
        QCOMPARE(party.answers().constFirst().value(QStringLiteral("janus")).toString(), QStringLiteral("success"));
        QCOMPARE(party.answers().constFirst().value(QStringLiteral("transaction")).toString(), QStringLiteral("good"));
        BrokerTest::settle();
        QTest::qWait(200);
        QCOMPARE(party.answers().size(), 1);
        QCOMPARE(otherBridge.answers().size(), 0);
        QCOMPARE(bridge.relay()->messengerCount(), 1);
        for (const auto &row : dropped) {
            if (row.logged)
                QVERIFY2(m_log->contains(QString::fromLatin1(row.logged)), row.what);
        }

        // New sessions of the same client replace its gateway socket rather than add one.
        for (int i = 1; i <= 4; ++i) {
            party.send(key, createRequest(QStringLiteral("again-%1").arg(i)));
            QTRY_COMPARE_WITH_TIMEOUT(party.answers().size(), 1 + i, patience);
            QCOMPARE(party.answers().constLast().value(QStringLiteral("janus")).toString(), QStringLiteral("success"));
            QCOMPARE(bridge.relay()->messengerCount(), 1);
        }

        // A request the relay refuses is answered with the gateway's error form, to the sender.
        party.send(key, {{QStringLiteral("janus"), QStringLiteral("keepalive")},
                         {QStringLiteral("transaction"), QStringLiteral("foreign")},
                         {QStringLiteral("session_id"), 12345}});
        QTRY_COMPARE_WITH_TIMEOUT(party.answers().size(), 6, patience);
        QCOMPARE(party.answers().constLast().value(QStringLiteral("janus")).toString(), QStringLiteral("error"));
    }

    // The client takes gateway messages only from its bridge's key under its own identifier:
    // the test plays the bridge, answers the client's "create" from strangers and to the group
    // first, and the client makes its session only from the real answer.
    void theClientTakesAnswersOnlyFromItsBridge()
    {
        Party fakeBridge;
        Party stranger;
        QTRY_VERIFY_WITH_TIMEOUT(fakeBridge.connection->isReady() && stranger.connection->isReady(), patience);
        JanusBridgeManager manager(fakeBridge.identifier, QVariant(0));
        QTRY_VERIFY_WITH_TIMEOUT(manager.connection()->isReady(), patience);

        // The session is asked for once, a second after the manager was made on a live broker.
        const auto toBridge = [&fakeBridge] {
            QList<QVariantMap> found;
            for (const BrokerTest::Received &received : fakeBridge.heard.all()) {
                if (received.routingKey == fakeBridge.identifier)
                    found.append(received.message);
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(toBridge().size(), 1, patience);
        QTest::qWait(JanusBridgeManager::sessionDelayMs + 500);
        const QList<QVariantMap> creates = toBridge();
        QCOMPARE(creates.size(), 1);
        QCOMPARE(NetworkConnection::metaRequest(creates.first()), bridgeRequest);
        QCOMPARE(NetworkConnection::metaIdentifier(creates.first()), manager.ownIdentifier());
        const QVariantMap create = creates.first().value(bridgeRequest).toMap();
        QCOMPARE(create.value(QStringLiteral("janus")).toString(), QStringLiteral("create"));

        const QVariantMap success {{QStringLiteral("janus"), QStringLiteral("success")},
                                   {QStringLiteral("transaction"), create.value(QStringLiteral("transaction"))},
                                   {QStringLiteral("data"), QVariantMap {{QStringLiteral("id"), 4242}}}};
        // From a stranger, to the client's identifier; from the bridge's key but to the whole
        // group; from the bridge with nothing in it.
        stranger.send(manager.ownIdentifier(), success);
        stranger.send(manager.ownIdentifier(), success, fakeBridge.identifier + QStringLiteral("x"));
        fakeBridge.send(JanusBridgeManager::groupName, success, fakeBridge.identifier);
        fakeBridge.send(manager.ownIdentifier(), QVariantMap(), fakeBridge.identifier);
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("without a gateway message")), patience);
        // The group message came before the empty one from the same sender; the stranger's two
        // come on a connection of their own, which the broker hands on in its own time.
        const auto refusedFrom = [&](const QString &sender) {
            return !m_log->lines()
                        .filter(QStringLiteral("from %1 under %2: not from this manager's bridge")
                                    .arg(sender, manager.ownIdentifier()))
                        .isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(refusedFrom(stranger.identifier) && refusedFrom(fakeBridge.identifier + QStringLiteral("x")),
                                 patience);
        QVERIFY(manager.sessionId().toString().isEmpty());

        fakeBridge.send(manager.ownIdentifier(), success, fakeBridge.identifier);
        QTRY_COMPARE_WITH_TIMEOUT(manager.sessionId().toLongLong(), 4242LL, patience);
    }

    // A session request sent before the bridge is on the broker (as after a broker restart that
    // the client is back from first) reaches nobody: the client asks again until the bridge
    // answers, and no more after that.
    void aBridgeThatComesLaterIsAskedAgain()
    {
        const QString bridgeKey = newIdentifier();
        JanusBridgeManager manager(bridgeKey, QVariant(0));
        QTRY_VERIFY_WITH_TIMEOUT(manager.isSessionCreatePending(), patience);
        Party lateBridge(bridgeKey);
        const auto creates = [&lateBridge, &bridgeKey] {
            QList<QVariantMap> found;
            for (const BrokerTest::Received &received : lateBridge.heard.all()) {
                const QVariantMap janus = received.message.value(bridgeRequest).toMap();
                if (received.routingKey == bridgeKey && janus.value(QStringLiteral("janus")) == QStringLiteral("create"))
                    found.append(janus);
            }
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!creates().isEmpty(), JanusBridgeManager::sessionAnswerMs + patience);
        lateBridge.send(manager.ownIdentifier(),
                        {{QStringLiteral("janus"), QStringLiteral("success")},
                         {QStringLiteral("transaction"), creates().constLast().value(QStringLiteral("transaction"))},
                         {QStringLiteral("data"), QVariantMap {{QStringLiteral("id"), 5151}}}},
                        bridgeKey);
        QTRY_COMPARE_WITH_TIMEOUT(manager.sessionId().toLongLong(), 5151LL, patience);
        QVERIFY(!manager.isSessionCreatePending());
        const int asked = creates().size();
        QTest::qWait(JanusBridgeManager::sessionAnswerMs + 500);
        QCOMPARE(creates().size(), asked);
    }

private:
    QSharedPointer<RabbitManager> m_keepBroker;
    std::unique_ptr<Party> m_anchor;
};

ORBICASTER_TEST_MAIN(TestJanusBridge, QCoreApplication)
#include "tst_janusbridge.moc"
