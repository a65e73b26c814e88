#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RabbitSignalingMessenger.h"
#include "TLCommon.h"

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "SignalingStatus.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using BrokerTest::Recorder;

namespace {

using SignalingStatus::Status;
using SignalingStatus::statuses;

const QString secret = QStringLiteral("2468-not-for-logs");

QStringList requests(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &arguments : spy)
        names.append(NetworkConnection::metaRequest(arguments.at(0).toMap()));
    return names;
}

}

// The relay messenger against the test broker. The hub and a second client of the same hub are
// played by connections in the hub key's group, as the hub-side role and another laptop make them.
class TestRabbitSignalingMessenger : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        if (!BrokerTest::available())
            QSKIP("needs the test broker (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
    }

    void init() { m_log->clear(); }
    void cleanup() { BrokerTest::settle(); }

    void statusFollowsTheBrokerOnlyWhileStarted()
    {
        RabbitSignalingMessenger messenger(BrokerTest::uniqueGroup(QStringLiteral("status")).toLower());
        QSignalSpy status(&messenger, &SignalingMessenger::connectionStatusChanged);
        QCOMPARE(messenger.connectionStatus(), ConnectionStatusType::Closed);

        // Not started: broker news leave it closed.
        messenger.onRabbitStateChanged(RabbitManager::connected);
        messenger.onRabbitStateChanged(RabbitManager::attempting);
        QCOMPARE(status.count(), 0);
        messenger.sendMessage(BrokerTest::withMeta({}, {{QStringLiteral("request"), QStringLiteral("heartbeat")}}));

        messenger.start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(RabbitConnectionType::orbicaster);
        QCOMPARE(manager->state(), RabbitManager::connected);

        // Every state but connected shows as Connecting, without repeats.
        status.clear();
        for (RabbitManager::RabbitState state : {RabbitManager::disconnected, RabbitManager::attempting,
                                                 RabbitManager::failed, RabbitManager::connected})
            messenger.onRabbitStateChanged(state);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));

        // A second start replaces the relay connection; stop closes once.
        messenger.start();
        QCOMPARE(messenger.connectionStatus(), ConnectionStatusType::Connected);
        status.clear();
        messenger.stop();
        messenger.stop();
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Closed}));
    }

    void onlyTheHubIsHeard()
    {
        const QString hubKey = BrokerTest::uniqueGroup(QStringLiteral("hub")).toLower();
        const QString client = TLCommon::clientIdentifier();
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(RabbitConnectionType::orbicaster);
        const auto hub = manager->createConnection(hubKey, QStringLiteral("hub-host"));
        const auto otherClient = manager->createConnection(hubKey, QStringLiteral("other-laptop-oc"));
        const auto elsewhere = manager->createConnection(BrokerTest::uniqueGroup(QStringLiteral("elsewhere")),
                                                         QStringLiteral("hub-host"));
        Recorder atHub(hub);

        RabbitSignalingMessenger messenger(hubKey);
        QSignalSpy delivered(&messenger, &SignalingMessenger::handleMessage);
        messenger.start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);
        QTRY_VERIFY_WITH_TIMEOUT(hub->isReady() && otherClient->isReady() && elsewhere->isReady(), brokerPatience);
        // The relay connection declares on its own; give its queue the time to be bound.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("(%1/%2) queue declared").arg(hubKey, client)),
                                 brokerPatience);

        // What the client sends reaches the hub under the hub key, its "!meta" entries kept; its
        // own echo is not delivered back. Without the transport's debug switch the log names the
        // request only; with it, the whole message, its secrets masked.
        messenger.sendMessage(BrokerTest::withMeta({}, {{QStringLiteral("request"), QStringLiteral("heartbeat")}}));
        BrokerTest::set(QStringLiteral("debugRabbit"), true);
        messenger.sendMessage(BrokerTest::withMeta(
            {}, {{QStringLiteral("request"), QStringLiteral("validatePassword")}, {QStringLiteral("password"), secret}}));
        QTRY_COMPARE_WITH_TIMEOUT(atHub.count(), 2, brokerPatience);
        BrokerTest::set(QStringLiteral("debugRabbit"), false);
        QCOMPARE(atHub.all().constLast().routingKey, hubKey);
        QCOMPARE(NetworkConnection::metaIdentifier(atHub.all().constLast().message), client);
        QCOMPARE(MessageEnvelope::metaValue(atHub.all().constLast().message, QStringLiteral("password")), secret);
        QVERIFY(m_log->contains(QStringLiteral("RabbitSignalingMessenger: Sending request heartbeat")));
        QVERIFY(!m_log->contains(QStringLiteral("Sending request heartbeat with msg")));

        // The hub's answer names the hub; from then on only the hub is heard.
        hub->sendRequest(QStringLiteral("requirePassword"), {}, client);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, brokerPatience);
        QCOMPARE(messenger.hubIdentifier(), QStringLiteral("hub-host"));

        hub->sendAllRequest(QStringLiteral("heartbeat"), {});                               // hub key, not ours
        otherClient->sendRequest(QStringLiteral("validatePassword"), {}, hubKey);           // another client's request
        otherClient->sendAllRequest(QStringLiteral("sessionEnded"), {});                   // another client leaving
        otherClient->sendRequest(QStringLiteral("validPassword"), {}, client);              // not the hub
        otherClient->send({{QStringLiteral("no"), QStringLiteral("meta")}});               // no sender at all
        elsewhere->sendRequest(QStringLiteral("validPassword"), {}, client);               // other group: never routed here
        hub->sendRequest(QStringLiteral("validPassword"), {}, client);
        hub->sendAllRequest(QStringLiteral("sessionEnded"), {{QStringLiteral("reason"), QStringLiteral("bye")}});
        hub->sendRequest(QStringLiteral("sessionEnded"), {}, client);
        hub->sendRequest(QStringLiteral("marker"), {}, client);

        QTRY_COMPARE_WITH_TIMEOUT(requests(delivered).constLast(), QStringLiteral("marker"), brokerPatience);
        QCOMPARE(requests(delivered), QStringList({QStringLiteral("requirePassword"), QStringLiteral("validPassword"),
                                                   QStringLiteral("sessionEnded"), QStringLiteral("sessionEnded"),
                                                   QStringLiteral("marker")}));
        QCOMPARE(delivered.at(2).at(0).toMap().value(QStringLiteral("reason")).toString(), QStringLiteral("bye"));
        QVERIFY(m_log->contains(QStringLiteral("RabbitSignalingMessenger: Sending request validatePassword with msg")));
        QVERIFY(!m_log->contains(secret));

        // Stopped: nothing more is delivered or sent.
        messenger.stop();
        hub->sendRequest(QStringLiteral("late"), {}, client);
        messenger.sendMessage(BrokerTest::withMeta({}, {{QStringLiteral("request"), QStringLiteral("heartbeat")}}));
        QTest::qWait(500);
        QCOMPARE(delivered.count(), 5);
        // Everything sent under the hub key reached the hub: the client's two requests, the other
        // client's three and the hub's own two broadcasts.
        QTRY_COMPARE_WITH_TIMEOUT(atHub.count(), 7, brokerPatience);
    }

    void forceRecoveryReconnects()
    {
        RabbitSignalingMessenger messenger(BrokerTest::uniqueGroup(QStringLiteral("recover")).toLower());
        messenger.start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);
        QSignalSpy status(&messenger, &SignalingMessenger::connectionStatusChanged);
        messenger.forceRecovery();
        QVERIFY(m_log->contains(QStringLiteral("RabbitSignalingMessenger: attempting a force recovery")));
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));
    }
};

ORBICASTER_TEST_MAIN(TestRabbitSignalingMessenger, QCoreApplication)

#include "tst_rabbitsignalingmessenger.moc"
