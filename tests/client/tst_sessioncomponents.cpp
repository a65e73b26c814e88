// The session protocol components on their own, driven through their slots the way the session
// manager drives them; what they send is caught at their sendMessage signal.

#include "CapturedLog.h"
#include "ConnectionSettings.h"
#include "DataChannelBridge.h"
#include "DeviceKeys.h"
#include "Heartbeat.h"
#include "ManagedVC.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "OrbicasterClientManager.h"
#include "OrbicasterClients.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "ApplicationSettingsManager.h"
#include "BrokerDefaults.h"
#include "JanusRabbitBridge.h"
#include "RabbitManager.h"
#include "TLJanusRelay.h"
#include "RemoteJanusManager.h"
#include "SupportedFeatures.h"
#include "TestEnvironment.h"
#include "VideoConference.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QVariantMap meta(const QString &request, const QVariantMap &extra = {})
{
    QVariantMap m = extra;
    m.insert(QStringLiteral("request"), request);
    return {{MessageEnvelope::metaKey, m}};
}

QVariantMap sent(const QSignalSpy &spy, int index = -1)
{
    return spy.at(index < 0 ? spy.count() + index : index).at(0).toMap();
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

int liveTimers(QObject *owner)
{
    settle();
    return owner->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size();
}

// A cross-room manager that already met two parties and has a broker of its own.
class KnownParties : public RemoteJanusManager
{
public:
    QStringList remoteDeviceKeys() override { return keys; }
    void handleRemoteDeviceKey(QString key) override { handled.append(key); }
    QSharedPointer<RabbitManager> janusRabbitManager() override { return broker; }

    QStringList keys;
    QStringList handled;
    QSharedPointer<RabbitManager> broker;
};

}

class TestSessionComponents : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        m_manager = OrbicasterClientManager::instance();
    }

    void passwordStep()
    {
        OCC::PasswordValidation step;
        QSignalSpy out(&step, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy status(&step, &OCC::PasswordValidation::connectionStatusChanged);
        QSignalSpy required(&step, &OCC::PasswordValidation::passwordRequired);
        QSignalSpy timeout(&step, &OCC::PasswordValidation::validateTimeout);
        step.setPassword(QStringLiteral("4711"));

        step.validate();
        step.validate();
        QCOMPARE(out.count(), 2);
        QCOMPARE(NetworkConnection::metaRequest(sent(out)), QStringLiteral("validatePassword"));
        QCOMPARE(MessageEnvelope::metaValue(sent(out), QStringLiteral("password")), QStringLiteral("4711"));
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Connecting);
        QCOMPARE(status.count(), 1);
        QCOMPARE(liveTimers(&step), 1); // the second validate replaced the first wait

        // Asked for a password: still Connecting, and no time limit while the user types.
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 1);
        QCOMPARE(status.count(), 1);
        QCOMPARE(liveTimers(&step), 0);

        step.handleMessage(meta(QStringLiteral("validPassword")));
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Connected);

        // A silent hub: back to Closed after the reply limit.
        step.validate();
        QTRY_COMPARE_WITH_TIMEOUT(timeout.count(), 1, 10000);
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Closed);

        // A late admission still counts; teardown closes the step.
        step.handleMessage(meta(QStringLiteral("validPassword")));
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Connected);
        step.handleDisconnect();
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Closed);
        QCOMPARE(step.password(), QStringLiteral("4711"));
    }

    // The hub answers in order. A request made again when the hub was slow to answer, before the
    // user gave the password, is still answered "requirePassword" after the password went out:
    // that answer is no refusal of the password, which the popup would show and ask for again
    // over a session that then comes up. An answer that never comes delays a refusal by one
    // reply limit, and never swallows it.
    void answerToARequestBeforeThePasswordIsNoRefusal()
    {
        OCC::PasswordValidation step;
        QSignalSpy required(&step, &OCC::PasswordValidation::passwordRequired);
        QSignalSpy timeout(&step, &OCC::PasswordValidation::validateTimeout);

        step.validate();
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 1);
        step.setPassword(QStringLiteral("4711"));
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 1);
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Connecting);
        // Still waiting for the answer to the password, within the reply limit.
        QCOMPARE(liveTimers(&step), 1);
        step.handleMessage(meta(QStringLiteral("validPassword")));
        QCOMPARE(step.connectionStatus(), ConnectionStatusType::Connected);

        // The password itself refused: asked again at once.
        step.handleDisconnect();
        step.setPassword(QStringLiteral("0000"));
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 2);
        // Typed again unchanged, and refused again.
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 3);

        // A request whose answer never came: the refusal of the next password is taken for its
        // answer, the reply limit runs out, and the request made again is answered as it is.
        step.handleDisconnect();
        step.validate();
        step.setPassword(QStringLiteral("1234"));
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(timeout.count(), 1, 10000);
        step.validate();
        step.handleMessage(meta(QStringLiteral("requirePassword")));
        QCOMPARE(required.count(), 4);
    }

    void connectionSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("eight letters") << "abcdefgh" << "ABCD-EFGH";
        QTest::newRow("six letters") << "abcdef" << "ABCD-CDEF";
        QTest::newRow("empty") << "" << "-";
    }

    void connectionSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, formatted);
        OCC::ConnectionSettings settings;
        settings.setDeviceIdentifier(QStringLiteral("from-qml"));
        QSignalSpy received(&settings, &OCC::ConnectionSettings::recievedConnectionSettings);
        QSignalSpy keyChanged(&settings, &OCC::ConnectionSettings::keyChanged);
        QSignalSpy formattedChanged(&settings, &OCC::ConnectionSettings::formattedKeyChanged);

        const QVariantMap admitted = meta(QStringLiteral("validPassword"),
                                          {{QStringLiteral("displayName"), QStringLiteral("Room 4")},
                                           {QStringLiteral("localIPAddress"), QStringLiteral("10.231.0.1")},
                                           {QStringLiteral("groupName"), key},
                                           {QStringLiteral("macAddress"), QStringLiteral("aa:bb")},
                                           {QStringLiteral("zkdeckVersion"), QStringLiteral("7.33.00")}});
        settings.handleMessage(admitted);
        settings.handleMessage(admitted);
        QCOMPARE(received.count(), 2);
        QCOMPARE(keyChanged.count(), key.isEmpty() ? 0 : 1);
        QCOMPARE(formattedChanged.count(), keyChanged.count());
        QCOMPARE(settings.key(), key);
        QCOMPARE(settings.formattedKey(), formatted);
        QCOMPARE(settings.name(), QStringLiteral("Room 4"));
        QCOMPARE(settings.zkdeckVersion(), QStringLiteral("7.33.00"));

        settings.handleDisconnect();
        QCOMPARE(settings.name(), QString());
        QCOMPARE(settings.key(), QString());
        QCOMPARE(settings.deviceIdentifier(), QStringLiteral("from-qml"));
    }

    void copiedConnectionInfo()
    {
        OCC::ConnectionSettings settings;
        settings.setKey(QStringLiteral("abcdefgh"));
        settings.setName(QStringLiteral("Room 4"));
        const QStringList without = settings.connectionInfoText(QString()).split(QLatin1Char('\n'));
        QCOMPARE(without.size(), 3);
        QVERIFY(without.at(0).startsWith(QLatin1String("https://")));
        QVERIFY(without.at(0).endsWith(QLatin1String("/ABCDEFGH//")));
        QCOMPARE(without.at(1), QStringLiteral("Device Name: Room 4"));
        QCOMPARE(without.at(2), QStringLiteral("Orbicaster Key: ABCD-EFGH"));
        const QStringList with = settings.connectionInfoText(QStringLiteral("1234")).split(QLatin1Char('\n'));
        QCOMPARE(with.size(), 4);
        QVERIFY(with.at(0).endsWith(QLatin1String("/ABCDEFGH/1234/")));
        QCOMPARE(with.at(3), QStringLiteral("Password: 1234"));
    }

    void productRules_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("hubVersion");
        QTest::addColumn<bool>("viewLimit");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("finalName");
        QTest::newRow("older family hub") << "Tablora" << "7.41.3" << false << true << "Tablora";
        QTest::newRow("first announcing, leading zero") << "Tablora" << "7.42.09" << false << false << "Tablora";
        QTest::newRow("first announcing") << "Tablora" << "7.42.9" << false << false << "Tablora";
        QTest::newRow("newer") << "Tablora" << "8.0" << false << false << "Tablora";
        QTest::newRow("no version") << "Tablora" << "" << false << true << "Tablora";
        QTest::newRow("garbled version") << "Tablora" << "seven" << false << true << "Tablora";
        QTest::newRow("other case") << "tablora" << "7.0" << false << false << "tablora";
        QTest::newRow("nameless with view limit") << "" << "" << true << false << "PaneDeck";
        QTest::newRow("named with view limit") << "Other" << "" << true << false << "Other";
    }

    void productRules()
    {
        QFETCH(QString, productName);
        QFETCH(QString, hubVersion);
        QFETCH(bool, viewLimit);
        QFETCH(bool, forced);
        QFETCH(QString, finalName);
        OCC::SupportedFeatures *features = m_manager->supportedFeatures();
        m_manager->connectionSettings()->setZkdeckVersion(hubVersion);
        QSignalSpy got(features, &OCC::SupportedFeatures::gotSupportFeatures);

        features->handleMessage({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                 {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), productName},
                                                                       {QStringLiteral("viewLimit"), viewLimit},
                                                                       {QStringLiteral("sendNoteEnabled"), false},
                                                                       {QStringLiteral("sendGroupEnabled"), false}}}});
        QCOMPARE(got.count(), 1);
        QCOMPARE(features->connectionStatus(), ConnectionStatusType::Connected);
        QCOMPARE(features->productName(), finalName);
        QCOMPARE(features->sendNoteEnabled(), forced);
        QCOMPARE(features->sendUrlEnabled(), forced);
        QCOMPARE(features->downloadNoteEnabled(), forced);
        QCOMPARE(features->contains(QStringLiteral("sendGroupEnabled")), forced);
        QCOMPARE(features->sendGroupEnabled(), false); // the property keeps the hub's word
        features->handleDisconnect();
        m_manager->connectionSettings()->handleDisconnect();
    }

    void featureLookups()
    {
        OCC::SupportedFeatures *features = m_manager->supportedFeatures();
        QSignalSpy heartbeat(features, &OCC::SupportedFeatures::heartbeatChanged);
        features->handleMessage({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                 {QStringLiteral("data"), QVariantMap {{QStringLiteral("heartbeat"), true},
                                                                       {QStringLiteral("a"), QStringLiteral("FALSE")},
                                                                       {QStringLiteral("b"), QStringLiteral("yes")},
                                                                       {QStringLiteral("c"), 0}}}});
        QCOMPARE(heartbeat.count(), 1);
        QVERIFY(!features->contains(QString()));
        QVERIFY(!features->contains(QStringLiteral("a")));
        QVERIFY(features->contains(QStringLiteral("b")));
        QVERIFY(!features->contains(QStringLiteral("c")));
        QVERIFY(!features->contains(QStringLiteral("sendNoteEnabled"))); // announced by omission
        QVERIFY(!features->contains(QStringLiteral("missing")));

        // Teardown keeps the last hub's word; only a new session forgets it.
        features->handleDisconnect();
        QVERIFY(features->heartbeat());
        features->reset();
        QVERIFY(!features->heartbeat());
        QVERIFY(!features->contains(QStringLiteral("b")));

        // An answer without a feature map still completes the step, with everything off.
        features->handleMessage({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                 {QStringLiteral("data"), QStringLiteral("not a map")}});
        QCOMPARE(features->connectionStatus(), ConnectionStatusType::Connected);
        QVERIFY(!features->heartbeat());
        features->handleDisconnect();
    }

    void featureRequestTimesOut()
    {
        OCC::SupportedFeatures features;
        QSignalSpy out(&features, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy timeout(&features, &OCC::SupportedFeatures::featuresTimeout);
        features.requestSupportedFeatures();
        QCOMPARE(sent(out), (QVariantMap {{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}}));
        QCOMPARE(features.connectionStatus(), ConnectionStatusType::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(timeout.count(), 1, 10000);
        QCOMPARE(features.connectionStatus(), ConnectionStatusType::Closed);
    }

    void bridgeRoutes()
    {
        OCC::DataChannelBridge bridge;
        QSignalSpy out(&bridge, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy direct(&bridge, &OCC::DataChannelBridge::sendPeerConnectionDataChannelMessage);
        QSignalSpy in(&bridge, &OCC::DataChannelBridge::dataChannelMessage);
        QSignalSpy supported(&bridge, &OCC::DataChannelBridge::supportedChanged);
        const QVariantMap ping {{QStringLiteral("request"), QStringLiteral("heartbeatPing")}};
        const QVariantMap bridged {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), QStringLiteral("dataChannelBridge")}}},
                                   {QStringLiteral("data"), ping}};

        // Off: straight to the data channel, and nothing is taken in through signalling.
        bridge.sendDataChannelMessage(ping);
        QCOMPARE(direct.count(), 1);
        QCOMPARE(out.count(), 0);
        bridge.handleMessage(bridged);
        QCOMPARE(in.count(), 0);

        bridge.setSupported(true);
        bridge.setSupported(true);
        QCOMPARE(supported.count(), 1);
        bridge.sendDataChannelMessage(ping);
        QCOMPARE(direct.count(), 1);
        QCOMPARE(sent(out), bridged);
        bridge.handleMessage(bridged);
        QCOMPARE(in.count(), 1);
        QCOMPARE(in.at(0).at(0).toMap(), ping);
        // Without "data" the components get an empty map; other requests are not the bridge's.
        bridge.handleMessage(meta(QStringLiteral("dataChannelBridge")));
        bridge.handleMessage(meta(QStringLiteral("validPassword")));
        QCOMPARE(in.count(), 2);
        QCOMPARE(in.at(1).at(0).toMap(), QVariantMap());
    }

    void heartbeatPings()
    {
        OCC::Heartbeat heartbeat;
        QSignalSpy out(&heartbeat, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy timedOut(&heartbeat, &OCC::Heartbeat::pingDidTimeout);
        QSignalSpy count(&heartbeat, &OCC::Heartbeat::timeoutCountChanged);

        // Only recorded before the session first connects.
        heartbeat.setSupported(true);
        QVERIFY(!heartbeat.isPinging());
        heartbeat.handleConnect();
        QVERIFY(heartbeat.isPinging());

        // The timer keeps pinging while this thread looks: a busy machine may look late.
        QTRY_VERIFY_WITH_TIMEOUT(out.count() >= 1, 10000);
        QCOMPARE(sent(out, 0).value(QStringLiteral("request")).toString(), QStringLiteral("heartbeatPing"));
        const qint64 time = sent(out, 0).value(QStringLiteral("time")).toLongLong();
        QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - time) < 60000);

        // Nobody answers: counted and reported, each time-out once.
        QTRY_VERIFY_WITH_TIMEOUT(timedOut.count() >= 2, 20000);
        QCOMPARE(heartbeat.timeoutCount(), timedOut.count());

        // One pong clears the count with a single notification.
        count.clear();
        heartbeat.handleMessage({{QStringLiteral("request"), QStringLiteral("heartbeatPong")}, {QStringLiteral("time"), time}});
        QCOMPARE(heartbeat.timeoutCount(), 0);
        QCOMPARE(count.count(), 1);
        QVERIFY(heartbeat.lastPing() >= 0);

        // A pong without its time measures from the epoch.
        heartbeat.handleMessage({{QStringLiteral("request"), QStringLiteral("heartbeatPong")}});
        QVERIFY(heartbeat.lastPing() > 1'000'000'000'000LL);

        heartbeat.handleDisconnect();
        QVERIFY(!heartbeat.isPinging());
        QCOMPARE(liveTimers(&heartbeat), 0);
        // Armed now: support switches pinging at once.
        heartbeat.setSupported(false);
        heartbeat.setSupported(true);
        QVERIFY(heartbeat.isPinging());
        heartbeat.setSupported(false);
        QVERIFY(!heartbeat.isPinging());
    }

    // A lost ping is judged by whether it left before the connection could carry it, whatever
    // time passed since: one that waited for the data channel to open, however long after ICE
    // came up it went, tells nothing of the path.
    void lostPingTellsWhetherItWaitedForTheChannel()
    {
        OCC::Heartbeat heartbeat;
        QSignalSpy timedOut(&heartbeat, &OCC::Heartbeat::pingDidTimeout);
        QElapsedTimer channelOpen;
        QVERIFY(!heartbeat.lastPingLeftBefore(channelOpen));
        channelOpen.start();
        QVERIFY2(!heartbeat.lastPingLeftBefore(channelOpen), "no ping went yet");

        // Sent while the channel was not open yet, and lost: it waited for the channel, also a
        // pong time-out and more after it went.
        channelOpen.invalidate();
        heartbeat.sendPing();
        QVERIFY(!heartbeat.lastPingLeftBefore(channelOpen));
        QTest::qWait(20);
        channelOpen.start();
        QTRY_COMPARE_WITH_TIMEOUT(timedOut.count(), 1, 10 * OCC::Heartbeat::pongTimeoutMs);
        QVERIFY(heartbeat.lastPingLeftBefore(channelOpen));

        // The next one left with the channel open: its loss is a path's.
        QTest::qWait(20);
        heartbeat.sendPing();
        QVERIFY(!heartbeat.lastPingLeftBefore(channelOpen));
        QTRY_COMPARE_WITH_TIMEOUT(timedOut.count(), 2, 10 * OCC::Heartbeat::pongTimeoutMs);
        QVERIFY(!heartbeat.lastPingLeftBefore(channelOpen));
    }

    void fileNoticeCancelsPongWait()
    {
        OCC::Heartbeat heartbeat;
        QSignalSpy out(&heartbeat, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy timedOut(&heartbeat, &OCC::Heartbeat::pingDidTimeout);
        heartbeat.sendPing();
        heartbeat.handleMessage({{QStringLiteral("request"), QStringLiteral("sendingFile")}});
        QCOMPARE(liveTimers(&heartbeat), 0);
        QTest::qWait(OCC::Heartbeat::pongTimeoutMs + 500);
        QCOMPARE(timedOut.count(), 0);
    }

    void deviceKeys()
    {
        KnownParties parties;
        parties.keys = QStringList {QStringLiteral("party-1"), QStringLiteral("party-2")};
        parties.broker = RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager);
        parties.broker->setHostName(QStringLiteral("broker.example"));
        OCC::DeviceKeys keys(nullptr, &parties);
        QSignalSpy out(&keys, &OCC::OrbicasterComponent::sendMessage);

        keys.handleConnect();
        QCOMPARE(out.count(), 3);
        QCOMPARE(sent(out, 0).value(QStringLiteral("key")).toString(), QStringLiteral("party-1"));
        QCOMPARE(sent(out, 1).value(QStringLiteral("key")).toString(), QStringLiteral("party-2"));
        QCOMPARE(sent(out, 2), (QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteDeviceKey")},
                                             {QStringLiteral("key"), parties.key()}}));

        // The host already in use: nothing is sent and nothing restarts.
        out.clear();
        keys.handleMessage({{QStringLiteral("request"), QStringLiteral("rabbitManagerIdentifier")},
                            {QStringLiteral("hostName"), QStringLiteral("broker.example")}});
        QCOMPARE(out.count(), 0);

        // A broker the hub names that is not configured here is not taken; a configured one is,
        // and the hub is asked for all keys again.
        keys.handleMessage({{QStringLiteral("request"), QStringLiteral("rabbitManagerIdentifier")},
                            {QStringLiteral("hostName"), QStringLiteral("elsewhere.example")}});
        QCOMPARE(out.count(), 0);
        QCOMPARE(parties.broker->hostName(), QStringLiteral("broker.example"));
        ApplicationSettingsManager::instance()->setValue(BrokerDefaults::linkedHubsHostNameKey, QStringLiteral("linked.example"));
        keys.handleMessage({{QStringLiteral("request"), QStringLiteral("rabbitManagerIdentifier")},
                            {QStringLiteral("hostName"), QStringLiteral("LINKED.example")}});
        QCOMPARE(parties.broker->hostName(), QStringLiteral("LINKED.example"));
        QCOMPARE(sent(out), (QVariantMap {{QStringLiteral("request"), QStringLiteral("allKeys")}}));
        parties.broker->stopConnection();
        out.clear();

        keys.handleMessage({{QStringLiteral("request"), QStringLiteral("remoteDeviceKey")}, {QStringLiteral("key"), QString()}});
        keys.handleMessage({{QStringLiteral("request"), QStringLiteral("janusBridgeKey")}, {QStringLiteral("key"), QStringLiteral("bridge-9")}});
        QCOMPARE(parties.handled, QStringList {QString()});
        QCOMPARE(parties.bridgeKey(), QStringLiteral("bridge-9"));

        // Every session ends with a fresh own key, announced at once.
        const QString oldKey = parties.key();
        keys.handleDisconnect();
        QVERIFY(parties.key() != oldKey);
        QCOMPARE(sent(out).value(QStringLiteral("key")).toString(), parties.key());
        // And the publishing side is back on its own bridge.
        QCOMPARE(parties.bridgeKey(), parties.bridge()->key());
    }

    // The hub's count replaces the last one, signalling only a change; a report without a count
    // reads as 0, other requests and a disconnect leave the count alone.
    void clientCount_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("signals");

        const QString update = QStringLiteral("orbicasterClientListUpdate");
        const QString key = QStringLiteral("clientConnections");
        QTest::newRow("count") << QVariantMap {{QStringLiteral("request"), update}, {key, 3}} << 3 << 1;
        QTest::newRow("same count") << QVariantMap {{QStringLiteral("request"), update}, {key, 2}} << 2 << 0;
        QTest::newRow("count as a JSON double") << QVariantMap {{QStringLiteral("request"), update}, {key, 4.0}} << 4 << 1;
        QTest::newRow("no count") << QVariantMap {{QStringLiteral("request"), update}} << 0 << 1;
        QTest::newRow("count not a number") << QVariantMap {{QStringLiteral("request"), update}, {key, QStringLiteral("many")}}
                                            << 0 << 1;
        QTest::newRow("other request") << QVariantMap {{QStringLiteral("request"), QStringLiteral("userHandRaised")}, {key, 7}}
                                       << 2 << 0;
    }

    void clientCount()
    {
        QFETCH(QVariantMap, message);
        OCC::OrbicasterClients clients;
        clients.setConnectionCount(2);
        QSignalSpy changes(&clients, &OCC::OrbicasterClients::connectionCountChanged);
        clients.handleMessage(message);
        clients.handleDisconnect();
        QTEST(clients.connectionCount(), "count");
        QTEST(int(changes.count()), "signals");
        QCOMPARE(OrbicasterClientManager::instance()->property("orbicasterClients").value<QObject *>()->metaObject()->className(),
                 "OCC::OrbicasterClients");
    }

    void managedMeetingStatus_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("signals");

        const QString status = QStringLiteral("managedVC");
        const QVariantMap same {{QStringLiteral("request"), status},
                                {QStringLiteral("managedVCType"), QStringLiteral("Zoom")},
                                {QStringLiteral("managedVCUrl"), QStringLiteral("https://meet.q7n.example/j/1")},
                                {QStringLiteral("vcModeActive"), true}};
        QVariantMap other = same;
        other.insert(QStringLiteral("managedVCUrl"), QStringLiteral("https://meet.q7n.example/j/2"));
        other.insert(QStringLiteral("vcModeActive"), false);
        QTest::newRow("same values") << same << "Zoom" << "https://meet.q7n.example/j/1" << true << 0;
        QTest::newRow("new link, mode off") << other << "Zoom" << "https://meet.q7n.example/j/2" << false << 2;
        QTest::newRow("missing keys clear") << QVariantMap {{QStringLiteral("request"), status}} << "" << "" << false << 3;
        QVariantMap foreign = other;
        foreign.insert(QStringLiteral("request"), QStringLiteral("orbicasterClientListUpdate"));
        QTest::newRow("other request") << foreign << "Zoom" << "https://meet.q7n.example/j/1" << true << 0;
    }

    // The hub's status replaces all three values, each signalling only when it changed; the
    // values outlive a disconnect, and every connect asks again.
    void managedMeetingStatus()
    {
        QFETCH(QVariantMap, message);
        OCC::ManagedVC managed;
        managed.setManagedVCType(QStringLiteral("Zoom"));
        managed.setManagedVCUrl(QStringLiteral("https://meet.q7n.example/j/1"));
        managed.setVcModeActive(true);
        QSignalSpy type(&managed, &OCC::ManagedVC::managedVCTypeChanged);
        QSignalSpy url(&managed, &OCC::ManagedVC::managedVCUrlChanged);
        QSignalSpy active(&managed, &OCC::ManagedVC::vcModeActiveChanged);
        QSignalSpy out(&managed, &OCC::OrbicasterComponent::sendMessage);

        managed.handleMessage(message);
        managed.handleDisconnect();
        QTEST(managed.managedVCType(), "type");
        QTEST(managed.managedVCUrl(), "url");
        QTEST(managed.vcModeActive(), "active");
        QTEST(int(type.count() + url.count() + active.count()), "signals");
        QCOMPARE(out.count(), 0);
        managed.handleConnect();
        QCOMPARE(sent(out), (QVariantMap {{QStringLiteral("request"), QStringLiteral("needManagedVCStatus")}}));
    }

    // The conference holds what its screens write and signals only changes; no hub message
    // touches it, and the session manager carries both components.
    void conferenceStateFromScreensOnly()
    {
        OCC::VideoConference conference;
        QSignalSpy joined(&conference, &OCC::VideoConference::joinedChanged);
        QSignalSpy video(&conference, &OCC::VideoConference::muteVideoChanged);
        QSignalSpy audio(&conference, &OCC::VideoConference::muteAudioChanged);
        for (int round = 0; round < 2; ++round) {
            conference.setJoined(true);
            conference.setMuteVideo(true);
            conference.setMuteAudio(true);
        }
        conference.handleMessage({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")},
                                  {QStringLiteral("joined"), false}});
        conference.handleDisconnect();
        QVERIFY(conference.joined() && conference.muteVideo() && conference.muteAudio());
        QCOMPARE(joined.count() + video.count() + audio.count(), 3);
        QVERIFY(!conference.available());
        QCOMPARE(conference.connectedFeeds(), nullptr);

        QObject *manager = OrbicasterClientManager::instance();
        QCOMPARE(manager->property("managedVC").value<QObject *>()->metaObject()->className(), "OCC::ManagedVC");
        QCOMPARE(manager->property("videoConference").value<QObject *>()->metaObject()->className(),
                 "OCC::VideoConference");
    }

    void peerConnectionWithoutSession()
    {
        OCC::PeerConnection *component = m_manager->peerConnection();
        QSignalSpy in(component, &OCC::PeerConnection::dataChannelMessage);
        QSignalSpy sessionId(component, &OCC::PeerConnection::sessionIdChanged);

        // Any signalling message names the hub's session; a signal without a peer connection is dropped.
        component->handleMessage(meta(QStringLiteral("whatever"), {{QStringLiteral("identifier"), QStringLiteral("hub-1")}}));
        QCOMPARE(component->sessionId(), QStringLiteral("hub-1"));
        component->handleMessage(meta(QStringLiteral("webRTCMessage")));
        QCOMPARE(component->sessionId(), QString());
        QCOMPARE(sessionId.count(), 2);

        // Only JSON objects reach the components.
        for (const QByteArray &buffer : {QByteArray("[1,2]"), QByteArray("42"), QByteArray("{broken")})
            component->onDataChannelBufferWithClientIdenfitier(buffer, QStringLiteral("x"));
        QCOMPARE(in.count(), 0);
        component->onDataChannelBufferWithClientIdenfitier("{\n    \"request\": \"x\"\n}", QStringLiteral("x"));
        QCOMPARE(in.count(), 1);

        // Outgoing signalling carries the fixed markers, "sendConnection" as a JSON false.
        QSignalSpy out(component, &OCC::OrbicasterComponent::sendMessage);
        component->OnSignalMessageToClientIdentifier({{QStringLiteral("signalMessage"), QVariantMap {{QStringLiteral("type"), QStringLiteral("offer")}}},
                                                      {MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), QStringLiteral("x")}}}},
                                                     QStringLiteral("x"));
        const QVariantMap offer = sent(out);
        QCOMPARE(offer.value(QStringLiteral("sendConnection")).userType(), int(QMetaType::Bool));
        QCOMPARE(offer.value(QStringLiteral("sendConnection")).toBool(), false);
        QCOMPARE(offer.value(QStringLiteral("deviceTypeSource")).toString(), QStringLiteral("RTCOrbicaster"));
        QCOMPARE(offer.value(MessageEnvelope::metaKey).toMap(),
                 (QVariantMap {{QStringLiteral("request"), QStringLiteral("webRTCMessage")}}));

        // Nothing to send on without a peer connection.
        component->sendFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")), 0.5, 0.5);
        component->sendDataChannelMessage({{QStringLiteral("request"), QStringLiteral("x")}});
        QVERIFY(!component->peerConnection());
    }

    // A peer connection that closed by itself takes its time limit with it: when a new one comes
    // is up to the session's wait, not to the old one's limit.
    void selfClosedPeerConnectionLeavesNoLimit()
    {
        OCC::PeerConnection *component = m_manager->peerConnection();
        QSignalSpy closed(component, &OCC::PeerConnection::peerConnectionClosed);
        component->handleConnect();
        QVERIFY(component->peerConnection());
        QCOMPARE(liveTimers(component), 1);

        component->OnPeerConnectionDisconnected(component->peerConnection()->clientIdentifier());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!component->peerConnection());
        QCOMPARE(liveTimers(component), 0);
        component->handleDisconnect();
    }
};

ORBICASTER_TEST_MAIN(TestSessionComponents, QGuiApplication)
#include "tst_sessioncomponents.moc"
