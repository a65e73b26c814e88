/*
 * Sends messages through real RabbitConnection objects over a test broker and checks who receives
 * them, under which routing key and with which content. One manager is connected in initTestCase
 * and shared; tests that need a second client or one not yet started make a manager under another
 * name. Each test uses a group of its own, so messages of one test do not reach the members of
 * another. Delivery is asynchronous: a test waits until its receivers are ready, sends, then polls
 * the Recorders up to brokerPatience. Without the broker the whole run is skipped.
 */
#include "AmqpExchange.h"
#include "ApplicationSettingsManager.h"
#include "BrokerDefaults.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using BrokerTest::Recorder;

namespace {

// Sent as a password and later searched for in the captured log, so it must be a text that nothing
// else would write there.
const QString secret = QStringLiteral("never-in-a-log-4711");

// The number tells messages apart on arrival, for those sent without a request name too.
QVariantMap payload(int n)
{
    return {{QStringLiteral("n"), n}};
}

}

// Connections of the plain manager type ("Rabbit": Direct by default) against the test broker.
class TestRabbitConnection : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    // Connected once for the whole run; tests may use it but must not stop it, since the later
    // ones rely on it being connected.
    QSharedPointer<RabbitManager> m_manager;

    // Without a manager, or with a null one, the connection is made on the shared manager.
    QSharedPointer<RabbitConnection> connection(const QString &group, const QString &identifier,
                                                const QString &type = RabbitConnectionType::rabbit,
                                                const QSharedPointer<RabbitManager> &manager = {})
    {
        return (manager ? manager : m_manager)->createConnection(group, identifier, type);
    }

private Q_SLOTS:
    // A skip here keeps all test functions from running, so none of them has to ask for the broker
    // itself.
    void initTestCase()
    {
        if (!BrokerTest::available())
            QSKIP("needs the test broker (scripts/test.sh)");
        // Log and settings are in place before the manager is fetched and started, so its
        // connecting already runs under them.
        m_log = BrokerTest::attachLogAndConfigure();
        BrokerTest::set(QStringLiteral("debugRabbit"), true);
        m_manager = RabbitManager::sharedManager(RabbitConnectionType::rabbit);
        m_manager->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->state(), RabbitManager::connected, brokerPatience);
    }

    // The shared manager is let go first, so that settling happens after this reference is gone.
    void cleanupTestCase()
    {
        m_manager.clear();
        BrokerTest::settle();
    }

    // Several tests count log lines, so each must start with an empty log. The pointer is null as
    // long as no log has been attached.
    void init()
    {
        if (m_log)
            m_log->clear();
    }

    // QtTest calls this after a failed test too, so a small waiting limit or a short lifetime set
    // by one test does not carry over to the next.
    void cleanup()
    {
        ApplicationSettingsManager::instance()->remove(BrokerDefaults::waitingLimitKey);
        ApplicationSettingsManager::instance()->remove(BrokerDefaults::waitingLifetimeKey);
        BrokerTest::settle();
    }

    // Follows messages to one member, to the whole group and with unusable bodies, in that order.
    // The counts build on each other: bob has 1 message, then 3, then 4, while alice has 2 from
    // the group part on.
    void directMembersExchangeEnvelopes()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("direct"));
        const auto alice = connection(group, QStringLiteral("alice"));
        const auto bob = connection(group, QStringLiteral("bob"));
        // The spy is attached after bob was created and must still see a change, so the keys are
        // announced later than the creation.
        QSignalSpy keys(bob.data(), &RabbitConnection::routingKeysChanged);
        Recorder atAlice(alice), atBob(bob);
        // A broker drops a message that matches no binding, so nothing may be sent before the
        // receiver's queue is bound.
        QTRY_VERIFY_WITH_TIMEOUT(alice->isReady() && bob->isReady(), brokerPatience);
        // A direct member listens to two keys, the group for messages to everyone and its own
        // identifier for messages to it alone.
        QCOMPARE(bob->routingKeys(), QStringList({group, QStringLiteral("bob")}));
        QVERIFY(keys.count() >= 1);
        const QDateTime receivedBefore = m_manager->lastReceiveDate();

        // To one member: "!meta" completed, the caller's own entries kept.
        alice->sendRequest(QStringLiteral("hello"),
                           BrokerTest::withMeta(payload(5), {{QStringLiteral("password"), secret}}),
                           QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(atBob.count(), 1, brokerPatience);
        const BrokerTest::Received hello = atBob.all().constFirst();
        QCOMPARE(hello.routingKey, QStringLiteral("bob"));
        QCOMPARE(hello.message.value(QStringLiteral("n")).toInt(), 5);
        const QVariantMap meta = hello.message.value(MessageEnvelope::metaKey).toMap();
        QCOMPARE(meta.value(QStringLiteral("request")).toString(), QStringLiteral("hello"));
        QCOMPARE(meta.value(QStringLiteral("identifier")).toString(), QStringLiteral("alice"));
        QCOMPARE(meta.value(QStringLiteral("groupName")).toString(), group);
        QCOMPARE(meta.value(QStringLiteral("serverName")).toString(), TLCommon::hostName());
        QCOMPARE(meta.value(QStringLiteral("displayName")).toString(), TLCommon::displayName());
        QCOMPARE(meta.value(QStringLiteral("macAddress")).toString(), TLCommon::macAddress());
        QCOMPARE(meta.value(QStringLiteral("tabloraVersion")).toString(), QStringLiteral("3.0.27"));
        QCOMPARE(meta.value(QStringLiteral("password")).toString(), secret);
        // Seven entries filled in by the connection and the caller's password make 8; one more or
        // one less in the envelope shows up here.
        QCOMPARE(meta.size(), 8);
        // Not strictly later, since two times may fall into the same millisecond.
        QVERIFY(m_manager->lastReceiveDate() >= receivedBefore);

        // To the group: every member, the sender included; a plain send carries no "!meta".
        alice->send(payload(6));
        alice->sendAllRequest(QStringLiteral("everyone"), payload(7));
        // Bob has the earlier hello plus the two group messages. Alice has only the two, as the
        // hello went to bob's key alone.
        QTRY_COMPARE_WITH_TIMEOUT(atBob.count(), 3, brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(atAlice.count(), 2, brokerPatience);
        for (const Recorder *recorder : {&atAlice, &atBob}) {
            // Skipping bob's hello puts the two group messages at positions 0 and 1 for both
            // receivers, so one set of checks serves them.
            const QList<BrokerTest::Received> got = recorder->all().mid(recorder == &atBob ? 1 : 0);
            QCOMPARE(got.at(0).routingKey, group);
            QVERIFY(!got.at(0).message.contains(MessageEnvelope::metaKey));
            QCOMPARE(got.at(0).message.value(QStringLiteral("n")).toInt(), 6);
            QCOMPARE(got.at(1).routingKey, group);
            QCOMPARE(got.at(1).request(), QStringLiteral("everyone"));
        }

        // Bodies that are not JSON objects are dropped with a line of their own.
        AmqpExchange *exchange = m_manager->createExchange(group);
        // Published on the exchange itself, because a connection sends only maps. The first body
        // is valid JSON but an array, the second is no JSON at all. The third is good and comes
        // last, so its arrival shows that the two before it have been dealt with.
        exchange->publish(QStringLiteral("[1,2]"), QStringLiteral("bob"));
        exchange->publish(QStringLiteral("not json"), QStringLiteral("bob"));
        exchange->publish(QStringLiteral(R"({"plain":true})"), QStringLiteral("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(atBob.count(), 4, brokerPatience);
        QCOMPARE(atBob.all().constLast().message, QVariantMap({{QStringLiteral("plain"), true}}));
        QCOMPARE(m_log->lines().filter(QStringLiteral("Rabbit<%1/bob> invalid received message").arg(group)).size(), 2);
        QCOMPARE(atAlice.count(), 2);
        // The password was in an envelope that alice sent and bob received, with debugRabbit
        // switched on, so both directions had the chance to log it.
        QVERIFY(!m_log->contains(secret));
    }

    void routingKeysCanBeAddedAndRemoved()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("keys"));
        const auto carol = connection(group, QStringLiteral("carol"));
        const auto sender = connection(group, QStringLiteral("sender"));
        Recorder atCarol(carol);
        QTRY_VERIFY_WITH_TIMEOUT(carol->isReady() && sender->isReady(), brokerPatience);

        QSignalSpy keys(carol.data(), &RabbitConnection::routingKeysChanged);
        // Adding a key that is already there changes nothing and gives no second signal.
        carol->addRoutingKey(QStringLiteral("extra"));
        carol->addRoutingKey(QStringLiteral("extra"));
        QCOMPARE(keys.count(), 1);
        QCOMPARE(carol->routingKeys(), QStringList({group, QStringLiteral("carol"), QStringLiteral("extra")}));
        sender->sendRequest(QStringLiteral("viaExtra"), {}, QStringLiteral("extra"));
        QTRY_COMPARE_WITH_TIMEOUT(atCarol.requests(), QStringList({QStringLiteral("viaExtra")}), brokerPatience);

        carol->removeRoutingKey(QStringLiteral("extra"));
        QCOMPARE(keys.count(), 2);
        // Removing a key that is gone is just as silent: the count stays at 2, one for the adding
        // and one for the removal.
        carol->removeRoutingKey(QStringLiteral("extra"));
        QCOMPARE(keys.count(), 2);
        // What follows the unbinding on the same channel shows whether the key still counts.
        sender->sendRequest(QStringLiteral("lost"), {}, QStringLiteral("extra"));
        sender->sendRequest(QStringLiteral("marker"), {}, QStringLiteral("carol"));
        QTRY_COMPARE_WITH_TIMEOUT(atCarol.count(), 2, brokerPatience);
        // The marker was sent after the lost request, so had the key still been bound, "lost"
        // would stand in second place here.
        QCOMPARE(atCarol.requests(), QStringList({QStringLiteral("viaExtra"), QStringLiteral("marker")}));
    }

    // Owners bind only the group key and share a queue, a sender binds only its identifier, and an
    // ordinary member binds both. The test sends over each of these paths and counts where the
    // messages end up.
    void exclusiveConnectionsRouteAsTheirMode()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("exclusive"));
        // A second client of its own (another port of the broker), as a second process would have.
        const QSharedPointer<RabbitManager> other = RabbitManager::sharedManager(QStringLiteral("RabbitOther"));
        // The port has to be set before the start. The check below makes sure that this manager
        // really has a client of its own and does not reuse that of the shared one.
        other->setHostPort(443);
        other->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(other->state(), RabbitManager::connected, brokerPatience);
        QVERIFY(other->amqpClient() != m_manager->amqpClient());

        const auto owner1 = connection(group, QStringLiteral("owner1"), RabbitConnectionType::rabbitExclusiveOwner);
        const auto owner2 = connection(group, QStringLiteral("owner2"), RabbitConnectionType::rabbitExclusiveOwner, other);
        const auto sender = connection(group, QStringLiteral("sender"), RabbitConnectionType::rabbitExclusiveSender);
        const auto member = connection(group, QStringLiteral("member"));
        Recorder atOwner1(owner1), atOwner2(owner2), atSender(sender), atMember(member);
        QTRY_VERIFY_WITH_TIMEOUT(owner1->isReady() && owner2->isReady() && sender->isReady() && member->isReady(),
                                 brokerPatience);
        QCOMPARE(owner1->routingKeys(), QStringList({group}));
        QCOMPARE(sender->routingKeys(), QStringList({QStringLiteral("sender")}));

        // The owners share one queue: each group message reaches one of them.
        const int messages = 20;
        for (int i = 0; i < messages; ++i)
            member->send(payload(i));
        // The sum is what counts: with one shared queue the 20 messages make 20 receipts, with a
        // queue for each owner they would make 40. The ordinary member hears its own group
        // messages and gets all 20 as well.
        QTRY_COMPARE_WITH_TIMEOUT(atOwner1.count() + atOwner2.count(), messages, brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(atMember.count(), messages, brokerPatience);
        // How the broker divides the messages between the owners is only reported, as the test
        // demands nothing about it.
        qInfo("shared owner queue: %d and %d of %d", atOwner1.count(), atOwner2.count(), messages);

        // The sender hears only its identifier.
        member->sendRequest(QStringLiteral("reply"), {}, QStringLiteral("sender"));
        // Goes to the group key, so one of the two owners gets it and their sum rises to 21, while
        // the sender itself must not hear it.
        sender->sendRequest(QStringLiteral("request"), {}, group);
        QTRY_COMPARE_WITH_TIMEOUT(atSender.requests(), QStringList({QStringLiteral("reply")}), brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(atOwner1.count() + atOwner2.count(), messages + 1, brokerPatience);
        QCOMPARE(atSender.all().constFirst().routingKey, QStringLiteral("sender"));
        // The wanted reply is already there; the pause gives an unwanted copy of a group message
        // the time to arrive before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(atSender.count(), 1);
        // Ends the second client, which only this test needs.
        other->stopConnection();
    }

    void plainConnectionHearsOnlyItsAddedKeys()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("nokeys"));
        const auto plain = connection(group, QStringLiteral("plain"), RabbitConnectionType::rabbitNoKeys);
        // Added before the connection is ready, so the key has to be kept and bound once the queue
        // exists.
        plain->addRoutingKey(QStringLiteral("topic"));
        const auto member = connection(group, QStringLiteral("member"));
        Recorder atPlain(plain);
        QTRY_VERIFY_WITH_TIMEOUT(plain->isReady() && member->isReady(), brokerPatience);
        QCOMPARE(plain->routingKeys(), QStringList({QStringLiteral("topic")}));
        // Three messages, to the group, to the identifier and to the added key. Only the last may
        // arrive, because this type binds neither of the first two on its own.
        member->send(payload(1));
        member->sendRequest(QStringLiteral("toPlain"), {}, QStringLiteral("plain"));
        member->sendRequest(QStringLiteral("toTopic"), {}, QStringLiteral("topic"));
        QTRY_COMPARE_WITH_TIMEOUT(atPlain.count(), 1, brokerPatience);
        QTest::qWait(300);
        QCOMPARE(atPlain.requests(), QStringList({QStringLiteral("toTopic")}));
    }

    // Seven messages are sent while the manager is not started and the limit is 4. The fifth,
    // sixth and seventh each push out the oldest, dropped0 to dropped2, which leaves "first", the
    // one without a name, "third" and the plain one.
    void waitingMessagesGoOutInOrderOnceDeclared()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("waiting"));
        const auto receiver = connection(group, QStringLiteral("receiver"));
        Recorder atReceiver(receiver);
        QTRY_VERIFY_WITH_TIMEOUT(receiver->isReady(), brokerPatience);

        // A manager of its own that is not started yet: its connection must hold everything.
        BrokerTest::set(BrokerDefaults::waitingLimitKey, 4);
        // The name differs from the shared manager's type, which gives a separate manager whose
        // start this test controls.
        const QSharedPointer<RabbitManager> later = RabbitManager::sharedManager(QStringLiteral("RabbitLater"));
        const auto sender = connection(group, QStringLiteral("sender"), RabbitConnectionType::rabbit, later);
        for (int i = 0; i < 3; ++i)
            sender->sendRequest(QStringLiteral("dropped%1").arg(i), payload(i), QStringLiteral("receiver"));
        sender->sendRequest(QStringLiteral("first"), payload(3), QStringLiteral("receiver"));
        // A waiting request without a name goes out as a plain group message.
        sender->sendRequest(QString(), payload(4), QStringLiteral("receiver"));
        sender->sendRequest(QStringLiteral("third"), payload(5), QStringLiteral("receiver"));
        sender->send(payload(6));
        QCOMPARE(sender->waitingCount(), 4);
        // The line names the request and its target, so the log tells which message was lost.
        QVERIFY(m_log->contains(QStringLiteral("dropping the oldest (dropped0 to receiver)")));
        // Gives a message that slipped out too early the time to show up at the receiver.
        QTest::qWait(300);
        QCOMPARE(atReceiver.count(), 0);

        later->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(atReceiver.count(), 4, brokerPatience);
        const QList<BrokerTest::Received> got = atReceiver.all();
        // Order of sending is kept. The empty strings are the two messages without "!meta", the
        // one sent with an empty name and the plain one.
        QCOMPARE(atReceiver.requests(), QStringList({QStringLiteral("first"), QString(), QStringLiteral("third"), QString()}));
        QCOMPARE(got.at(0).routingKey, QStringLiteral("receiver"));
        // It was addressed to the receiver, yet without a request name that target is not used and
        // the message goes to the whole group.
        QCOMPARE(got.at(1).routingKey, group);
        QVERIFY(!got.at(1).message.contains(MessageEnvelope::metaKey));
        QCOMPARE(got.at(1).message.value(QStringLiteral("n")).toInt(), 4);
        QCOMPARE(got.at(2).routingKey, QStringLiteral("receiver"));
        QCOMPARE(got.at(3).message.value(QStringLiteral("n")).toInt(), 6);
        QCOMPARE(sender->waitingCount(), 0);
        // Besides the line for the first drop there is one with the total: 7 sent less 4 kept
        // makes 3.
        QVERIFY(m_log->contains(QStringLiteral("dropped 3 waiting messages beyond the limit of 4")));
    }

    // Two requests outlive their lifetime before the manager starts and a third is sent just
    // before it. When the queue goes out, the old ones must be dropped and reported in one line.
    void oldWaitingMessagesExpire()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("expiry"));
        const auto receiver = connection(group, QStringLiteral("receiver"));
        Recorder atReceiver(receiver);
        QTRY_VERIFY_WITH_TIMEOUT(receiver->isReady(), brokerPatience);

        const int lifetimeMs = 2000;
        BrokerTest::set(BrokerDefaults::waitingLifetimeKey, lifetimeMs);
        const QSharedPointer<RabbitManager> later = RabbitManager::sharedManager(QStringLiteral("RabbitExpiry"));
        const auto sender = connection(group, QStringLiteral("sender"), RabbitConnectionType::rabbit, later);
        sender->sendRequest(QStringLiteral("stale1"), {}, QStringLiteral("receiver"));
        sender->sendRequest(QStringLiteral("stale2"), {}, QStringLiteral("receiver"));
        // After 2300 ms both requests are past the lifetime of 2000 ms, however fast the
        // connection comes up.
        QTest::qWait(lifetimeMs + 300);
        QElapsedTimer freshAge;
        // Started before the request is sent, so the measured time is never less than the age of
        // the request.
        freshAge.start();
        sender->sendRequest(QStringLiteral("fresh"), {}, QStringLiteral("receiver"));

        later->startConnection();
        QTRY_VERIFY_WITH_TIMEOUT(sender->isReady(), brokerPatience);
        // Below half the lifetime, 1000 of 2000 ms, the fresh request must have survived. Above
        // that the count in the log line decides which of the two outcomes is checked, since the
        // exact moment of sending is not known here.
        const qint64 readyAfterMs = freshAge.elapsed();
        const QString droppedLine = QStringLiteral("waiting messages older than %1 ms").arg(lifetimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_log->lines().filter(droppedLine).isEmpty(), brokerPatience);
        const QStringList warnings = m_log->lines().filter(droppedLine);
        // One warning for all expired messages together, not one for each.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.constFirst().startsWith(QStringLiteral("warning")));
        // The fresh request is sent when the connection comes up within its lifetime. A loaded
        // machine can take longer than that to connect, and then it has aged past it as well.
        if (readyAfterMs < lifetimeMs / 2 || warnings.constFirst().contains(QStringLiteral("dropped 2 "))) {
            // Only the two stale requests were dropped, so the fresh one has to arrive, and alone.
            QVERIFY2(warnings.constFirst().contains(QStringLiteral("dropped 2 ")), qPrintable(warnings.constFirst()));
            QTRY_COMPARE_WITH_TIMEOUT(atReceiver.count(), 1, brokerPatience);
            QTest::qWait(300);
            QCOMPARE(atReceiver.requests(), QStringList({QStringLiteral("fresh")}));
        } else {
            qInfo("the connection came up %lld ms after the fresh request: it aged past its lifetime too", readyAfterMs);
            // All three had expired, so nothing may reach the receiver.
            QVERIFY2(warnings.constFirst().contains(QStringLiteral("dropped 3 ")), qPrintable(warnings.constFirst()));
            QTest::qWait(300);
            QCOMPARE(atReceiver.count(), 0);
        }
    }

    // Here the manager is already connected, so no later change to the connected state will set
    // the new connection going; creating it has to do that.
    void connectionMadeWhileConnectedStartsAtOnce()
    {
        const QString group = BrokerTest::uniqueGroup(QStringLiteral("late"));
        const auto early = connection(group, QStringLiteral("early"));
        QTRY_VERIFY_WITH_TIMEOUT(early->isReady(), brokerPatience);
        // Exchange and queue are asked for within the call.
        const auto late = connection(group, QStringLiteral("late"));
        // Checked right after the call with no waiting in between, so the line must have been
        // written before createConnection returned.
        QVERIFY(m_log->contains(QStringLiteral("<late>: New connection")));
        QTRY_VERIFY_WITH_TIMEOUT(late->isReady(), brokerPatience);
        // Attached only after the connection is ready, which loses nothing because the first
        // message to it is sent below.
        Recorder atLate(late);
        early->sendRequest(QStringLiteral("hi"), {}, QStringLiteral("late"));
        QTRY_COMPARE_WITH_TIMEOUT(atLate.requests(), QStringList({QStringLiteral("hi")}), brokerPatience);
    }
};

// No window is opened, so QCoreApplication is enough; its event loop runs while the tests wait.
ORBICASTER_TEST_MAIN(TestRabbitConnection, QCoreApplication)

#include "tst_rabbitconnection.moc"
