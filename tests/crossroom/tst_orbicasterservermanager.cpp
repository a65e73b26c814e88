// The hub role against clients made of the real session parts, on the test network: WebSocket
// clients on the hub's port, broker connections in the hub key's group over TLS, and WebRTC peer
// connections that offer, stream and talk over the data channel.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "ChildProcess.h"
#include "DeviceHandler.h"
#include "FakeGateway.h"
#include "HubTestClient.h"
#include "JanusRelayFilter.h"
#include "JanusTestSupport.h"
#include "TLJanusVideoConferenceManager.h"
#include "OrbicasterServerManager.h"
#include "RemoteTouchManager.h"
#include "SyntheticVideoSource.h"
#include "TLJanusRelay.h"
#include "TLMediaStreamPrivate.h"
#include "TLWebSocketServer.h"
#include "TestEnvironment.h"
#include "TimeoutManager.h"
#include "Waiting.h"
#include "WebRTCDeviceObject.h"
#include "WebSocketPeer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

constexpr int patience = 30000;

QString uniqueId(const QString &name)
{
    return QStringLiteral("%1-%2-oc").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

QVariantMap meta(const QVariantMap &message)
{
    return message.value(MessageEnvelope::metaKey).toMap();
}

}

// Stands in for the remote touch injector, which plugs into the hub as a plain QObject.
class FakeTouchManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRect screenSharingRect READ screenSharingRect WRITE setScreenSharingRect)

public:
    QStringList touches;
    QStringList keys;
    QStringList rights;
    QStringList released;
    QRect screenSharingRect() const { return m_rect; }
    void setScreenSharingRect(const QRect &rect) { m_rect = rect; }

public Q_SLOTS:
    void handleRemoteTouchEvent(QVariantMap, QString identifier, QString userName)
    {
        touches.append(identifier + QLatin1Char('|') + userName);
    }
    void handleRemoteKeyboardEvent(QVariantMap, QString identifier) { keys.append(identifier); }
    void setControlRight(QString identifier, bool granted)
    {
        if (granted)
            rights.append(identifier);
        else
            rights.removeAll(identifier);
    }
    void releaseClient(QString identifier) { released.append(identifier); }

private:
    QRect m_rect;
};

class tst_OrbicasterServerManager : public QObject
{
    Q_OBJECT

private:
    OrbicasterServerManager *hub = nullptr;
    std::unique_ptr<HubTestClient> dataClient;
    std::shared_ptr<CapturedLog> log;

    void setPassword(const QString &password) { hub->setOrbicasterPassword(password); }

    // A client admitted over route whose peer connection is up on both sides.
    std::unique_ptr<HubTestClient> connectedClient(HubTestClient::Route route, const QString &name,
                                                   const QString &displayName = QString(),
                                                   const QString &identifier = QString())
    {
        const QString hubAddress = route == HubTestClient::Route::WebSocket ? TransportTest::addressA()
                                                                            : hub->orbicasterKey();
        auto client = std::make_unique<HubTestClient>(route, hubAddress,
                                                      identifier.isEmpty() ? uniqueId(name) : identifier, displayName);
        if (!QTest::qWaitFor([&] { return client->ready(); }, patience) || !admitAndConnect(*client))
            return {};
        return client;
    }

    // The client asks for admission (with further "!meta" entries) and brings a new peer
    // connection up on both sides.
    bool admitAndConnect(HubTestClient &client, const QVariantMap &admissionMeta = {})
    {
        client.password = hub->orbicasterPassword();
        client.messages.clear();
        client.send(QStringLiteral("validatePassword"), admissionMeta);
        if (!QTest::qWaitFor([&] { return client.requests().contains(QStringLiteral("validPassword")); }, patience))
            return false;
        client.startPeer();
        const QString id = client.identifier();
        return QTest::qWaitFor(
            [&] {
                const auto hubSide = hub->webRTCManager()->peerConnection(id, true, false);
                return client.peerConnected() && hubSide && hubSide->connectionState() == TLPeerConnection::Connected;
            },
            patience);
    }

    bool listed(const QString &identifier) const
    {
        for (const QVariant &entry : hub->connectedUsers()) {
            if (entry.toMap().value(QStringLiteral("clientIdentifier")).toString() == identifier)
                return true;
        }
        return false;
    }

    QString states() const
    {
        QString text;
        for (const QVariant &entry : hub->connectedUsers()) {
            const QString id = entry.toMap().value(QStringLiteral("clientIdentifier")).toString();
            const auto pc = hub->webRTCManager()->peerConnection(id, true, false);
            text += QStringLiteral("%1: %2\n").arg(id, pc ? QString::number(int(pc->connectionState())) : QStringLiteral("none"));
        }
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        qRegisterMetaType<DeviceObject *>();
        log = BrokerTest::attachLogAndConfigure();
        hub = OrbicasterServerManager::shared();
        QVERIFY(hub->isStarted());
        QTRY_VERIFY_WITH_TIMEOUT(hub->webSocketServer()->isListening(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(hub->networkConnection()->isReady(), patience);
    }

    void init() { setPassword(QString()); }

    void keyAndStartModes()
    {
        QCOMPARE(OrbicasterServerManager::shared(), hub);
        const QRegularExpression form(QStringLiteral("^[A-HJ-NP-Z]{4}-[A-HJ-NP-Z]{4}$"));
        QVERIFY(form.match(hub->displayOrbicasterKey()).hasMatch());
        QCOMPARE(hub->displayOrbicasterKey().remove(QLatin1Char('-')).toLower(), hub->orbicasterKey());
        QSet<QString> keys;
        for (int i = 0; i < 200; ++i) {
            const QString key = OrbicasterServerManager::generateKey();
            QVERIFY2(QRegularExpression(QStringLiteral("^[a-hj-np-z]{8}$")).match(key).hasMatch(), qPrintable(key));
            keys.insert(key);
        }
        QVERIFY(keys.size() > 190);

        // One product name adds two features to the sixteen.
        QCOMPARE(hub->supportedFeatures().size(), 16);
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("RoomDeck"));
        const QVariantMap roomDeck = hub->supportedFeatures();
        QCoreApplication::setApplicationName(name);
        QCOMPARE(roomDeck.size(), 18);
        QVERIFY(roomDeck.value(QStringLiteral("viewLimit")).toBool());
        QVERIFY(roomDeck.value(QStringLiteral("clearAnnotations")).toBool());

        // Writing a property with its current value says nothing.
        QSignalSpy typeSpy(hub, &OrbicasterServerManager::managedVCTypeChanged);
        hub->setManagedVCType(hub->managedVCType());
        QCOMPARE(typeSpy.count(), 0);
    }

    // The hub's own probe comes back to its queue; the hub neither answers it nor takes its key for
    // taken. An answer from another hub holding the key makes it choose a new key and endpoints.
    void keyProbeAndCollision()
    {
        // Restart the endpoints as at start, so that the probe goes out again now.
        delete hub;
        BrokerTest::settle();
        hub = OrbicasterServerManager::shared();
        QSignalSpy sent2(hub, &OrbicasterServerManager::sendMessageSent);
        QSignalSpy heartbeats2(hub, &OrbicasterServerManager::sendHeartbeatTest);
        QSignalSpy keyChanged2(hub, &OrbicasterServerManager::displayOrbicasterKeyChanged);
        const QString key = hub->orbicasterKey();
        // The heartbeat leaves after the probe on the same connection: once two came back, so did
        // the probe.
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats2.count() >= 2, patience);
        for (const QList<QVariant> &call : qAsConst(sent2))
            QVERIFY(call.at(0).toString() != QLatin1String("isTaken"));
        QCOMPARE(keyChanged2.count(), 0);

        HubTestClient other(HubTestClient::Route::Broker, key, QStringLiteral("other-hub"));
        QTRY_VERIFY_WITH_TIMEOUT(other.ready(), patience);
        other.send(QStringLiteral("isTaken"));
        QTRY_COMPARE_WITH_TIMEOUT(keyChanged2.count(), 1, patience);
        QVERIFY(hub->orbicasterKey() != key);
        QCOMPARE(hub->networkConnection()->groupName(), hub->orbicasterKey());
        QTRY_VERIFY_WITH_TIMEOUT(hub->webSocketServer()->isListening(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(hub->networkConnection()->isReady(), patience);

    }

    void startModes()
    {
        // A fresh manager under a test program's name exists without endpoints until told to start.
        delete hub;
        BrokerTest::settle();
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("tests-hub"));
        BrokerTest::set(QStringLiteral("OrbicasterRandomPassword"), true);
        hub = OrbicasterServerManager::shared();
        QCoreApplication::setApplicationName(name);
        QVERIFY(!hub->isStarted());
        QVERIFY(hub->orbicasterKey().isEmpty());
        QVERIFY(!hub->webSocketServer());
        QVERIFY(!hub->remoteTouchManager());

        QVERIFY(!hub->janusRelay());

        // A gateway address starts the relay of the clients' gateway traffic with the hub.
        BrokerTest::set(QStringLiteral("orbicasterKVBAddress"), QStringLiteral("10.231.0.1"));
        QSignalSpy info(hub, &OrbicasterServerManager::hasUpdatedConnectionInfo);
        hub->start();
        BrokerTest::set(QStringLiteral("orbicasterKVBAddress"), QString());
        QCOMPARE(info.count(), 1);
        QVERIFY(hub->janusRelay());
        QCOMPARE(hub->janusRelay()->gatewayUrl(), QStringLiteral("ws://10.231.0.1:8188"));
        // And the conference, which names no room while its gateway is not reached.
        QVERIFY(hub->conferenceManager());
        QCOMPARE(hub->conferenceManager()->property("janusAddress").toString(), QStringLiteral("ws://10.231.0.1:8188"));
        QVERIFY(hub->conferenceManager()->property("room").isNull());
        QVERIFY(hub->janusRelay()->room().isNull());
        // The tests below take the hub without a conference, or plug in their own.
        hub->setConferenceManager({});
        // The capitalised key counts when the plain one is absent.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{3}$")).match(hub->orbicasterPassword()).hasMatch(),
                 "a four-digit password");
        BrokerTest::set(QStringLiteral("OrbicasterRandomPassword"), false);
        QTRY_VERIFY_WITH_TIMEOUT(hub->webSocketServer()->isListening(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(hub->networkConnection()->isReady(), patience);
    }

    void admission_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("hubPassword");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("reply");

        for (int route : {int(HubTestClient::Route::WebSocket), int(HubTestClient::Route::Broker)}) {
            const char *r = route == int(HubTestClient::Route::WebSocket) ? "ws" : "broker";
            QTest::addRow("%s no password", r) << route << "" << "" << "validPassword";
            // A stale password of some other hub does not keep a client out of an open hub.
            QTest::addRow("%s open hub, any password", r) << route << "" << "1234" << "validPassword";
            QTest::addRow("%s right", r) << route << "p" << "p" << "validPassword";
            QTest::addRow("%s wrong", r) << route << "p" << "q" << "requirePassword";
            QTest::addRow("%s empty", r) << route << "p" << "" << "requirePassword";
            QTest::addRow("%s case differs", r) << route << "p" << "P" << "requirePassword";
        }
    }

    void admission()
    {
        QFETCH(int, route);
        QFETCH(QString, hubPassword);
        QFETCH(QString, offered);
        QFETCH(QString, reply);
        setPassword(hubPassword);
        const auto kind = HubTestClient::Route(route);
        HubTestClient client(kind,
                             kind == HubTestClient::Route::WebSocket ? TransportTest::addressA() : hub->orbicasterKey(),
                             uniqueId(QStringLiteral("admission")));
        QTRY_VERIFY_WITH_TIMEOUT(client.ready(), patience);
        client.password = offered;
        client.send(QStringLiteral("validatePassword"));
        QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 1, patience);
        const QVariantMap answer = client.messages.first();
        QCOMPARE(NetworkConnection::metaRequest(answer), reply);
        QCOMPARE(meta(answer).value(QStringLiteral("groupName")).toString(), hub->orbicasterKey());
        if (reply == QLatin1String("validPassword")) {
            QCOMPARE(meta(answer).value(QStringLiteral("zkdeckVersion")).toString(), QStringLiteral("7.33.00"));
            QCOMPARE(meta(answer).value(QStringLiteral("localIPAddress")).toString(), TLCommon::ipAddress());
        } else {
            QCOMPARE(answer.keys(), QStringList {MessageEnvelope::metaKey});
        }
    }

    // With a password on the hub, no message without it sets a peer connection up, whatever it
    // asks for; the right one does.
    void wrongPasswordNeverReachesWebRTC()
    {
        setPassword(QStringLiteral("p"));
        HubTestClient client(HubTestClient::Route::WebSocket, TransportTest::addressA(), uniqueId(QStringLiteral("pw")));
        QTRY_VERIFY_WITH_TIMEOUT(client.ready(), patience);
        client.holdSignals();
        client.startPeer();
        QTRY_VERIFY_WITH_TIMEOUT(!client.offersAndCandidates.isEmpty(), patience);
        const QVariantMap offer = client.offersAndCandidates.first();

        for (const QString &password : {QString(), QStringLiteral("q")}) {
            client.messages.clear();
            client.password = password;
            client.send(QStringLiteral("webRTCMessage"), {}, offer);
            QTRY_COMPARE_WITH_TIMEOUT(client.requests(), QStringList {QStringLiteral("requirePassword")}, patience);
            QVERIFY(!hub->webRTCManager()->peerConnection(client.identifier(), true, false));
        }
        client.messages.clear();
        client.password = QStringLiteral("p");
        client.send(QStringLiteral("webRTCMessage"), {}, offer);
        QTRY_VERIFY_WITH_TIMEOUT(client.requests().contains(QStringLiteral("signalMessage")), patience);
        QVERIFY(hub->webRTCManager()->peerConnection(client.identifier(), true, false));
        // This client's candidates never went out, so its ICE may never connect and never
        // report a loss: its answered peer connection would stay counted as a user for the
        // rest of the run. The hub forgets it as it would when the client says goodbye.
        hub->webRTCManager()->removePeerConnection(client.identifier());
    }

    // A client admitted on one endpoint keeps its identifier: the same identifier from the other
    // endpoint gets no answer and can neither replace nor drop the client's peer connection.
    void impostorGetsNothing_data()
    {
        QTest::addColumn<int>("victimRoute");
        QTest::newRow("victim on WebSocket, impostor on the broker") << int(HubTestClient::Route::WebSocket);
        QTest::newRow("victim on the broker, impostor on WebSocket") << int(HubTestClient::Route::Broker);
    }

    void impostorGetsNothing()
    {
        QFETCH(int, victimRoute);
        const auto route = HubTestClient::Route(victimRoute);
        const auto otherRoute =
            route == HubTestClient::Route::WebSocket ? HubTestClient::Route::Broker : HubTestClient::Route::WebSocket;
        const std::unique_ptr<HubTestClient> victim = connectedClient(route, QStringLiteral("victim"), QStringLiteral("Victim"));
        QVERIFY(victim);
        const QString id = victim->identifier();
        QTRY_VERIFY_WITH_TIMEOUT(listed(id), patience);
        const auto victimPeer = hub->webRTCManager()->peerConnection(id, true, false);

        HubTestClient impostor(otherRoute,
                               otherRoute == HubTestClient::Route::WebSocket ? TransportTest::addressA()
                                                                             : hub->orbicasterKey(),
                               id);
        QTRY_VERIFY_WITH_TIMEOUT(impostor.ready(), patience);
        impostor.holdSignals();
        impostor.startPeer();
        QTRY_VERIFY_WITH_TIMEOUT(!impostor.offersAndCandidates.isEmpty(), patience);
        const int victimMessages = victim->messages.size();

        impostor.send(QStringLiteral("validatePassword"));
        impostor.send(QStringLiteral("webRTCMessage"), {}, impostor.offersAndCandidates.first());
        impostor.send(QStringLiteral("renegotiation"));
        // An admitted newcomer naming the victim as its earlier identity.
        const QString sentinel = uniqueId(QStringLiteral("sentinel"));
        impostor.listenTo(sentinel);
        impostor.send(QStringLiteral("validatePassword"),
                      {{QStringLiteral("identifier"), sentinel}, {QStringLiteral("uniqueIdentifier"), id}});
        // Everything before the sentinel's answer was handled when it comes.
        QTRY_VERIFY_WITH_TIMEOUT(impostor.requests().contains(QStringLiteral("validPassword")), patience);
        QCOMPARE(impostor.requests(), QStringList {QStringLiteral("validPassword")});
        QCOMPARE(meta(impostor.messages.first()).value(QStringLiteral("identifier")).toString(), TLCommon::hostName());

        QCOMPARE(hub->webRTCManager()->peerConnection(id, true, false), victimPeer);
        QCOMPARE(victimPeer->connectionState(), TLPeerConnection::Connected);
        QVERIFY(listed(id));
        QVERIFY(log->contains(QStringLiteral("that identifier was admitted over")));
        QVERIFY(log->contains(QStringLiteral("another client holds")));
        // The victim heard nothing of it either.
        QCOMPARE(victim->messages.size(), victimMessages);
    }

    // The user limit holds on connected users, unnamed ones included; a listed client coming
    // back through admission is not counted against itself.
    void userLimit()
    {
        // Clients of earlier cases leave when their peer connections close.
        QTRY_VERIFY2_WITH_TIMEOUT(hub->connectedUsers().isEmpty(),
                                  qPrintable(QString::fromUtf8(QJsonDocument::fromVariant(hub->connectedUsers()).toJson())
                                             + states()),
                                  2 * patience);
        BrokerTest::set(QStringLiteral("maximumOrbicasterUsers"), 1);
        const std::unique_ptr<HubTestClient> first = connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("first"));
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(listed(first->identifier()), patience);
        QCOMPARE(hub->connectedUsers().size(), 1);

        HubTestClient second(HubTestClient::Route::Broker, hub->orbicasterKey(), uniqueId(QStringLiteral("second")));
        QTRY_VERIFY_WITH_TIMEOUT(second.ready(), patience);
        second.send(QStringLiteral("validatePassword"));
        QTRY_COMPARE_WITH_TIMEOUT(second.requests(), QStringList {QStringLiteral("sessionEnded")}, patience);
        QCOMPARE(second.messages.first().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("This session has reached the maximum allotted users."));
        // Nor can it get in by skipping admission.
        second.holdSignals();
        second.startPeer();
        QTRY_VERIFY_WITH_TIMEOUT(!second.offersAndCandidates.isEmpty(), patience);
        second.send(QStringLiteral("webRTCMessage"), {}, second.offersAndCandidates.first());
        QTRY_COMPARE_WITH_TIMEOUT(second.messages.size(), 2, patience);
        QCOMPARE(second.requests().last(), QStringLiteral("sessionEnded"));
        QVERIFY(!hub->webRTCManager()->peerConnection(second.identifier(), true, false));

        first->messages.clear();
        first->send(QStringLiteral("validatePassword"));
        QTRY_COMPARE_WITH_TIMEOUT(first->requests(), QStringList {QStringLiteral("validPassword")}, patience);
        BrokerTest::set(QStringLiteral("maximumOrbicasterUsers"), 50);
    }

    void dataChannelReplies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QVariantList>("replies");

        const QVariantMap permission {{QStringLiteral("request"), QStringLiteral("permissionUpdate")},
                                      {QStringLiteral("state"), true}};
        QVariantMap features {{QStringLiteral("showScreen"), true},
                              {QStringLiteral("multipleStreamSupport"), true},
                              {QStringLiteral("productName"), QGuiApplication::applicationDisplayName()},
                              {QStringLiteral("touchBack"), true},
                              {QStringLiteral("orbicasterView"), true}};
        for (const char *off : {"sessionSharing", "sendNoteEnabled", "sendSketchEnabled", "sendUrlEnabled",
                                "sendGroupEnabled", "sendFileEnabled", "downloadNoteEnabled",
                                "downloadCanvasListEnabled", "downloadSnapshotEnabled", "downloadSessionEnabled",
                                "downloadFileEnabled"})
            features.insert(QLatin1String(off), false);
        const QVariantMap featureReply {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                        {QStringLiteral("data"), features}};
        const QVariantMap conference {{QStringLiteral("request"), QStringLiteral("conferenceInfo")},
                                      {QStringLiteral("error"), QStringLiteral("not configured")}};
        const QVariantMap managed {{QStringLiteral("request"), QStringLiteral("managedVC")},
                                   {QStringLiteral("managedVCType"), QStringLiteral("meet")},
                                   {QStringLiteral("managedVCUrl"), QStringLiteral("https://vc.test/room")},
                                   {QStringLiteral("vcModeActive"), false}};
        QTest::newRow("features, then permission") << "needSupportedFeatures" << QVariantList {featureReply, permission};
        QTest::newRow("permission") << "permissionUpdate" << QVariantList {permission};
        QTest::newRow("conference without a bridge") << "remoteConferenceInfo" << QVariantList {conference};
        QTest::newRow("managed conference") << "needManagedVCStatus" << QVariantList {managed};
    }

    void dataChannelReplies()
    {
        QFETCH(QString, request);
        QFETCH(QVariantList, replies);
        if (!dataClient) {
            // Set before the client is there: every change is broadcast to the clients.
            hub->setVcModeActive(false);
            hub->setManagedVCType(QStringLiteral("meet"));
            hub->setManagedVCURL(QStringLiteral("https://vc.test/room"));
            dataClient = connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("data"));
            QVERIFY(dataClient);
            // Connected: unasked permission updates only.
            QTRY_VERIFY_WITH_TIMEOUT(dataClient->dataRequests().contains(QStringLiteral("permissionUpdate")), patience);
            const QStringList requests = dataClient->dataRequests();
            QCOMPARE(QSet<QString>(requests.begin(), requests.end()), QSet<QString> {QStringLiteral("permissionUpdate")});
        }
        HubTestClient *client = dataClient.get();
        client->dataMessages.clear();

        // Not an object, then the request: only the request is answered.
        client->peer->sendData("[1, 2]", QString());
        client->sendData({{QStringLiteral("request"), request}});
        // Permission updates may also come from the hub's re-checks: the other replies are compared
        // in order, and every permission update must be the expected one.
        QVariantList expected;
        QVariantMap expectedPermission;
        int expectedPermissions = 0;
        for (const QVariant &reply : qAsConst(replies)) {
            if (reply.toMap().value(QStringLiteral("request")).toString() == QLatin1String("permissionUpdate")) {
                expectedPermission = reply.toMap();
                ++expectedPermissions;
            } else {
                expected.append(reply);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(client->dataMessagesBesidesPermissions().size() >= expected.size()
                                     && client->dataRequests().count(QStringLiteral("permissionUpdate")) >= expectedPermissions,
                                 patience);
        QVariantList received;
        for (const QVariantMap &message : client->dataMessagesBesidesPermissions())
            received.append(message);
        QCOMPARE(received, expected);
        for (const QVariantMap &message : qAsConst(client->dataMessages)) {
            if (message.value(QStringLiteral("request")).toString() == QLatin1String("permissionUpdate"))
                QCOMPARE(message, expectedPermission.isEmpty() ? message : expectedPermission);
        }
    }

    // Status changes reach every client; stopping the conference never sends its old address.
    void managedConferenceBroadcast()
    {
        const std::unique_ptr<HubTestClient> client = connectedClient(HubTestClient::Route::Broker, QStringLiteral("vc"));
        QVERIFY(client);
        hub->setManagedVCType(QStringLiteral("meet"));
        hub->setManagedVCURL(QStringLiteral("https://vc.test/old"));
        QTRY_VERIFY_WITH_TIMEOUT(client->dataRequests().contains(QStringLiteral("permissionUpdate")), patience);
        // The two setters' broadcasts travel on the data channel, which may still be opening when
        // the permission update arrives: wait for the last of them before counting anew.
        const auto hasOldAddress = [&client] {
            const QList<QVariantMap> messages = client->dataMessagesBesidesPermissions();
            return std::any_of(messages.begin(), messages.end(), [](const QVariantMap &message) {
                return message.value(QStringLiteral("managedVCUrl")).toString() == QLatin1String("https://vc.test/old");
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasOldAddress(), patience);
        client->dataMessages.clear();

        hub->setVcModeActive(!hub->vcModeActive());
        QTRY_COMPARE_WITH_TIMEOUT(client->dataMessagesBesidesPermissions().size(), 1, patience);
        QCOMPARE(client->dataMessagesBesidesPermissions().first().value(QStringLiteral("request")).toString(),
                 QStringLiteral("managedVC"));
        client->dataMessages.clear();
        hub->stopManagedVC();
        QTRY_COMPARE_WITH_TIMEOUT(client->dataMessagesBesidesPermissions().size(), 1, patience);
        const QVariantMap stopped = client->dataMessagesBesidesPermissions().first();
        QCOMPARE(stopped.value(QStringLiteral("request")).toString(), QStringLiteral("managedVC"));
        QCOMPARE(stopped.value(QStringLiteral("managedVCType")).toString(), QString());
        QCOMPARE(stopped.value(QStringLiteral("managedVCUrl")).toString(), QString());
        QCOMPARE(hub->managedVCURL(), QString());
    }

    // Unhandled requests go to the feed items through the registry, tagged with the sender.
    void otherRequestsReachTheRegistry()
    {
        const std::unique_ptr<HubTestClient> client = connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("feed"));
        QVERIFY(client);
        QSignalSpy peerMessages(DeviceHandler::Shared(), &DeviceHandler::sendPeerMessage);
        const QVariantMap click {{QStringLiteral("request"), QStringLiteral("clickRequest")},
                                 {QStringLiteral("data"), QVariantMap {{QStringLiteral("x"), 0.25}, {QStringLiteral("y"), 0.5}}}};
        client->sendData(click);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(peerMessages.begin(), peerMessages.end(),
                                             [&](const QList<QVariant> &call) {
                                                 return call.at(0).toMap() == click
                                                        && call.at(1).toString() == client->identifier();
                                             }),
                                 patience);
    }

    // A client's stream becomes its device on the hub; a second stream reuses it; the client's
    // "disconnect" withdraws it. The inactivity timeout is held while a client is connected.
    void streamsAndInactivity()
    {
        // Alone on the hub, so that its leaving empties the list.
        dataClient.reset();
        QTRY_VERIFY_WITH_TIMEOUT(hub->connectedUsers().isEmpty(), 2 * patience);
        QVERIFY(TimeoutManager::instance()->timeoutAllowed());

        DeviceHandler *devices = DeviceHandler::Shared();
        QSignalSpy added(devices, &DeviceHandler::onAddDeviceObject);
        QSignalSpy updated(devices, &DeviceHandler::onUpdateDeviceObject);
        // Raw addresses: the hub releases a withdrawn device, so the pointer may not be read later.
        QList<quintptr> removed;
        const QMetaObject::Connection removals = connect(devices, &DeviceHandler::onRemoveDeviceObject, this,
                                                         [&removed](DeviceObject *d) { removed.append(quintptr(d)); });

        BrokerTest::set(QStringLiteral("ocCastingSDPBitrate"), 1500);
        std::unique_ptr<HubTestClient> client = connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("cast"),
                                                                QStringLiteral("Laptop"));
        BrokerTest::set(QStringLiteral("ocCastingSDPBitrate"), 3000);
        QVERIFY(client);
        // The client's offer was capped before the hub's peer connection took it.
        QVERIFY(log->contains(QStringLiteral("Bandwidth set to 1500")));
        const QString id = client->identifier();
        QTRY_VERIFY_WITH_TIMEOUT(listed(id), patience);
        QVERIFY(!TimeoutManager::instance()->timeoutAllowed());

        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        client->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, patience);
        auto *device = qobject_cast<WebRTCDeviceObject *>(added.first().at(0).value<DeviceObject *>());
        QVERIFY(device);
        QCOMPARE(device->name, id);
        QCOMPARE(device->displayName, QStringLiteral("Laptop"));
        QVERIFY(device->stream());
        QVERIFY(device->peerConnection());
        QCOMPARE(device->peerConnection()->clientIdentifier(), id);
        QCOMPARE(devices->deviceObjectForIdentifier(id), device);

        client->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-2")));
        QTRY_VERIFY_WITH_TIMEOUT(updated.count() >= 1, patience);
        QCOMPARE(added.count(), 1);

        client->sendData({{QStringLiteral("request"), QStringLiteral("disconnect")}});
        const QPointer<WebRTCDeviceObject> released(device);
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, patience);
        disconnect(removals);
        QCOMPARE(removed.first(), quintptr(device));
        QVERIFY(!devices->deviceObjectForIdentifier(id));
        QTRY_VERIFY(released.isNull());
        source->stop();

        // The client goes: the list empties and the timeout is allowed again.
        QSignalSpy users(hub, &OrbicasterServerManager::connectedUsersChanged);
        client.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!listed(id), 2 * patience);
        QTRY_VERIFY_WITH_TIMEOUT(hub->connectedUsers().isEmpty(), 2 * patience);
        QVERIFY(TimeoutManager::instance()->timeoutAllowed());
    }

    // A client that left is let go of: once its endpoint no longer carries it (socket closed, or
    // silent on the broker) and its peer connection is down (or no longer reaches it, after it
    // withdrew its cast), the hub closes its peer connection and drops its device, its control
    // right, its touch ids and its records. While the socket is open the client is kept whatever
    // its peer connection does, and while its peer connection still gets through it is kept
    // whatever it withdrew. The same laptop coming back is admitted as a new one.
    void leftClientsAreReleased_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<bool>("closePeer");
        QTest::addColumn<bool>("withdrawCast");
        QTest::addColumn<bool>("closeSocket");
        const int ws = int(HubTestClient::Route::WebSocket);
        QTest::newRow("peer and socket closed") << ws << true << false << true;
        QTest::newRow("cast withdrawn, socket closed, peer left open") << ws << false << true << true;
        QTest::newRow("peer closed, socket open, then closed") << ws << true << false << false;
        QTest::newRow("broker, peer closed, silent") << int(HubTestClient::Route::Broker) << true << false << false;
    }

    void leftClientsAreReleased()
    {
        QFETCH(int, route);
        QFETCH(bool, closePeer);
        QFETCH(bool, withdrawCast);
        QFETCH(bool, closeSocket);
        const auto kind = HubTestClient::Route(route);
        auto *touch = qobject_cast<RemoteTouchManager *>(hub->remoteTouchManager());
        QVERIFY(touch);
        DeviceHandler *devices = DeviceHandler::Shared();

        std::unique_ptr<HubTestClient> client = connectedClient(kind, QStringLiteral("leaves"), QStringLiteral("Leaver"));
        QVERIFY(client);
        const QString id = client->identifier();
        QTRY_VERIFY_WITH_TIMEOUT(listed(id) && hub->hasControlRight(id), patience);
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        client->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen")));
        QTRY_VERIFY_WITH_TIMEOUT(devices->deviceObjectForIdentifier(id), patience);
        const QPointer<DeviceObject> device(devices->deviceObjectForIdentifier(id));
        // A touch takes a block of touch ids.
        hub->handleDataChannelRequest({{QStringLiteral("request"), QStringLiteral("remoteTouchEvent")},
                                       {QStringLiteral("data"), QVariantMap {{QStringLiteral("phase"), 0}}}},
                                      id);
        QVERIFY(touch->touchClients().contains(id));

        if (withdrawCast) {
            client->sendData({{QStringLiteral("request"), QStringLiteral("disconnect")}});
            QTRY_VERIFY_WITH_TIMEOUT(!devices->deviceObjectForIdentifier(id), patience);
            // Withdrawing a cast alone ends no session.
            QTest::qWait(2 * TLHubClientRegistry::sweepIntervalMs);
            QVERIFY(hub->webRTCManager()->peerConnection(id, true, false));
        }
        if (closePeer)
            client->closePeer();
        source->stop();
        const auto released = [&] {
            return !hub->webRTCManager()->peerConnection(id, true, false) && !listed(id) && !hub->hasControlRight(id)
                   && !touch->hasControlRight(id) && !touch->touchClients().contains(id) && device.isNull()
                   && !devices->deviceObjectForIdentifier(id);
        };
        if (kind == HubTestClient::Route::WebSocket && !closeSocket) {
            // Kept: its ICE may restart while its socket is open.
            QTRY_VERIFY_WITH_TIMEOUT(!hub->webRTCManager()->peerConnection(id, true, false)->isIceConnected(),
                                     2 * patience);
            QTest::qWait(3 * TLHubClientRegistry::sweepIntervalMs);
            QVERIFY(hub->webRTCManager()->peerConnection(id, true, false));
            QVERIFY(!device.isNull());
            closeSocket = true;
        }
        if (closeSocket)
            client->closeSignalling();
        if (!closePeer) {
            // Its peer connection still gets through: it may be casting again with only its
            // socket gone.
            QTest::qWait(3 * TLHubClientRegistry::sweepIntervalMs);
            const auto hubSide = hub->webRTCManager()->peerConnection(id, true, false);
            QVERIFY(hubSide && hubSide->isIceConnected());
            client->closePeer();
        }
        QTRY_VERIFY_WITH_TIMEOUT(released(), OrbicasterServerManager::admissionGraceMs + patience);
        QVERIFY(log->contains(QStringLiteral("released %1").arg(id)));

        // Back with the same identifier: admitted as a new client, with a new peer connection.
        client.reset();
        client = connectedClient(kind, QString(), QStringLiteral("Leaver"), id);
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(listed(id) && hub->hasControlRight(id), patience);
    }

    // A laptop that comes back ends what the hub held for its earlier visit: its device, its
    // control right and touch ids, and its canvas view's gateway session go, whether it comes
    // back under a new identifier naming the old one (at once when the hub let go of the old
    // one, otherwise once that one is found gone), or under the same one, admitted again. Its new
    // session casts as any other.
    void aLaptopComingBackLeavesNothingOfItsOldVisit_data()
    {
        QTest::addColumn<bool>("newIdentifier");
        QTest::addColumn<bool>("refusedFirst");
        QTest::newRow("new identifier, the old one left without a word") << true << false;
        QTest::newRow("new identifier, the old one refused, then left") << true << true;
        QTest::newRow("same identifier, admitted again") << false << false;
    }

    void aLaptopComingBackLeavesNothingOfItsOldVisit()
    {
        QFETCH(bool, newIdentifier);
        QFETCH(bool, refusedFirst);
        auto *touch = qobject_cast<RemoteTouchManager *>(hub->remoteTouchManager());
        QVERIFY(touch);
        DeviceHandler *devices = DeviceHandler::Shared();
        FakeGateway gateway;
        TLJanusRelay *previous = hub->janusRelay();
        auto *relay = new TLJanusRelay(gateway.url(), hub);
        hub->setJanusRelay(relay);
        const auto restore = qScopeGuard([&] {
            hub->setJanusRelay(previous);
            delete relay;
        });
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        const auto stop = qScopeGuard([&] { source->stop(); });

        std::unique_ptr<HubTestClient> laptop =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("visit"), QStringLiteral("Laptop"));
        QVERIFY(laptop);
        const QString old = laptop->identifier();
        laptop->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen")));
        WAIT_VERIFY(devices->deviceObjectForIdentifier(old), patience);
        const QPointer<DeviceObject> oldDevice(devices->deviceObjectForIdentifier(old));
        WAIT_VERIFY(hub->hasControlRight(old) && touch->hasControlRight(old), patience);
        hub->handleDataChannelRequest({{QStringLiteral("request"), QStringLiteral("remoteTouchEvent")},
                                       {QStringLiteral("data"), QVariantMap {{QStringLiteral("phase"), 0}}}},
                                      old);
        QVERIFY(touch->touchClients().contains(old));
        laptop->sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                          {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("create")},
                                                               {QStringLiteral("transaction"), QStringLiteral("c1")}}}});
        WAIT_VERIFY(laptop->dataRequests().contains(QStringLiteral("janusRelayMessage")), patience);
        QCOMPARE(relay->messengerCount(), 1);

        if (refusedFirst) {
            // The hub's password changed under the laptop.
            const QString stale = hub->orbicasterPassword();
            setPassword(QStringLiteral("changed"));
            laptop->messages.clear();
            laptop->password = stale;
            laptop->send(QStringLiteral("validatePassword"));
            WAIT_COMPARE(laptop->requests(), QStringList {QStringLiteral("requirePassword")}, patience);
            // A refusal is an answer only: the session held under that identifier stays whole.
            QVERIFY(hub->webRTCManager()->peerConnection(old, true, false));
            QVERIFY(!oldDevice.isNull() && hub->hasControlRight(old) && relay->messengerCount() == 1);
        }

        // The laptop's program restarts: its peer connection goes, and then it asks again.
        laptop->closePeer();
        if (newIdentifier) {
            laptop->closeSignalling();
            laptop = std::make_unique<HubTestClient>(HubTestClient::Route::WebSocket, TransportTest::addressA(),
                                                     uniqueId(QStringLiteral("visit")), QStringLiteral("Laptop"));
            WAIT_VERIFY(laptop->ready(), patience);
        }
        QVariantMap admission;
        if (newIdentifier)
            admission.insert(QStringLiteral("uniqueIdentifier"), old);
        QVERIFY(admitAndConnect(*laptop, admission));
        const QString now = laptop->identifier();

        const auto oldVisitGone = [&] {
            return oldDevice.isNull() && (now == old || !devices->deviceObjectForIdentifier(old))
                   && !touch->touchClients().contains(old) && relay->messengerCount() == 0
                   && (now == old
                       || (!hub->webRTCManager()->peerConnection(old, true, false) && !listed(old)
                           && !hub->hasControlRight(old) && !touch->hasControlRight(old)));
        };
        WAIT_VERIFY(oldVisitGone(), OrbicasterServerManager::admissionGraceMs + patience);
        WAIT_VERIFY(gateway.janusOf(0).contains(QStringLiteral("destroy")), patience);
        QVERIFY(log->contains(QStringLiteral("released %1").arg(old)));

        laptop->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen")));
        WAIT_VERIFY(devices->deviceObjectForIdentifier(now), patience);
        auto *device = qobject_cast<WebRTCDeviceObject *>(devices->deviceObjectForIdentifier(now));
        QVERIFY(device && device->stream());
        QCOMPARE(device->peerConnection()->clientIdentifier(), now);
        WAIT_VERIFY(listed(now) && hub->hasControlRight(now) && touch->hasControlRight(now), patience);
    }

    void refusalKeepsTheAdmission_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("user limit") << "limit";
    }

    // A refused admission is an answer and nothing more: the client admitted under that
    // identifier stays admitted on its own endpoint. The identifier claimed from the other
    // endpoint afterwards, with everything right, gets no answer, and the client keeps its
    // session.
    void refusalKeepsTheAdmission()
    {
        QFETCH(QString, refusal);
        const auto restoreLimit = qScopeGuard([] { BrokerTest::set(QStringLiteral("maximumOrbicasterUsers"), 50); });
        const std::unique_ptr<HubTestClient> client =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("held"), QStringLiteral("Held"));
        QVERIFY(client);
        const QString id = client->identifier();
        WAIT_VERIFY(listed(id), patience);
        const auto peer = hub->webRTCManager()->peerConnection(id, true, false);
        QVERIFY(peer);

        client->messages.clear();
        // What the hub answers, without the signalling of the running peer connection (a loaded
        // machine may still trickle candidates) and heartbeats.
        const auto answers = [&client] {
            QStringList names = client->requests();
            names.removeAll(QStringLiteral("signalMessage"));
            names.removeAll(QStringLiteral("heartbeat"));
            return names;
        };
        if (refusal == QLatin1String("password")) {
            setPassword(QStringLiteral("changed"));
            client->password = QStringLiteral("stale");
            client->send(QStringLiteral("validatePassword"));
            WAIT_COMPARE(answers(), QStringList {QStringLiteral("requirePassword")}, patience);
        } else {
            BrokerTest::set(QStringLiteral("maximumOrbicasterUsers"), 0);
            client->send(QStringLiteral("validatePassword"));
            WAIT_COMPARE(answers(), QStringList {QStringLiteral("sessionEnded")}, patience);
            BrokerTest::set(QStringLiteral("maximumOrbicasterUsers"), 50);
        }

        HubTestClient claimant(HubTestClient::Route::Broker, hub->orbicasterKey(), id);
        WAIT_VERIFY(claimant.ready(), patience);
        claimant.password = hub->orbicasterPassword();
        claimant.send(QStringLiteral("validatePassword"));
        // Everything before the sentinel's answer was handled when it comes.
        const QString sentinel = uniqueId(QStringLiteral("sentinel"));
        claimant.listenTo(sentinel);
        claimant.send(QStringLiteral("validatePassword"), {{QStringLiteral("identifier"), sentinel}});
        WAIT_VERIFY(claimant.requests().contains(QStringLiteral("validPassword")), patience);
        QCOMPARE(claimant.requests(), QStringList {QStringLiteral("validPassword")});
        QVERIFY(log->contains(QStringLiteral("refused validatePassword from %1 over").arg(id)));
        QCOMPARE(hub->webRTCManager()->peerConnection(id, true, false), peer);
        QCOMPARE(peer->connectionState(), TLPeerConnection::Connected);
        QVERIFY(listed(id));
        QVERIFY(!log->contains(QStringLiteral("released %1").arg(id)));
    }

    // A client that left (socket closed, peer connection down) and whose identifier comes from
    // the other endpoint before the hub's once-a-second look let go of it: the claim lets go of it
    // first, with everything it held, so that nothing of it passes to the newcomer, which casts
    // at once without asking for admission and gets a peer connection of its own.
    void leftClientClaimedFromTheOtherEndpointIsReleasedFirst()
    {
        auto *registry = hub->findChild<TLHubClientRegistry *>();
        QVERIFY(registry);
        auto *sweep = registry->findChild<QTimer *>();
        QVERIFY(sweep);
        DeviceHandler *devices = DeviceHandler::Shared();
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        const auto stop = qScopeGuard([&] { source->stop(); });

        std::unique_ptr<HubTestClient> laptop =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("claimed"), QStringLiteral("Laptop"));
        QVERIFY(laptop);
        const QString id = laptop->identifier();
        laptop->peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen")));
        WAIT_VERIFY(devices->deviceObjectForIdentifier(id) && hub->hasControlRight(id), patience);
        const QPointer<DeviceObject> oldDevice(devices->deviceObjectForIdentifier(id));
        const QPointer<TLPeerConnection> oldPeer(hub->webRTCManager()->peerConnection(id, true, false).data());

        // Only the claim lets go of it here, and its peer connection is down soon after it closed.
        sweep->stop();
        registry->setTimeout(2000);
        const auto restore = qScopeGuard([&] {
            registry->setTimeout(OrbicasterServerManager::admissionGraceMs);
            sweep->start(TLHubClientRegistry::sweepIntervalMs);
        });
        laptop->closePeer();
        laptop->closeSignalling();
        WAIT_VERIFY(registry->isDueForRelease(id), 2 * patience);
        QVERIFY(!oldDevice.isNull() && hub->webRTCManager()->peerConnection(id, true, false));

        HubTestClient newcomer(HubTestClient::Route::Broker, hub->orbicasterKey(), id, QStringLiteral("Newcomer"));
        WAIT_VERIFY(newcomer.ready(), patience);
        newcomer.startPeer();
        WAIT_VERIFY(newcomer.requests().contains(QStringLiteral("signalMessage")), patience);
        QVERIFY(log->contains(QStringLiteral("released %1: it left, and another endpoint claims its identifier").arg(id)));
        WAIT_VERIFY(oldDevice.isNull() && !devices->deviceObjectForIdentifier(id), patience);
        WAIT_VERIFY(newcomer.peerConnected(), patience);
        const auto hubSide = hub->webRTCManager()->peerConnection(id, true, false);
        QVERIFY(hubSide && hubSide.data() != oldPeer.data());
        WAIT_VERIFY(hub->connectedUsers().contains(QVariantMap {{QStringLiteral("clientDisplayName"), QStringLiteral("Newcomer")},
                                                                 {QStringLiteral("clientIdentifier"), id}}),
                    patience);
    }

    // A laptop that freezes with its session up (its process stopped dead, as a shut lid or a
    // network gone without a FIN leaves it) answers nothing any more, while its socket stays open.
    // The hub lets go of it within a bound all the same: the socket's pings go unanswered, and
    // ICE no longer gets through to it.
    void frozenLaptopIsReleased_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("WebSocket") << int(HubTestClient::Route::WebSocket);
        QTest::newRow("broker") << int(HubTestClient::Route::Broker);
    }

    void frozenLaptopIsReleased()
    {
        QFETCH(int, route);
        const QString id = uniqueId(QStringLiteral("frozen"));
        ChildProcess laptop;
        laptop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        laptop.start(QStringLiteral(ORBICASTER_LAPTOP_HELPER),
                     {HubTestClient::Route(route) == HubTestClient::Route::WebSocket ? QStringLiteral("--websocket")
                                                                                     : QStringLiteral("--broker"),
                      HubTestClient::Route(route) == HubTestClient::Route::WebSocket ? TransportTest::addressA()
                                                                                     : hub->orbicasterKey(),
                      QStringLiteral("--identifier"), id});
        QVERIFY(laptop.waitForStarted(patience));
        const auto end = qScopeGuard([&laptop] {
            // A stopped process still takes this one.
            laptop.kill();
            laptop.waitForFinished(patience);
        });
        bool connected = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (laptop.canReadLine())
                    connected = connected || laptop.readLine().trimmed() == "connected";
                return connected || laptop.state() == QProcess::NotRunning;
            }(),
            2 * patience);
        QVERIFY(connected);
        QTRY_VERIFY_WITH_TIMEOUT(hub->webRTCManager()->peerConnection(id, true, false)
                                     && hub->webRTCManager()->peerConnection(id, true, false)->isIceConnected(),
                                 patience);

        QVERIFY(::kill(pid_t(laptop.processId()), SIGSTOP) == 0);
        QElapsedTimer frozen;
        frozen.start();
        // The socket goes once it has not answered for its time-out; ICE has the hub's time-out
        // from the moment it stopped getting through.
        const int bound = TLWebSocketServer::silentSocketTimeoutMs + TLWebSocketServer::pingIntervalMs
                          + OrbicasterServerManager::admissionGraceMs;
        QVERIFY2(QTest::qWaitFor([&] { return !hub->webRTCManager()->peerConnection(id, true, false); }, bound),
                 qPrintable(QStringLiteral("still held after %1 ms").arg(frozen.elapsed())));
        qInfo("released %lld ms after the laptop froze", frozen.elapsed());
        QVERIFY(log->contains(QStringLiteral("released %1").arg(id)));
        if (HubTestClient::Route(route) == HubTestClient::Route::WebSocket)
            QVERIFY(log->contains(QStringLiteral("not even the answer to a ping")));
    }

    // The hub is sending a laptop a large file when the laptop's process dies: once the hub lets
    // go of the laptop, the file is named as not sent, in the hub's log at warning level, instead
    // of ending with the laptop without a word.
    void fileToAVanishedLaptopIsNotSent()
    {
        const QString id = uniqueId(QStringLiteral("vanishing"));
        ChildProcess laptop;
        laptop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        laptop.start(QStringLiteral(ORBICASTER_LAPTOP_HELPER),
                     {QStringLiteral("--websocket"), TransportTest::addressA(), QStringLiteral("--identifier"), id});
        QVERIFY(laptop.waitForStarted(patience));
        QStringList said;
        const auto saidSoFar = [&laptop, &said] {
            while (laptop.canReadLine())
                said.append(QString::fromUtf8(laptop.readLine()).trimmed());
            return said;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saidSoFar().contains(QStringLiteral("connected")) || laptop.state() == QProcess::NotRunning,
                                 2 * patience);
        QVERIFY(said.contains(QStringLiteral("connected")));
        QTRY_VERIFY_WITH_TIMEOUT(hub->webRTCManager()->peerConnection(id, true, false)
                                     && hub->webRTCManager()->peerConnection(id, true, false)->isIceConnected(),
                                 patience);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("canvas export.pdf"));
        {
            // Sparse: far more than goes before the laptop dies.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(512) * 1024 * 1024));
        }
        QSignalSpy notSent(hub->webRTCManager().data(), &TLWebRTCManager::fileNotSentWithClientIdentifier);
        const QUuid transfer = QUuid::createUuid();
        hub->webRTCManager()->peerConnection(id, true, false)->sendFile(path, transfer);
        QTRY_VERIFY_WITH_TIMEOUT(saidSoFar().contains(QStringLiteral("receiving")), patience);
        QCOMPARE(notSent.count(), 0);

        laptop.kill();
        QVERIFY(laptop.waitForFinished(patience));
        QElapsedTimer gone;
        gone.start();
        const int bound = TLWebSocketServer::silentSocketTimeoutMs + TLWebSocketServer::pingIntervalMs
                          + OrbicasterServerManager::admissionGraceMs;
        QVERIFY2(QTest::qWaitFor([&] { return !notSent.isEmpty(); }, bound),
                 qPrintable(QStringLiteral("nothing said %1 ms after the laptop went").arg(gone.elapsed())));
        qInfo("named as not sent %lld ms after the laptop went", gone.elapsed());
        QCOMPARE(notSent.count(), 1);
        QCOMPARE(notSent[0][0].toString(), id);
        QCOMPARE(notSent[0][1].toUuid(), transfer);
        QCOMPARE(notSent[0][2].toString(), QStringLiteral("canvas export.pdf"));
        QCOMPARE(notSent[0][3].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
        QVERIFY(log->contains(QStringLiteral("warning: FileManager: the file canvas export.pdf was not sent: ")));
        QVERIFY(!hub->webRTCManager()->peerConnection(id, true, false));
    }

    // A reply for a client's conference identity carries that identity and reaches the client
    // on the endpoint the client itself was admitted on.
    void conferenceIdentityRouting()
    {
        HubTestClient client(HubTestClient::Route::WebSocket, TransportTest::addressA(), uniqueId(QStringLiteral("room")));
        QTRY_VERIFY_WITH_TIMEOUT(client.ready(), patience);
        client.send(QStringLiteral("validatePassword"));
        QTRY_VERIFY_WITH_TIMEOUT(client.requests().contains(QStringLiteral("validPassword")), patience);
        const QString conferenceId = client.identifier() + QStringLiteral("-conference");
        QSignalSpy sent(hub, &OrbicasterServerManager::sendMessageSent);
        hub->sendRequest(QStringLiteral("renegotiation"), conferenceId, {});
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(1).toString(), conferenceId);
        QTRY_VERIFY_WITH_TIMEOUT(client.requests().contains(QStringLiteral("renegotiation")), patience);
        QCOMPARE(meta(client.last(QStringLiteral("renegotiation"))).value(QStringLiteral("originalIdentifier")).toString(),
                 conferenceId);
    }

    // Remote touch and keys plug in as an object of their own (a started hub makes its own):
    // touches of a client's conference identity carry that client's name, keys name their client,
    // and a conference information request aims the touch area at the primary screen. The control
    // right goes to an admitted client with its peer connection up, reaches an injector that
    // plugs in later, and goes when the client leaves. Without an injector, requests are dropped.
    void remoteTouchPlugsIn()
    {
        QObject *own = hub->remoteTouchManager();
        QVERIFY(qobject_cast<RemoteTouchManager *>(own));
        std::unique_ptr<HubTestClient> client =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("touch"), QStringLiteral("Ada"));
        QVERIFY(client);
        const QString id = client->identifier();
        QTRY_VERIFY_WITH_TIMEOUT(hub->hasControlRight(id), patience);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RemoteTouchManager *>(own)->hasControlRight(id), patience);
        QVERIFY(!hub->hasControlRight(id + QStringLiteral("-conference")));

        hub->setRemoteTouchManager(nullptr);
        const QVariantMap touch {{QStringLiteral("request"), QStringLiteral("remoteTouchEvent")},
                                 {QStringLiteral("data"), QVariantMap {{QStringLiteral("x"), 0.5}}}};
        hub->handleDataChannelRequest(touch, id);
        QVERIFY(log->contains(QStringLiteral("this hub has no remote touch")));

        FakeTouchManager fake;
        hub->setRemoteTouchManager(&fake);
        QTRY_VERIFY(fake.rights.contains(id));
        hub->handleDataChannelRequest(touch, id + QStringLiteral("-conference"));
        hub->handleDataChannelRequest({{QStringLiteral("request"), QStringLiteral("remoteKeyboardEvent")}}, id);
        hub->handleDataChannelRequest(touch, QStringLiteral("nobody-conference"));
        QCOMPARE(fake.touches,
                 (QStringList {id + QStringLiteral("-conference|Ada"), QStringLiteral("nobody-conference|")}));
        QCOMPARE(fake.keys, QStringList {id});

        client->dataMessages.clear();
        client->sendData({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
        // (The hub's re-check may add permission updates meanwhile.)
        QTRY_VERIFY_WITH_TIMEOUT(client->dataRequests().contains(QStringLiteral("conferenceInfo")), patience);
        QCOMPARE(fake.screenSharingRect(), QGuiApplication::primaryScreen()->geometry());

        client.reset();
        QTRY_VERIFY_WITH_TIMEOUT(fake.released.contains(id), 2 * patience);
        QVERIFY(!hub->hasControlRight(id));
        hub->setRemoteTouchManager(own);
    }

    // A client's gateway requests travel to the gateway and the answers come back to that client
    // as "janusRelayMessage"; a request the relay refuses is answered there too, and so is a
    // gateway message too big for the client. The relay follows the hub's room.
    void gatewayRelayPlugsIn()
    {
        FakeGateway gateway;
        TLJanusRelay *previous = hub->janusRelay();
        auto *relay = new TLJanusRelay(gateway.url(), hub);
        hub->setJanusRelay(relay);
        const std::unique_ptr<HubTestClient> client =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("relay"), QStringLiteral("Ada"));
        QVERIFY(client);
        const auto relayed = [&](const QString &transaction) {
            for (const QVariantMap &message : qAsConst(client->dataMessages)) {
                const QVariantMap msg = message.value(QStringLiteral("msg")).toMap();
                if (message.value(QStringLiteral("request")) == QStringLiteral("janusRelayMessage")
                    && msg.value(QStringLiteral("transaction")) == transaction)
                    return msg;
            }
            return QVariantMap();
        };

        client->sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                          {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("create")},
                                                               {QStringLiteral("transaction"), QStringLiteral("c1")}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!relayed(QStringLiteral("c1")).isEmpty(), patience);
        QCOMPARE(relayed(QStringLiteral("c1")).value(QStringLiteral("janus")).toString(), QStringLiteral("success"));
        QCOMPARE(gateway.janusOf(0), QStringList {QStringLiteral("create")});

        client->sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                          {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("info")},
                                                               {QStringLiteral("transaction"), QStringLiteral("i1")}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!relayed(QStringLiteral("i1")).isEmpty(), patience);
        QCOMPARE(relayed(QStringLiteral("i1")).value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 403);
        QCOMPARE(gateway.requestCount(), 1);

        // A gateway message too big for the client's data channel (two members with 150 KiB names)
        // reaches it as the gateway's error form; the channel stays open and answers.
        const QString longName(150 * 1024, QLatin1Char('n'));
        const QVariant session = relayed(QStringLiteral("c1")).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("event")},
                         {QStringLiteral("session_id"), session},
                         {QStringLiteral("transaction"), QStringLiteral("big")},
                         {QStringLiteral("plugindata"),
                          QVariantMap {{QStringLiteral("data"),
                                        QVariantMap {{QStringLiteral("videoroom"), QStringLiteral("joined")},
                                                     {QStringLiteral("attendees"),
                                                      QVariantList {QVariantMap {{QStringLiteral("id"), 1}, {QStringLiteral("display"), longName}},
                                                                    QVariantMap {{QStringLiteral("id"), 2}, {QStringLiteral("display"), longName}}}}}}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!relayed(QStringLiteral("big")).isEmpty(), patience);
        QCOMPARE(relayed(QStringLiteral("big")).value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(),
                 JanusRelayFilter::tooLargeCode);
        QCOMPARE(relayed(QStringLiteral("big")).value(QStringLiteral("session_id")), session);
        client->dataMessages.clear();
        client->sendData({{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}});
        QTRY_VERIFY_WITH_TIMEOUT(client->dataRequests().contains(QStringLiteral("updateSupportedFeatures")), patience);

        hub->didUpdateRoom(4242.0);
        QCOMPARE(relay->room(), QVariant(4242.0));

        hub->setJanusRelay(previous);
        delete relay;
    }

    // A client that leaves without a word takes its canvas view's gateway session along when the
    // hub lets it go: the gateway would otherwise keep it, and the client's place in the hub's
    // room, until its own time-out. The relay destroys it and closes the client's gateway socket,
    // and keeps nothing of the client.
    void aClientLetGoOfEndsItsGatewaySession()
    {
        FakeGateway gateway;
        TLJanusRelay *previous = hub->janusRelay();
        auto *relay = new TLJanusRelay(gateway.url(), hub);
        hub->setJanusRelay(relay);
        std::unique_ptr<HubTestClient> client =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("leaver"), QStringLiteral("Ada"));
        QVERIFY(client);
        client->sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                          {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("create")},
                                                               {QStringLiteral("transaction"), QStringLiteral("c1")}}}});
        QTRY_VERIFY_WITH_TIMEOUT(client->dataRequests().contains(QStringLiteral("janusRelayMessage")), patience);
        QCOMPARE(relay->messengerCount(), 1);
        const QString id = client->identifier();

        client->closePeer();
        client->closeSignalling();
        QTRY_VERIFY_WITH_TIMEOUT(gateway.janusOf(0).contains(QStringLiteral("destroy")), 2 * patience);
        QTRY_VERIFY_WITH_TIMEOUT(!gateway.isOpen(0), patience);
        QCOMPARE(gateway.janusOf(0), (QStringList {QStringLiteral("create"), QStringLiteral("destroy")}));
        QCOMPARE(relay->messengerCount(), 0);
        QCOMPARE(relay->lostSessionPeerCount(), 0);
        QCOMPARE(relay->participantsOf(id), 0);

        hub->setJanusRelay(previous);
        delete relay;
    }

    // The hub conference answers "remoteConferenceInfo": no room before the gateway made it, and
    // the room's pin for the admitted client; the room, once made, reaches every client and the
    // relay.
    void conferencePlugsIn()
    {
        auto *manager = new TLAbstractJanusManager(QStringLiteral("hub"), QString(), 0);
        ScriptedGateway script(manager);
        QSharedPointer<TLJanusVideoConferenceManager> conference(new TLJanusVideoConferenceManager(DeviceDescription()));
        conference->startWith(manager);
        hub->setConferenceManager(conference);
        FakeGateway gateway;
        TLJanusRelay *previous = hub->janusRelay();
        auto *relay = new TLJanusRelay(gateway.url(), hub);
        hub->setJanusRelay(relay);
        const std::unique_ptr<HubTestClient> client =
            connectedClient(HubTestClient::Route::WebSocket, QStringLiteral("conference"), QStringLiteral("Ada"));
        QVERIFY(client);
        const auto lastInfo = [&] {
            QVariantMap info;
            for (const QVariantMap &message : qAsConst(client->dataMessages)) {
                if (message.value(QStringLiteral("request")) == QStringLiteral("conferenceInfo"))
                    info = message;
            }
            return info;
        };

        client->sendData({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
        QTRY_VERIFY_WITH_TIMEOUT(!lastInfo().isEmpty(), patience);
        QVERIFY(!lastInfo().contains(QStringLiteral("error")));
        QVERIFY(lastInfo().value(QStringLiteral("room")).isNull());
        QCOMPARE(lastInfo().value(QStringLiteral("pin")).toString(), conference->pin());
        QCOMPARE(lastInfo().value(QStringLiteral("screenCaptureDeviceName")).toString(), DeviceDescription().toJson());
        QVERIFY(relay->room().isNull());

        client->dataMessages.clear();
        script.startSession(7);
        script.attach(8);
        script.answerPlugin(script.takeRequest(QStringLiteral("create")), QStringLiteral("success"),
                            {{QStringLiteral("videoroom"), QStringLiteral("created")}, {QStringLiteral("room"), 5150}});
        QTRY_VERIFY_WITH_TIMEOUT(!lastInfo().isEmpty(), patience);
        QCOMPARE(lastInfo().value(QStringLiteral("room")).toLongLong(), 5150);
        QCOMPARE(lastInfo().value(QStringLiteral("pin")).toString(), conference->pin());
        QCOMPARE(relay->room().toLongLong(), 5150);

        hub->setConferenceManager({});
        hub->setJanusRelay(previous);
        delete relay;
    }

    void castingBitrate_data()
    {
        QTest::addColumn<QVariantMap>("signal");
        QTest::addColumn<bool>("capped");
        const QString sdp = QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:video\r\n");
        QTest::newRow("offer") << QVariantMap {{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), sdp}} << true;
        QTest::newRow("answer") << QVariantMap {{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), sdp}} << true;
        QTest::newRow("candidate") << QVariantMap {{QStringLiteral("type"), QStringLiteral("candidate")},
                                                   {QStringLiteral("candidate"), QStringLiteral("candidate:1 1 udp 1 10.231.0.1 9 typ host")}}
                                   << false;
        QTest::newRow("nothing") << QVariantMap() << false;
    }

    void castingBitrate()
    {
        QFETCH(QVariantMap, signal);
        QFETCH(bool, capped);
        BrokerTest::set(QStringLiteral("ocCastingSDPBitrate"), 1500);
        QVariantMap envelope {{QStringLiteral("!meta"), QVariantMap {{QStringLiteral("request"), QStringLiteral("webRTCMessage")}}}};
        if (!signal.isEmpty())
            envelope.insert(QStringLiteral("signalMessage"), signal);
        const QVariantMap result = OrbicasterServerManager::applyCastingBitrate(envelope);
        const QString sdp = result.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString();
        if (capped)
            QVERIFY2(sdp.contains(QStringLiteral("\r\nb=AS:1500\r\n")), qPrintable(sdp));
        else
            QCOMPARE(result, envelope);
        BrokerTest::set(QStringLiteral("ocCastingSDPBitrate"), 3000);
    }

    void cleanupTestCase()
    {
        dataClient.reset();
        delete hub;
        BrokerTest::settle();
    }
};

ORBICASTER_TEST_MAIN(tst_OrbicasterServerManager, QGuiApplication)
#include "tst_orbicasterservermanager.moc"
