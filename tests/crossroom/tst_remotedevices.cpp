// The cross-room device manager and its value types. The manager runs on the test broker; remote
// parties are plain broker connections of the test's own on the manager's exchange, with
// identifiers of their own, so that what the manager sends and drops is seen as a party sees it.

#include "BrokerTest.h"
#include "CaptureInfo.h"
#include "CapturedLog.h"
#include "JanusBridgeManager.h"
#include "JanusTestSupport.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RemoteClientInfo.h"
#include "RemoteDeviceRequest.h"
#include "RemoteJanusListener.h"
#include "RemoteJanusManager.h"
#include "RemoteJanusPublisher.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "WebSocketPeer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const QString exchange = QStringLiteral("RemoteJanusMananger");

QVariantMap parsed(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).toVariant().toMap();
}

QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A remote party on the manager's exchange: its own identifier, listening under its own key.
struct Party
{
    explicit Party(const QString &identifier)
        : key(newKey())
        , connection(RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager)
                         ->createConnection(exchange, identifier, RabbitConnectionType::remoteJanusManager))
        , recorder(connection)
    {
        connection->addRoutingKey(key);
    }

    bool ready() const { return connection->isReady() && connection->routingKeys().contains(key); }

    // A message as the manager's peers send it: "fromListener" and the sender's key added.
    void send(const QString &request, QVariantMap payload, const QString &to, bool fromListener, const QString &asKey = {})
    {
        payload.insert(QStringLiteral("fromListener"), fromListener);
        payload.insert(QStringLiteral("key"), asKey.isEmpty() ? key : asKey);
        connection->sendRequest(request, payload, to);
    }

    QList<BrokerTest::Received> received(const QString &request) const
    {
        QList<BrokerTest::Received> matching;
        for (const BrokerTest::Received &item : recorder.all()) {
            if (item.request() == request)
                matching.append(item);
        }
        return matching;
    }

    QString key;
    QSharedPointer<RabbitConnection> connection;
    BrokerTest::Recorder recorder;
};

// A remote party's information naming a bridge and room.
QString clientInfoText(const QString &identifier)
{
    RemoteClientInfo info(identifier);
    info.janusName = newKey();
    info.roomNumber = 4242;
    return info.toJson();
}

}

class tst_RemoteDevices : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    bool m_broker = false;

    // Waits until the manager's own key is bound: sends to it are heard from then on.
    static bool bound(RemoteJanusManager &manager)
    {
        return manager.connection() && manager.connection()->isReady()
            && manager.connection()->routingKeys().contains(manager.key());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_broker = TransportTest::inTestNetwork() && BrokerTest::available();
        if (m_broker)
            m_log = BrokerTest::attachLogAndConfigure();
        // No gateway is reached from these tests: the own bridge points at a closed port.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("janusAddress"), QStringLiteral("ws://127.0.0.1:9/"));
    }

    void init()
    {
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("remoteJanusMaximumListeners"), QVariant());
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("remoteJanusListenerLifetime"), QVariant());
        if (m_log)
            m_log->clear();
    }

    void clientInfoJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");

        QTest::newRow("all empty") << QString() << QStringLiteral("{\"useRelay\":false}");
        QTest::newRow("not an object") << QStringLiteral("[1,2]") << QStringLiteral("{\"useRelay\":false}");
        QTest::newRow("broken text") << QStringLiteral("{\"identifier\":") << QStringLiteral("{\"useRelay\":false}");
        QTest::newRow("every member")
            << QStringLiteral("{\"displayName\":\"Room\",\"identifier\":\"id-1\",\"janusName\":\"bridge\","
                              "\"relayKey\":\"relay\",\"roomNumber\":1234,\"useRelay\":true}")
            << QStringLiteral("{\"displayName\":\"Room\",\"identifier\":\"id-1\",\"janusName\":\"bridge\","
                              "\"relayKey\":\"relay\",\"roomNumber\":1234,\"useRelay\":true}");
        QTest::newRow("a room given as text stays text")
            << QStringLiteral("{\"roomNumber\":\"abc\"}") << QStringLiteral("{\"roomNumber\":\"abc\",\"useRelay\":false}");
        QTest::newRow("room zero is a room") << QStringLiteral("{\"roomNumber\":0}")
                                             << QStringLiteral("{\"roomNumber\":0,\"useRelay\":false}");
        QTest::newRow("empty texts are left out")
            << QStringLiteral("{\"identifier\":\"\",\"janusName\":\"\",\"useRelay\":true}") << QStringLiteral("{\"useRelay\":true}");
    }

    // The information's JSON form: read back and written again, as the wire carries it.
    void clientInfoJson()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(RemoteClientInfo::fromJson(text).toJson(), written);
        QCOMPARE(RemoteClientInfo::fromJson(written).toJson(), written);
    }

    // A request's JSON form: the device travels as a JSON text, not an object; the participant id
    // comes back as the gateway's integer, so a request read twice is the same request.
    void deviceRequestJson()
    {
        RemoteDeviceRequest request;
        request.identifier = QStringLiteral("hub-1");
        request.token = QStringLiteral("key-1");
        request.handlerId = qlonglong(8765432109);
        auto *capture = new CaptureInfo(QStringLiteral("12"), QStringLiteral("Screen 1"), CaptureInfo::Desktop);
        request.deviceIdentifier = DeviceDescription(capture);
        request.published = true;
        request.pixelCount = 640 * 480;

        const QVariantMap wire = parsed(request.toJson());
        QCOMPARE(wire.value(QStringLiteral("deviceIdentifier")).userType(), int(QMetaType::QString));
        QCOMPARE(wire.value(QStringLiteral("deviceIdentifier")).toString(), request.deviceIdentifier.toJson());
        QCOMPARE(wire.keys(), (QStringList {QStringLiteral("deviceIdentifier"), QStringLiteral("handlerId"),
                                           QStringLiteral("identifier"), QStringLiteral("token")}));

        const RemoteDeviceRequest back = RemoteDeviceRequest::fromJson(request.toJson());
        QVERIFY(back == request);
        QCOMPARE(back.handlerId, QVariant(qlonglong(8765432109)));
        QVERIFY(back.deviceIdentifier.capture);
        QCOMPARE(back.deviceIdentifier.capture->key(), capture->key());
        QCOMPARE(back.published, false);

        RemoteDeviceRequest otherToken = back;
        otherToken.token = QStringLiteral("key-2");
        QVERIFY(otherToken != request);

        const RemoteDeviceRequest empty = RemoteDeviceRequest::fromJson(QStringLiteral("\"text\""));
        QVERIFY(empty.identifier.isEmpty());
        QVERIFY(empty.handlerId.isNull());
        QCOMPARE(parsed(empty.toJson()).keys(), QStringList {QStringLiteral("deviceIdentifier")});
    }

    // What the remote party says about itself: its key once, and a bridge manager only for
    // devices wanted from it.
    void listenerTakesTheRemoteInformation()
    {
        RemoteJanusListener listener(QStringLiteral("remote-1"));
        QSignalSpy keys(&listener, &RemoteJanusListener::keyChanged);
        const QVariantMap message = BrokerTest::withMeta(
            {{QStringLiteral("remoteClientInfo"), clientInfoText(QStringLiteral("remote-1"))}, {QStringLiteral("key"), QStringLiteral("k1")}},
            {{QStringLiteral("request"), QStringLiteral("remoteClientInfo")}});
        listener.handleMessage(message);
        listener.handleMessage(message);
        QCOMPARE(keys.count(), 1);
        QCOMPARE(listener.key(), QStringLiteral("k1"));
        QCOMPARE(listener.clientInfo().roomNumber.toInt(), 4242);
        // Nothing is wanted from it: no room client.
        QVERIFY(!listener.janusManager());

        // Information without a key, or without the information, changes nothing.
        QVariantMap keyless = message;
        keyless.remove(QStringLiteral("key"));
        keyless.insert(QStringLiteral("remoteClientInfo"), QStringLiteral("{\"identifier\":\"other\"}"));
        listener.handleMessage(keyless);
        QCOMPARE(listener.clientInfo().identifier, QStringLiteral("remote-1"));
    }

    // The publishing side against a scripted gateway: a device is published exactly while a
    // local component offers its capture and a requester of this session is in the room as a
    // subscriber; two requesters share one publication; a new gateway session publishes again.
    // (All of it runs before the room client's own session timer could fire.)
    void publisherFollowsOffersAndRequesters()
    {
        RemoteJanusPublisher publisher(newKey());
        publisher.setRequestToken(QStringLiteral("session-key"));
        JanusBridgeManager *room = publisher.janusManager();
        ScriptedGateway gateway(room);
        gateway.startSession(7001);
        gateway.attach(7002);
        gateway.answerPlugin(gateway.takeRequest(QStringLiteral("create")), QStringLiteral("success"),
                             {{QStringLiteral("videoroom"), QStringLiteral("created")}, {QStringLiteral("room"), 5150}});
        gateway.joined(21);
        QCOMPARE(publisher.clientInfo().roomNumber, QVariant(qlonglong(5150)));
        const auto participants = [&](const QVariantList &list) {
            gateway.answerPlugin(gateway.takeRequest(QStringLiteral("listparticipants")), QStringLiteral("success"),
                                 {{QStringLiteral("videoroom"), QStringLiteral("participants")}, {QStringLiteral("participants"), list}});
        };
        const auto participant = [](qlonglong id, bool publishing) {
            return QVariantMap {{QStringLiteral("id"), id}, {QStringLiteral("display"), QStringLiteral("x")},
                                {QStringLiteral("publisher"), publishing}};
        };
        const auto refresh = [&](const QVariantList &list) {
            room->mainHandler()->requestParticipants();
            participants(list);
        };
        participants({participant(21, false), participant(50, false), participant(60, true)});

        auto *capture = new CaptureInfo(QStringLiteral("12"), QStringLiteral("Screen 1"), CaptureInfo::Desktop);
        const QSharedPointer<CaptureInfo> screen = capture->sharedPointer();
        const DeviceDescription device(capture);
        const auto ask = [&](qlonglong handlerId, const QString &request = QStringLiteral("publishRequest"),
                             const QString &requester = QString()) {
            RemoteDeviceRequest wanted;
            wanted.identifier = requester.isEmpty() ? QStringLiteral("hub-%1").arg(handlerId) : requester;
            // As a hub sends it: no token.
            wanted.handlerId = handlerId;
            wanted.deviceIdentifier = DeviceDescription::fromJson(device.toJson());
            publisher.handleMessage(BrokerTest::withMeta({{QStringLiteral("remoteDeviceRequest"), wanted.toJson()}},
                                                         {{QStringLiteral("request"), request}}));
        };
        const auto published = [&] { return room->publishedDevices(); };

        // Asked for before it is offered: nothing; offered: published at once.
        ask(50);
        ask(50);
        QCOMPARE(publisher.remoteRequests().size(), 1);
        QVERIFY(published().isEmpty());
        publisher.registerPublishRequest(QStringLiteral("CastingComponent"), screen);
        QCOMPARE(published(), QList<DeviceDescription> {device});
        // Offered under two tags and withdrawn under one: still offered, still published.
        publisher.registerPublishRequest(QStringLiteral("Other"), screen);
        publisher.unregisterPublishRequest(QStringLiteral("CastingComponent"), screen);
        QCOMPARE(published().size(), 1);

        // A requester that is in the room as a publisher is never served: no publish-then-unpublish.
        gateway.sent.clear();
        ask(60);
        QVERIFY(!gateway.requests().contains(QStringLiteral("unpublish")));
        QCOMPARE(publisher.remoteRequests().at(1).published, false);

        // A second requester of the same device: one publication for both, kept until both left.
        refresh({participant(21, false), participant(50, false), participant(51, false)});
        ask(51);
        QCOMPARE(published().size(), 1);
        refresh({participant(21, false), participant(51, false)});
        QCOMPARE(published().size(), 1);
        refresh({participant(21, false)});
        QVERIFY(published().isEmpty());

        // The requester comes back: published again; a new gateway session starts with nothing
        // published, and the device is published there again.
        refresh({participant(21, false), participant(50, false)});
        QCOMPARE(published().size(), 1);
        gateway.startSession(7101);
        gateway.attach(7102);
        gateway.joined(22);
        participants({participant(22, false), participant(50, false)});
        QCOMPARE(published().size(), 1);
        QVERIFY(publisher.remoteRequests().first().published);

        // "stopPublishRequest" for the listed request ends it; for one not listed changes nothing.
        ask(99, QStringLiteral("stopPublishRequest"));
        QCOMPARE(publisher.remoteRequests().size(), 3);
        ask(50, QStringLiteral("stopPublishRequest"));
        QCOMPARE(publisher.remoteRequests().size(), 2);
        QVERIFY(published().isEmpty());

        // A requester that made a new gateway session asks under its new participant id: the
        // request takes the old one's place, and the device stays published across the change.
        const QString requester = QStringLiteral("hub-restarting");
        refresh({participant(21, false), participant(70, false)});
        ask(70, QStringLiteral("publishRequest"), requester);
        QCOMPARE(published().size(), 1);
        gateway.sent.clear();
        refresh({participant(21, false), participant(70, false), participant(71, false)});
        ask(71, QStringLiteral("publishRequest"), requester);
        QCOMPARE(publisher.remoteRequests().size(), 3);
        QCOMPARE(publisher.remoteRequests().last().handlerId.toLongLong(), 71LL);
        refresh({participant(21, false), participant(71, false)});
        QCOMPARE(published().size(), 1);
        QVERIFY(!gateway.requests().contains(QStringLiteral("unpublish")));
    }

    void requireInfo_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("sent");
        QTest::newRow("unknown key") << "unknown" << 1;
        QTest::newRow("key of a known party") << "known" << 0;
        QTest::newRow("empty key") << "empty" << 0;
    }

    // A key the hub announces: an unknown one is asked for its information once, with our key;
    // a known one and an empty one are not asked.
    void requireInfo()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        QFETCH(QString, which);
        QFETCH(int, sent);
        RemoteJanusManager manager;
        Party party(QStringLiteral("party-") + newKey());
        QTRY_VERIFY_WITH_TIMEOUT(party.ready() && bound(manager), brokerPatience);

        if (which == QLatin1String("known")) {
            manager.handleRemoteDeviceKey(party.key);
            QTRY_COMPARE_WITH_TIMEOUT(party.received(QStringLiteral("requireInfo")).size(), 1, brokerPatience);
            party.recorder.clear();
            party.send(QStringLiteral("remoteClientInfo"),
                       {{QStringLiteral("remoteClientInfo"), clientInfoText(party.connection->identifier())}},
                       manager.key(), false);
            QTRY_COMPARE_WITH_TIMEOUT(manager.remoteDeviceKeys(), QStringList {party.key}, brokerPatience);
        }
        manager.handleRemoteDeviceKey(which == QLatin1String("empty") ? QString() : party.key);

        if (sent == 0) {
            QTest::qWait(1500);
            QCOMPARE(party.received(QStringLiteral("requireInfo")).size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(party.received(QStringLiteral("requireInfo")).size(), 1, brokerPatience);
        const QVariantMap asked = party.received(QStringLiteral("requireInfo")).first().message;
        QCOMPARE(asked.value(QStringLiteral("fromListener")).toBool(), true);
        QCOMPARE(asked.value(QStringLiteral("key")).toString(), manager.key());
        QCOMPARE(NetworkConnection::metaIdentifier(asked), TLCommon::ocIdentifier());
    }

    // Only parties the current hub session announced are heard: a stranger's request for our
    // information, its information and its publish requests are dropped, each with a log line.
    void strangersAreNotHeard()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        RemoteJanusManager manager;
        Party stranger(QStringLiteral("stranger-") + newKey());
        QTRY_VERIFY_WITH_TIMEOUT(stranger.ready() && bound(manager), brokerPatience);

        stranger.send(QStringLiteral("remoteClientInfo"),
                      {{QStringLiteral("remoteClientInfo"), clientInfoText(stranger.connection->identifier())}},
                      manager.key(), false);
        stranger.send(QStringLiteral("publishRequest"), {{QStringLiteral("remoteDeviceRequest"), QStringLiteral("{}")}},
                      manager.key(), true);
        stranger.send(QStringLiteral("requireInfo"), {}, manager.key(), true);
        QTRY_COMPARE_WITH_TIMEOUT(m_log->lines().filter(QStringLiteral("was not announced by the hub session")).size(), 3,
                                  brokerPatience);
        QVERIFY(manager.listeners().isEmpty());
        QVERIFY(manager.publisher()->remoteRequests().isEmpty());
        QVERIFY(stranger.received(QStringLiteral("remoteClientInfo")).isEmpty());
    }

    // Messages without "fromListener" are a broken precondition; our own messages are ignored.
    void brokenAndOwnMessages()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        RemoteJanusManager manager;
        const QString key = newKey();
        manager.handleRemoteDeviceKey(key);
        const QVariantMap info {{QStringLiteral("remoteClientInfo"), clientInfoText(QStringLiteral("someone"))},
                                {QStringLiteral("key"), key}};

        manager.handleMessage(BrokerTest::withMeta(info, {{QStringLiteral("request"), QStringLiteral("remoteClientInfo")},
                                                          {QStringLiteral("identifier"), QStringLiteral("someone")}}),
                              manager.key());
        QCOMPARE(m_log->lines().filter(QStringLiteral("ASSERT: message.contains(QStringLiteral(\"fromListener\"))")).size(), 1);
        QVERIFY(manager.listeners().isEmpty());

        QVariantMap own = info;
        own.insert(QStringLiteral("fromListener"), false);
        manager.handleMessage(BrokerTest::withMeta(own, {{QStringLiteral("request"), QStringLiteral("remoteClientInfo")},
                                                         {QStringLiteral("identifier"), TLCommon::ocIdentifier()}}),
                              manager.key());
        QVERIFY(manager.listeners().isEmpty());

        // The same message from another device makes its listener.
        manager.handleMessage(BrokerTest::withMeta(own, {{QStringLiteral("request"), QStringLiteral("remoteClientInfo")},
                                                         {QStringLiteral("identifier"), QStringLiteral("someone")}}),
                              manager.key());
        QCOMPARE(manager.listeners().size(), 1);
        QCOMPARE(manager.remoteDeviceKeys(), QStringList {key});
    }

    // A new key is announced once, already in place; the old key is no longer bound, so what is
    // sent to it is never received, and the parties of the ended session are strangers now.
    void oldKeyAfterNewKey()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        RemoteJanusManager manager;
        Party party(QStringLiteral("party-") + newKey());
        QTRY_VERIFY_WITH_TIMEOUT(party.ready() && bound(manager), brokerPatience);
        manager.handleRemoteDeviceKey(party.key);
        QSignalSpy received(manager.connection().data(), &NetworkConnection::handleMessage);

        const QString oldKey = manager.key();
        QSignalSpy announced(&manager, &RemoteJanusManager::generatedNewKey);
        connect(&manager, &RemoteJanusManager::generatedNewKey, this,
                [&](QString key) { QCOMPARE(manager.key(), key); });
        manager.generateNewKey();
        QCOMPARE(announced.count(), 1);
        QVERIFY(manager.key() != oldKey);
        QTRY_VERIFY_WITH_TIMEOUT(bound(manager) && !manager.connection()->routingKeys().contains(oldKey), brokerPatience);

        party.send(QStringLiteral("requireInfo"), {{QStringLiteral("marker"), QStringLiteral("old")}}, oldKey, true);
        party.send(QStringLiteral("requireInfo"), {{QStringLiteral("marker"), QStringLiteral("new")}}, manager.key(), true);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, brokerPatience);
        QTest::qWait(500);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().at(0).toMap().value(QStringLiteral("marker")).toString(), QStringLiteral("new"));
        // Heard, but the party belonged to the ended session.
        QTRY_COMPARE_WITH_TIMEOUT(m_log->lines().filter(QStringLiteral("was not announced by the hub session")).size(), 1,
                                  brokerPatience);
    }

    // Whom the publisher hears: a request without a token (as hubs send it) or with this
    // session's key, from a key the hub session announced. Another session's key, or a sender
    // the hub never announced, is dropped; a new own key drops every request of the old session.
    void publishRequestsOfThisSession_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("served");
        QTest::newRow("no token, announced") << QString() << true << true;
        QTest::newRow("own key, announced") << QStringLiteral("own") << true << true;
        QTest::newRow("another session's key, announced") << QStringLiteral("an-old-key") << true << false;
        QTest::newRow("no token, not announced") << QString() << false << false;
        QTest::newRow("own key, not announced") << QStringLiteral("own") << false << false;
    }

    void publishRequestsOfThisSession()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        QFETCH(QString, token);
        QFETCH(bool, announced);
        QFETCH(bool, served);
        RemoteJanusManager manager;
        RemoteJanusPublisher *publisher = manager.publisher();
        QVERIFY(publisher);
        const QString partyKey = newKey();
        if (announced)
            manager.handleRemoteDeviceKey(partyKey);

        RemoteDeviceRequest request;
        request.identifier = QStringLiteral("hub");
        request.token = token == QLatin1String("own") ? manager.key() : token;
        request.handlerId = 77;
        request.deviceIdentifier = DeviceDescription::fromJson(QStringLiteral("{\"host\":\"x\",\"name\":\"screen\"}"));
        const QVariantMap message = BrokerTest::withMeta({{QStringLiteral("remoteDeviceRequest"), request.toJson()},
                                                          {QStringLiteral("fromListener"), true},
                                                          {QStringLiteral("key"), partyKey}},
                                                         {{QStringLiteral("request"), QStringLiteral("publishRequest")},
                                                          {QStringLiteral("identifier"), QStringLiteral("hub")}});
        manager.handleMessage(message, manager.key());
        manager.handleMessage(message, manager.key());
        QCOMPARE(publisher->remoteRequests().size(), served ? 1 : 0);

        manager.generateNewKey();
        QVERIFY(publisher->remoteRequests().isEmpty());
        // The same message in the next session: its sender must be announced again.
        manager.handleMessage(message, manager.key());
        QVERIFY(publisher->remoteRequests().isEmpty());
    }

    // Listeners are bounded: a new remote device takes the place of the longest silent one that
    // wants nothing; and a listener silent longer than its lifetime goes.
    void listenersAreBoundedAndExpire()
    {
        if (!m_broker)
            QSKIP("needs the test network and broker of scripts/test.sh");
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("remoteJanusMaximumListeners"), 2);
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("remoteJanusListenerLifetime"), 400);
        RemoteJanusManager manager;
        const auto hearFrom = [&](const QString &identifier) {
            const QString key = QStringLiteral("key-") + identifier;
            manager.handleRemoteDeviceKey(key);
            manager.handleMessage(BrokerTest::withMeta({{QStringLiteral("remoteClientInfo"), clientInfoText(identifier)},
                                                        {QStringLiteral("fromListener"), false},
                                                        {QStringLiteral("key"), key}},
                                                       {{QStringLiteral("request"), QStringLiteral("remoteClientInfo")},
                                                        {QStringLiteral("identifier"), identifier}}),
                                  manager.key());
        };
        hearFrom(QStringLiteral("a"));
        QTest::qWait(20);
        hearFrom(QStringLiteral("b"));
        QTest::qWait(20);
        hearFrom(QStringLiteral("a"));
        hearFrom(QStringLiteral("c"));
        QCOMPARE(manager.remoteDeviceKeys(), (QStringList {QStringLiteral("key-a"), QStringLiteral("key-c")}));

        QTest::qWait(500);
        manager.expireListeners();
        QVERIFY(manager.listeners().isEmpty());
    }
};

ORBICASTER_TEST_MAIN(tst_RemoteDevices, QGuiApplication)
#include "tst_remotedevices.moc"
