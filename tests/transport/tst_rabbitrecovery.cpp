/*
 * Takes a live RabbitMQ broker down and up again under open connections and checks that the same
 * objects recover, without the test restarting or recreating them. Two connections of one manager
 * carry requests before, during and after the outage, while a session messenger on a second
 * manager reports its status. The steps build on each other: recorders and spies must exist before
 * the events they count, and each wait confirms a state the next step needs. The timings are
 * printed for information and not asserted.
 */
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RabbitSignalingMessenger.h"
#include "TLCommon.h"

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "SignalingStatus.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using BrokerTest::Recorder;

namespace {

using SignalingStatus::Status;
using SignalingStatus::statuses;

using BrokerTest::rabbitmqctl;

}

// Stops and starts the broker's application under live connections. It shares the broker with no
// other test while it runs (RUN_SERIAL).
class TestRabbitRecovery : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        // The test stops the broker itself, so a reachable broker is not enough: the control
        // command must be configured too. A skip here skips the test function as well.
        if (!BrokerTest::available() || BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL").isEmpty())
            QSKIP("needs the test broker and its rabbitmqctl (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
    }

    void brokerRestartIsRecoveredWithoutTheOwners()
    {
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(RabbitConnectionType::rabbit);
        manager->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);

        const QString group = BrokerTest::uniqueGroup(QStringLiteral("recovery"));
        const auto alice = manager->createConnection(group, QStringLiteral("alice"));
        const auto bob = manager->createConnection(group, QStringLiteral("bob"));
        Recorder atAlice(alice), atBob(bob);
        QTRY_VERIFY_WITH_TIMEOUT(alice->isReady() && bob->isReady(), brokerPatience);

        // The session messenger rides on the "Orbicaster" manager: it only shows Connecting while
        // the broker is away.
        RabbitSignalingMessenger messenger(QStringLiteral("recoveryhub"));
        // Watching begins before start(), because the exact list at the end includes the first
        // Connecting and Connected.
        QSignalSpy messengerStatus(&messenger, &SignalingMessenger::connectionStatusChanged);
        messenger.start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);

        alice->sendRequest(QStringLiteral("before"), {}, QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(atBob.count(), 1, brokerPatience);

        // Created once the manager is connected, so entry 0 is the loss of the broker and not the
        // first connect.
        QSignalSpy states(manager.data(), &RabbitManager::stateChanged);
        QElapsedTimer down;
        down.start();
        QVERIFY(rabbitmqctl(QStringLiteral("stop_app")));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::disconnected, brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connecting, brokerPatience);
        QVERIFY(!alice->isReady());
        // Sent while the broker is away: waits for the sender's redeclared queue. Addressed to the
        // sender itself, whose bindings surely precede the flush (a peer may still be rebinding).
        alice->sendRequest(QStringLiteral("whileDown"), {}, QStringLiteral("alice"));
        QCOMPARE(alice->waitingCount(), 1);

        QElapsedTimer recovery;
        QVERIFY(rabbitmqctl(QStringLiteral("start_app")));
        // Started after the command has returned, so the time start_app itself takes counts as
        // downtime. With 9000 ms on "down" and 2500 ms on "recovery", the message below reports
        // 6500 ms down.
        recovery.start();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience * 4);
        const qint64 reconnected = recovery.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(alice->isReady() && bob->isReady(), brokerPatience);
        const qint64 redeclared = recovery.elapsed();
        alice->sendRequest(QStringLiteral("after"), {}, QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(atBob.count(), 2, brokerPatience);
        const qint64 delivered = recovery.elapsed();
        qInfo("broker restart: down for %lld ms; after start_app reconnected in %lld ms, redeclared in %lld ms, "
              "first message delivered in %lld ms",
              down.elapsed() - recovery.elapsed(), reconnected, redeclared, delivered);

        // The exact list also rules out duplicates: bob must not get "before" a second time after
        // the restart.
        QCOMPARE(atBob.requests(), QStringList({QStringLiteral("before"), QStringLiteral("after")}));
        QTRY_COMPARE_WITH_TIMEOUT(atAlice.requests(), QStringList({QStringLiteral("whileDown")}), brokerPatience);
        // Just the two ends are compared, so the number of attempts in between may vary.
        QCOMPARE(states.at(0).at(0).value<RabbitManager::RabbitState>(), RabbitManager::disconnected);
        QCOMPARE(states.constLast().at(0).value<RabbitManager::RabbitState>(), RabbitManager::connected);
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, brokerPatience);
        // One pair comes from start(), the other from the outage. Failed attempts in between must
        // not add entries.
        QCOMPARE(statuses(messengerStatus), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected,
                                                           ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));
        messenger.stop();
    }
};

ORBICASTER_TEST_MAIN(TestRabbitRecovery, QCoreApplication)

#include "tst_rabbitrecovery.moc"
