/*
 * Drives RabbitManager, its connections and PortChecker through their public calls and judges them
 * by state, signals, stored values and captured log lines. A test writes its settings first and
 * only then asks sharedManager for a manager, because a manager reads them when it is created. A
 * start then goes from port probe to URI to client, while the state moves from initial through
 * attempting to connected or failed. The first group of tests starts no manager and needs no
 * broker; the later ones, apart from the cancelled port check, skip without one. The settings
 * store and the log capture are shared by the whole run, so both are reset around each row.
 */
#include "ApplicationSettingsManager.h"
#include "BrokerDefaults.h"
#include "DirectRabbitConnection.h"
#include "ExclusiveRabbitConnection.h"
#include "PortChecker.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

using State = RabbitManager::RabbitState;

// Every setting a row of the tables below may write; each row starts without any of them.
const QStringList touchedKeys {
    QStringLiteral("netMessengerHostName"),           QStringLiteral("netMessengerRabbitHostName"),
    QStringLiteral("netMessengerOrbicasterHostName"), QStringLiteral("netMessengerOrbicasterHostPort"),
    QStringLiteral("netMessengerOrbicasterLogin"),    QStringLiteral("netMessengerOrbicasterPassword"),
    QStringLiteral("netMessengerOrbicasterVirtualHost"), QStringLiteral("netMessengerOrbicasterCaCertificates"),
    QStringLiteral("netMessengerCrossRoomHostPort"),  QStringLiteral("netMessengerPMQConnectLogin"),
    QStringLiteral("netMessengerHostPort"),           QStringLiteral("netMessengerLogin"),
    QStringLiteral("netMessengerPassword"),           QStringLiteral("netMessengerVirtualHost"),
    QStringLiteral("netMessengerCaCertificates"),     QStringLiteral("netMessengerCrossRoomHostName"),
    QStringLiteral("netMessengerPMQConnectHostName"), QStringLiteral("netMessengerCrossRoomLogin"),
    QStringLiteral("netMessengerCrossRoomPassword"),  QStringLiteral("netMessengerCrossRoomVirtualHost"),
    QStringLiteral("netMessengerCrossRoomCaCertificates"), QStringLiteral("netMessengerPMQConnectHostPort"),
    QStringLiteral("netMessengerPMQConnectPassword"), QStringLiteral("netMessengerPMQConnectVirtualHost"),
    QStringLiteral("netMessengerPMQConnectCaCertificates"),
    BrokerDefaults::sessionHostNameKey,               BrokerDefaults::linkedHubsHostNameKey,
    BrokerDefaults::loginKey,                         BrokerDefaults::passwordKey,
    BrokerDefaults::pmqConnectHostNameKey,            BrokerDefaults::pmqConnectLoginKey,
    BrokerDefaults::pmqConnectPasswordKey,            BrokerDefaults::pmqConnectVirtualHostKey,
    BrokerDefaults::waitingLimitKey,                  BrokerDefaults::retryDelayKey,
};

// Works only from touchedKeys, so a key written by a new row must be added to that list as well.
// Otherwise its value stays in the shared settings instance and changes the host, port or login
// that later rows expect.
void clearSettings()
{
    for (const QString &key : touchedKeys)
        ApplicationSettingsManager::instance()->remove(key);
}

// Reduces captured log lines to the targets that were probed, in log order: a line ending in
// "PortChecker: Checking some.host:443" gives "some.host:443". Repeats are kept, so the size of
// the result counts probes over all managers and retries since the log was last cleared. The
// result depends on the exact wording of that message.
QStringList checkedPorts(const QStringList &lines)
{
    QStringList ports;
    static const QString mark = QStringLiteral("PortChecker: Checking ");
    for (const QString &line : lines) {
        // The mark may stand anywhere in the line, because captured lines carry a level such as
        // "info: " in front of the message.
        const int at = line.indexOf(mark);
        if (at >= 0)
            ports.append(line.mid(at + mark.size()));
    }
    return ports;
}

// QSKIP returns from the test function itself, so this is a macro.
#define REQUIRE_BROKER()                                                                                    \
    if (!BrokerTest::available())                                                                           \
    QSKIP("needs the test broker (scripts/test.sh)")

// A port on the broker's host where nothing listens.
constexpr int closedPort = 5673;

}

// Qt Test calls init before and cleanup after each data row, not just once per test function, so
// rows of one table can't see each other's settings or log lines. Managers are held in local
// shared pointers and are therefore let go before cleanup runs.
class TestRabbitManager : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    // Attached once and kept for the whole run; init only empties it between rows.
    void initTestCase() { m_log = CapturedLog::attach(); }

    // The exact line counts in the tests below hold only because the log is empty when a row
    // begins.
    void init()
    {
        clearSettings();
        m_log->clear();
    }

    // The test function's locals are gone by now. Settling comes before the settings are removed,
    // so work still winding down from this row does not run into the next one or see its settings
    // change halfway.
    void cleanup()
    {
        BrokerTest::settle();
        clearSettings();
    }

    // --- without a broker ------------------------------------------------------------------

    void sharedManagerPicksClassByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("groupProtocol");

        QTest::newRow("Orbicaster") << "Orbicaster" << "RabbitOrbicasterManager" << "Orbicaster";
        QTest::newRow("OrbicasterExclusiveSender") << "OrbicasterExclusiveSender" << "RabbitOrbicasterManager" << "Orbicaster";
        QTest::newRow("RemoteJanusManager") << "RemoteJanusManager" << "RabbitOrbicasterManager" << "Orbicaster";
        // The rows show that matching is case-sensitive and not equally strict for each type. A
        // longer name that begins with RemoteJanusManager still gets the Orbicaster class, while
        // CrossRoomX is no longer CrossRoom and drops to the plain RabbitManager.
        QTest::newRow("RemoteJanusManager and more") << "RemoteJanusManagerBridge" << "RabbitOrbicasterManager" << "Orbicaster";
        QTest::newRow("CrossRoom") << "CrossRoom" << "RabbitCrossRoomManager" << "CrossRoom";
        QTest::newRow("crossroom, other case") << "crossroom" << "RabbitManager" << "Rabbit";
        QTest::newRow("CrossRoom and more") << "CrossRoomX" << "RabbitManager" << "Rabbit";
        QTest::newRow("PMQConnect") << "PMQConnect" << "RabbitPMQConnectManager" << "PMQConnect";
        QTest::newRow("orbicaster, other case") << "orbicaster" << "RabbitManager" << "Rabbit";
        QTest::newRow("Rabbit") << "Rabbit" << "RabbitManager" << "Rabbit";
        QTest::newRow("RabbitNoKeys") << "RabbitNoKeys" << "RabbitManager" << "Rabbit";
    }

    void sharedManagerPicksClassByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, className);
        QFETCH(QString, groupProtocol);

        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(type);
        QVERIFY(manager);
        // className() gives the most derived class that has its own Q_OBJECT, so a manager
        // subclass declared without that macro would show up here under its base class's name.
        QCOMPARE(QString::fromLatin1(manager->metaObject()->className()), className);
        QCOMPARE(manager->groupProtocol(), groupProtocol);
        // Asking for a manager must not start anything: there is no probe and no client until
        // startConnection is called.
        QCOMPARE(manager->state(), RabbitManager::initial);
        QVERIFY(manager->amqpClient().isNull());
    }

    void sharedManagerIsOnePerTypeWhileHeld()
    {
        // A weak pointer sees whether the manager was destroyed without keeping it alive. The
        // inner scope drops both strong pointers, so a manager still alive after it would mean
        // that sharedManager's own bookkeeping holds one.
        QWeakPointer<RabbitManager> gone;
        {
            const QSharedPointer<RabbitManager> first = RabbitManager::sharedManager(QStringLiteral("Orbicaster"));
            QCOMPARE(RabbitManager::sharedManager(QStringLiteral("Orbicaster")), first);
            // Same class, another name: a manager of its own.
            const QSharedPointer<RabbitManager> sender =
                RabbitManager::sharedManager(QStringLiteral("OrbicasterExclusiveSender"));
            QVERIFY(sender != first);
            QCOMPARE(first->hostName(), BrokerDefaults::sessionHostName);
            gone = first;
        }
        QVERIFY(gone.isNull());

        // Released by every holder: the next one is new and reads the settings again.
        BrokerTest::set(QStringLiteral("netMessengerOrbicasterHostName"), QStringLiteral("again.test"));
        // Had the old manager survived, this would return it with the session default as its host.
        // Getting "again.test" shows that the host is read at creation, so a setting changed while
        // a manager is held needs a new manager to take effect.
        const QSharedPointer<RabbitManager> next = RabbitManager::sharedManager(QStringLiteral("Orbicaster"));
        QCOMPARE(next->hostName(), QStringLiteral("again.test"));
    }

    void settingsFollowThePrefixRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("virtualHost");
        QTest::addColumn<QString>("caPath");

        // Expected values come from BrokerDefaults where a default applies, so the table follows a
        // change of the defaults. The virtual host is expected in percent-encoded form: %2F stands
        // for "/", the broker's default virtual host.
        const QString linked = BrokerDefaults::linkedHubsHostName;
        const QString session = BrokerDefaults::sessionHostName;
        const QString login = BrokerDefaults::login;
        const QString root = QStringLiteral("%2F");

        QTest::newRow("plain, nothing set") << "Rabbit" << QVariantMap() << linked << 5671 << login << "" << root << "";
        QTest::newRow("session preset") << "Orbicaster" << QVariantMap() << session << 5671 << login << "" << root << "";
        QTest::newRow("linked-hubs preset") << "CrossRoom" << QVariantMap() << linked << 5671 << login << "" << root << "";
        QTest::newRow("PMQConnect presets")
            << "PMQConnect"
            << QVariantMap {{BrokerDefaults::pmqConnectLoginKey, "pmq-user"},
                            {BrokerDefaults::pmqConnectPasswordKey, "pmq-secret"},
                            {BrokerDefaults::pmqConnectVirtualHostKey, "pmq%2Fhost"}}
            << BrokerDefaults::pmqConnectHostName << 5671 << "pmq-user" << "pmq-secret" << "pmq%2Fhost" << "";
        // The unprefixed host key does not act alike on all types. It overrides the host presets
        // of CrossRoom and PMQConnect, but Orbicaster and RemoteJanusManager keep the session host
        // even when it is set.
        QTest::newRow("plain host replaces the linked-hubs preset")
            << "CrossRoom" << QVariantMap {{"netMessengerHostName", "plain.test"}} << "plain.test" << 5671 << login
            << "" << root << "";
        QTest::newRow("plain host replaces the PMQConnect preset")
            << "PMQConnect" << QVariantMap {{"netMessengerHostName", "plain.test"}} << "plain.test" << 5671 << login
            << "" << root << "";
        QTest::newRow("plain host leaves the session preset")
            << "Orbicaster" << QVariantMap {{"netMessengerHostName", "plain.test"}} << session << 5671 << login << ""
            << root << "";
        QTest::newRow("plain host leaves a janus manager's preset")
            << "RemoteJanusManager" << QVariantMap {{"netMessengerHostName", "plain.test"}} << session << 5671
            << login << "" << root << "";
        QTest::newRow("prefixed host wins")
            << "Orbicaster"
            << QVariantMap {{"netMessengerOrbicasterHostName", "own.test"}, {"netMessengerHostName", "plain.test"}}
            << "own.test" << 5671 << login << "" << root << "";
        QTest::newRow("plain manager falls back to the Rabbit host")
            << "Rabbit" << QVariantMap {{"netMessengerRabbitHostName", "rabbit.test"}} << "rabbit.test" << 5671
            << login << "" << root << "";
        // Both host keys are set here and "plain.test" is expected, so netMessengerHostName
        // outranks netMessengerRabbitHostName. The row before shows the Rabbit key being used when
        // it stands alone.
        QTest::newRow("plain manager reads unprefixed keys")
            << "Rabbit"
            << QVariantMap {{"netMessengerHostName", "plain.test"}, {"netMessengerRabbitHostName", "rabbit.test"},
                            {"netMessengerHostPort", 5999}, {"netMessengerLogin", "u"},
                            {"netMessengerPassword", "p"}, {"netMessengerVirtualHost", "v"},
                            {"netMessengerCaCertificates", "/ca.pem"}}
            << "plain.test" << 5999 << "u" << "p" << "v" << "/ca.pem";
        QTest::newRow("deployment values")
            << "Orbicaster"
            << QVariantMap {{BrokerDefaults::sessionHostNameKey, "session.test"},
                            {BrokerDefaults::loginKey, "deployed"},
                            {BrokerDefaults::passwordKey, "deployed-secret"}}
            << "session.test" << 5671 << "deployed" << "deployed-secret" << root << "";
        // With neither plain nor Rabbit host set, the plain manager ends at the linked-hubs host,
        // and the deployed value replaces the built-in one there.
        QTest::newRow("deployed linked-hubs host is the last fallback")
            << "Rabbit" << QVariantMap {{BrokerDefaults::linkedHubsHostNameKey, "linked.test"}} << "linked.test"
            << 5671 << login << "" << root << "";
        // The unprefixed login "plain" is a decoy: the prefixed login "u" has to win over it.
        QTest::newRow("prefixed credentials, port and CAs")
            << "Orbicaster"
            << QVariantMap {{"netMessengerOrbicasterHostPort", 5999}, {"netMessengerOrbicasterLogin", "u"},
                            {"netMessengerOrbicasterPassword", "p"}, {"netMessengerOrbicasterVirtualHost", "v"},
                            {"netMessengerOrbicasterCaCertificates", "/ca.pem"}, {"netMessengerLogin", "plain"}}
            << session << 5999 << "u" << "p" << "v" << "/ca.pem";
        // Each credential is resolved by itself. Only the login is given, so "mine" beats "preset"
        // while the password and the virtual host still come from their defaults.
        QTest::newRow("prefixed login beats the PMQConnect preset")
            << "PMQConnect"
            << QVariantMap {{"netMessengerPMQConnectLogin", "mine"}, {BrokerDefaults::pmqConnectLoginKey, "preset"}}
            << BrokerDefaults::pmqConnectHostName << 5671 << "mine" << "" << root << "";
        // A port setting counts only when it is positive; 0 and the -2 of the next row both leave
        // the default 5671 in place.
        QTest::newRow("port 0 keeps 5671") << "CrossRoom" << QVariantMap {{"netMessengerCrossRoomHostPort", 0}}
                                           << linked << 5671 << login << "" << root << "";
        QTest::newRow("negative port keeps 5671") << "CrossRoom" << QVariantMap {{"netMessengerCrossRoomHostPort", -2}}
                                                  << linked << 5671 << login << "" << root << "";
    }

    void settingsFollowThePrefixRules()
    {
        QFETCH(QString, type);
        QFETCH(QVariantMap, settings);
        // The settings have to be written before sharedManager is called below, since a manager
        // does not pick up later changes.
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            BrokerTest::set(it.key(), it.value());

        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(type);
        QTEST(manager->hostName(), "hostName");
        QTEST(manager->hostPort(), "port");
        QTEST(manager->login(), "login");
        QTEST(manager->password(), "password");
        QTEST(manager->virtualHost(), "virtualHost");
        QTEST(manager->caCertificatesPath(), "caPath");
    }

    void createConnectionPicksKindByType_data()
    {
        // The type here is the one handed to createConnection; the manager is the plain "Rabbit"
        // one in all rows. The owner column is compared only when the connection turns out to be
        // an ExclusiveRabbitConnection, so it has no effect in the other rows.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("owner");

        QTest::newRow("no keys") << "RabbitNoKeys" << "RabbitConnection" << false;
        QTest::newRow("owner") << "OrbicasterExclusiveOwner" << "ExclusiveRabbitConnection" << true;
        QTest::newRow("plain owner") << "RabbitExclusiveOwner" << "ExclusiveRabbitConnection" << true;
        QTest::newRow("sender") << "OrbicasterExclusiveSender" << "ExclusiveRabbitConnection" << false;
        QTest::newRow("direct") << "Orbicaster" << "DirectRabbitConnection" << false;
        QTest::newRow("janus") << "RemoteJanusManager" << "DirectRabbitConnection" << false;
        QTest::newRow("anything else") << "Whatever" << "DirectRabbitConnection" << false;
    }

    void createConnectionPicksKindByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, className);
        QFETCH(bool, owner);

        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        const QSharedPointer<RabbitConnection> connection =
            manager->createConnection(QStringLiteral("group"), QStringLiteral("me"), type);
        QVERIFY(connection);
        QCOMPARE(QString::fromLatin1(connection->metaObject()->className()), className);
        // qobject_cast gives null for the other connection kinds, which have no owner flag to
        // compare.
        if (auto *exclusive = qobject_cast<ExclusiveRabbitConnection *>(connection.data()))
            QCOMPARE(exclusive->isOwner(), owner);
        QCOMPARE(connection->groupName(), QStringLiteral("group"));
        QCOMPARE(connection->identifier(), QStringLiteral("me"));
        QCOMPARE(connection->manager(), manager);
        // Nothing is declared before the manager is connected.
        QVERIFY(!connection->isReady());
        QVERIFY(connection->routingKeys().isEmpty());
    }

    // Owner connections are looked up by group, not by identifier. Asking for group "g" as "b"
    // returns the connection made for "a", which keeps the identifier "a", while group "h" gets
    // one of its own. Once the last holder lets go, the next request for "g" creates a new
    // connection, this time named "b".
    void ownerConnectionIsOnePerGroupWhileHeld()
    {
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        const QString type = QStringLiteral("RabbitExclusiveOwner");
        QWeakPointer<RabbitConnection> gone;
        {
            const QSharedPointer<RabbitConnection> first = manager->createConnection("g", "a", type);
            QCOMPARE(manager->createConnection("g", "b", type), first);
            QCOMPARE(first->identifier(), QStringLiteral("a"));
            QVERIFY(manager->createConnection("h", "a", type) != first);
            gone = first;
        }
        QVERIFY(gone.isNull());
        const QSharedPointer<RabbitConnection> next = manager->createConnection("g", "b", type);
        QCOMPARE(next->identifier(), QStringLiteral("b"));
    }

    void connectionsKeepTheirManager()
    {
        // The shared pointer returned by sharedManager is a temporary that ends with this
        // statement, so from here on only the connection can be keeping the manager alive.
        QSharedPointer<RabbitConnection> connection =
            RabbitManager::sharedManager(QStringLiteral("Rabbit"))->createConnection("g", "me");
        QWeakPointer<RabbitManager> manager = connection->manager();
        QVERIFY(!manager.isNull());
        connection.reset();
        // The manager is expected to be gone after settling, not at the moment reset() returns,
        // which leaves room for a release that is finished in the event loop.
        BrokerTest::settle();
        QVERIFY(manager.isNull());
    }

    // The manager is never started, so messages can only queue up. With a limit of 3, the five
    // requests r0 to r4 leave three waiting. Two of them go over the limit, yet a single warning
    // is expected, and it names r0, the oldest message, not the newcomer that caused the overflow.
    void waitingListIsBounded()
    {
        BrokerTest::set(BrokerDefaults::waitingLimitKey, 3);
        const QSharedPointer<RabbitConnection> connection =
            RabbitManager::sharedManager(QStringLiteral("Rabbit"))->createConnection("g", "me");
        for (int i = 0; i < 5; ++i)
            connection->sendRequest(QStringLiteral("r%1").arg(i), {}, QStringLiteral("peer"));
        QCOMPARE(connection->waitingCount(), 3);
        const QStringList warnings = m_log->lines().filter(QStringLiteral("messages are waiting already"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.constFirst().startsWith(QStringLiteral("warning")));
        QVERIFY(warnings.constFirst().contains(QStringLiteral("r0 to peer")));
    }

    // --- against the test broker ------------------------------------------------------------

    void portCheckerTakesTheFirstPortThatAnswers_data()
    {
        // The checked column is the number of ports probed before the checker stops, and it also
        // locates the answer: the URI expected is the one at index checked - 1. An expected port
        // of 0 means that no port answers and an empty string is reported.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("firstPort");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<int>("checked");

        QTest::newRow("configured port answers") << "broker" << BrokerTest::tlsPort() << BrokerTest::tlsPort() << 1;
        // Traced through: closedPort is refused, 443 answers, and port 80 is not tried. That makes
        // two probes, so the URI at index 1 is expected.
        QTest::newRow("configured port closed: 443") << "broker" << closedPort << 443 << 2;
        // Nothing listens on the second test address.
        QTest::newRow("none answers") << "empty" << BrokerTest::tlsPort() << 0 << 3;
    }

    void portCheckerTakesTheFirstPortThatAnswers()
    {
        REQUIRE_BROKER();
        QFETCH(QString, host);
        QFETCH(int, firstPort);
        QFETCH(int, expectedPort);
        QFETCH(int, checked);
        const QString address = host == QLatin1String("broker") ? BrokerTest::host()
                                                                : BrokerTest::env("ORBICASTER_TEST_ADDRESS_B");
        QVERIFY(!address.isEmpty());

        // The list sets the order of preference: the row's own port, then 443, then 80. The user
        // and password contain an encoded "@" and ":", which must stay encoded, or the URI would
        // split at the wrong place. A found URI has to come back exactly as it was passed in.
        QStringList uris;
        for (int port : {firstPort, 443, 80})
            uris.append(QStringLiteral("amqps://u%40x:p%3Aw@%1:%2").arg(address).arg(port));
        PortChecker checker(uris, 10000);
        // The spy is connected before start() so that no completion is missed. wait() counts only
        // signals that arrive while it runs the event loop, so the test also relies on start() not
        // reporting its result directly.
        QSignalSpy done(&checker, &PortChecker::checkCompletion);
        checker.start();
        QVERIFY(done.wait(brokerPatience));
        QCOMPARE(done.count(), 1);
        const QString found = done.at(0).at(0).toString();
        QCOMPARE(found, expectedPort ? uris.at(checked - 1) : QString());
        QCOMPARE(checkedPorts(m_log->lines()).size(), checked);
        // Credentials never reach the log.
        QVERIFY(!m_log->contains(QStringLiteral("p%3Aw")));
    }

    // Needs only the loopback address. The second URI points to a server that does listen, so a
    // checker that carried on after the refused first port would leave a connection there or
    // report that URI.
    void cancelledPortCheckerTriesNothingMore()
    {
        QTcpServer second;
        QVERIFY(second.listen(QHostAddress::LocalHost));
        const QStringList uris{QStringLiteral("amqps://u:p@127.0.0.1:%1").arg(closedPort),
                               QStringLiteral("amqps://u:p@127.0.0.1:%1").arg(second.serverPort())};
        PortChecker checker(uris, 10000);
        QSignalSpy done(&checker, &PortChecker::checkCompletion);
        checker.start();
        // The refusal of the first port is on its way when the owner gives up.
        checker.cancel();
        // No event loop has run between start() and cancel(), so this wait is where the refusal
        // gets delivered. Without it both checks below would pass without proving anything.
        QTest::qWait(300);
        QCOMPARE(done.count(), 0);
        QVERIFY(!second.hasPendingConnections());
    }

    void managerFallsBackTo443()
    {
        REQUIRE_BROKER();
        BrokerTest::configure();
        // Comes after configure() so that the closed port has the last word on the port setting.
        BrokerTest::set(QStringLiteral("netMessengerHostPort"), closedPort);
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        QSignalSpy states(manager.data(), &RabbitManager::stateChanged);
        manager->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);
        // The whole list is compared, which proves both the order and that probing stopped at 443,
        // without going on to port 80.
        QCOMPARE(checkedPorts(m_log->lines()),
                 QStringList({QStringLiteral("%1:%2").arg(BrokerTest::host()).arg(closedPort),
                              QStringLiteral("%1:443").arg(BrokerTest::host())}));
        QCOMPARE(QUrl(manager->rmqUri()).port(), 443);
        QVERIFY(!manager->ipAddress().isEmpty());
        // The spy records transitions in order: the first must be attempting and the last
        // connected. The steps between are left open.
        QCOMPARE(states.at(0).at(0).value<State>(), RabbitManager::attempting);
        QCOMPARE(states.constLast().at(0).value<State>(), RabbitManager::connected);
        QVERIFY(!m_log->contains(BrokerTest::password()));
    }

    void noPortFailsAndRetriesUntilStopped()
    {
        REQUIRE_BROKER();
        const QString empty = BrokerTest::env("ORBICASTER_TEST_ADDRESS_B");
        BrokerTest::set(QStringLiteral("netMessengerHostName"), empty);
        BrokerTest::set(BrokerDefaults::retryDelayKey, 300);
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        manager->startConnection();
        // The failed state lasts only until the retry begins, so the retry delay is what gives the
        // polling time to catch it. The checks that follow run no event loop, so the log still
        // holds exactly the three probes of the first round.
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::failed, brokerPatience);
        QCOMPARE(manager->lastConnectionError(), QStringLiteral("No connection URI found"));
        QVERIFY(m_log->contains(QStringLiteral("error: RabbitManager Error: No connection URI found")));
        QCOMPARE(checkedPorts(m_log->lines()), QStringList({QStringLiteral("%1:5671").arg(empty),
                                                            QStringLiteral("%1:443").arg(empty),
                                                            QStringLiteral("%1:80").arg(empty)}));

        // The retry probes again...
        QTRY_VERIFY_WITH_TIMEOUT(checkedPorts(m_log->lines()).size() > 3, brokerPatience);
        // ...until a stop, which cancels both a probe in progress and a pending retry.
        manager->stopConnection();
        QCOMPARE(manager->state(), RabbitManager::initial);
        // Counted right after the stop and compared after a wait that runs the event loop. A retry
        // timer or probe that survived the stop would add lines in that time or move the state
        // away from initial.
        const int probesAtStop = checkedPorts(m_log->lines()).size();
        QTest::qWait(1500);
        QCOMPARE(checkedPorts(m_log->lines()).size(), probesAtStop);
        QCOMPARE(manager->state(), RabbitManager::initial);
    }

    // Without a broker configured the managers keep their placeholder host: that is no failure
    // to shout about. One line at info level says so, however many managers probe it and however
    // often they retry; a configured broker that is not there stays an error (above).
    void placeholderBrokerIsOneInfoLine()
    {
        REQUIRE_BROKER();
        const QString placeholder = QStringLiteral("nobroker.q7n.example");
        BrokerTest::set(BrokerDefaults::sessionHostNameKey, placeholder);
        BrokerTest::set(BrokerDefaults::retryDelayKey, 300);
        // Two type names of the same class give two separate managers with the same host, which is
        // what shows that the info line is written once for both and not once per manager.
        const QSharedPointer<RabbitManager> session = RabbitManager::sharedManager(QStringLiteral("Orbicaster"));
        const QSharedPointer<RabbitManager> scheduling =
            RabbitManager::sharedManager(QStringLiteral("OrbicasterExclusiveSender"));
        QCOMPARE(session->hostName(), placeholder);
        session->startConnection();
        scheduling->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), RabbitManager::failed, brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(scheduling->state(), RabbitManager::failed, brokerPatience);
        QCOMPARE(session->lastConnectionError(), QStringLiteral("No connection URI found"));
        // Both retried at least twice.
        QTRY_VERIFY_WITH_TIMEOUT(checkedPorts(m_log->lines()).size() >= 3 * 3 * 2, brokerPatience);
        session->stopConnection();
        scheduling->stopConnection();

        QCOMPARE(m_log->lines().filter(QStringLiteral("info: RabbitManager: no broker configured")).size(), 1);
        // Looks at all errors, not just those of the manager, so a probe or a retry that logs one
        // at this level fails the test too. The failing lines are printed with the result.
        const QStringList errors = m_log->lines().filter(QStringLiteral("error:"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }

    void failedLookupProbesAgain()
    {
        REQUIRE_BROKER();
        BrokerTest::set(BrokerDefaults::retryDelayKey, 300);
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        // A probe that found a port, for a name that does not resolve (a reserved name: inside the
        // test network no resolver can answer it anyway).
        const QString unresolvable = QStringLiteral("orbicaster-test.invalid");
        // The manager is put by hand into the state it would have in mid-attempt. A real probe
        // could not get this far, since it would find no port for a name that does not resolve.
        // The URI passed in carries the broker's real host, but the lookup goes by hostName.
        manager->setHostName(unresolvable);
        manager->setState(RabbitManager::attempting);
        manager->portCheckComplete(QStringLiteral("amqps://u:p@%1:5671").arg(BrokerTest::host()));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::failed, brokerPatience);
        QVERIFY(manager->lastConnectionError().startsWith(QStringLiteral("HostName Check failed: ")));
        // The URI must be dropped, because a manager that keeps one would reuse it at the next
        // start instead of probing.
        QVERIFY(manager->rmqUri().isEmpty());
        // Not stuck: after the delay the ports are probed afresh.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("PortChecker: Checking %1:5671").arg(unresolvable)),
                                 brokerPatience);
        manager->stopConnection();
    }

    void startTwiceReportsOnce()
    {
        REQUIRE_BROKER();
        BrokerTest::configure();
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        manager->startConnection();
        QCOMPARE(manager->state(), RabbitManager::attempting);
        // Created after the first start, so a count of 0 speaks for the second call alone: it may
        // log its complaint but must not disturb the attempt in progress.
        QSignalSpy states(manager.data(), &RabbitManager::stateChanged);
        manager->startConnection();
        QCOMPARE(m_log->lines().filter(QStringLiteral("error: ASSERT: state() == RabbitState::initial")).size(), 1);
        QVERIFY(m_log->contains(QStringLiteral("RabbitManager: Trying to start when already started")));
        QCOMPARE(states.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);
        // One probe in total: the second start did not launch a port check of its own.
        QCOMPARE(checkedPorts(m_log->lines()).size(), 1);
    }

    // A stop keeps the URI it found, so the next start connects with no probe at all, while
    // restart() discards that shortcut and probes again. The log is cleared before each phase so
    // that its probes are counted separately.
    void stopStartReusesTheUriRestartProbes()
    {
        REQUIRE_BROKER();
        BrokerTest::configure();
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        QSignalSpy completed(manager.data(), &RabbitManager::connectionCompleted);
        manager->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);
        QCOMPARE(completed.count(), 1);
        const QString uri = manager->rmqUri();

        manager->stopConnection();
        QCOMPARE(manager->state(), RabbitManager::initial);
        QVERIFY(manager->amqpClient().isNull());
        QVERIFY(m_log->contains(QStringLiteral("info: RabbitManager: Stopped")));
        m_log->clear();
        manager->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);
        QCOMPARE(manager->rmqUri(), uri);
        QVERIFY(checkedPorts(m_log->lines()).isEmpty());

        m_log->clear();
        manager->restart();
        // This wait means something only if restart() has already left the connected state when it
        // returns; otherwise it would pass at once on the old connection.
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), RabbitManager::connected, brokerPatience);
        QCOMPARE(checkedPorts(m_log->lines()).size(), 1);
        // One completion each for the first start, the start after the stop and the restart.
        QCOMPARE(completed.count(), 3);
    }

    void clientsAreSharedOnlyForTheSameLogin()
    {
        REQUIRE_BROKER();
        BrokerTest::configure();
        const QSharedPointer<RabbitManager> session = RabbitManager::sharedManager(QStringLiteral("Orbicaster"));
        const QSharedPointer<RabbitManager> services =
            RabbitManager::sharedManager(QStringLiteral("OrbicasterExclusiveSender"));
        // The first manager has to be connected before the second one starts, so that there is a
        // live client to join.
        session->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), RabbitManager::connected, brokerPatience);

        // Same broker, same login: the live client, connected at once.
        QSignalSpy completed(services.data(), &RabbitManager::connectionCompleted);
        services->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(services->state(), RabbitManager::connected, brokerPatience);
        QCOMPARE(services->amqpClient(), session->amqpClient());
        // A manager that joins a client already connected still has to announce completion, once,
        // because its users wait for that signal and the client will not connect a second time.
        QCOMPARE(completed.count(), 1);

        // Another port of the same broker is another client.
        const QSharedPointer<RabbitManager> viaFallback = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        // Set before the start, so the probe begins at 443. The login may match, but the port
        // belongs to what identifies a client, so this manager gets its own.
        viaFallback->setHostPort(443);
        viaFallback->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(viaFallback->state(), RabbitManager::connected, brokerPatience);
        QVERIFY(viaFallback->amqpClient() != session->amqpClient());

        // Stopping one sharer leaves the other connected.
        services->stopConnection();
        // Gives a client that was closed by mistake the time to show it: the loss would reach the
        // remaining manager through the event loop.
        QTest::qWait(500);
        QCOMPARE(session->state(), RabbitManager::connected);
        QVERIFY(session->amqpClient()->isConnected());
    }

    void wrongPasswordFailsAndStopReleasesTheClient()
    {
        REQUIRE_BROKER();
        BrokerTest::configure();
        // Only the plain manager is meant to pick up this unprefixed key. The test relies on the
        // Orbicaster manager not using it, so that one connects while the other is refused by the
        // same broker.
        BrokerTest::set(QStringLiteral("netMessengerPassword"), QStringLiteral("not-the-password"));
        const QSharedPointer<RabbitManager> good = RabbitManager::sharedManager(QStringLiteral("Orbicaster"));
        good->startConnection();
        const QSharedPointer<RabbitManager> wrong = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        QSignalSpy states(wrong.data(), &RabbitManager::stateChanged);
        wrong->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(good->state(), RabbitManager::connected, brokerPatience);
        // Either state is accepted, since a refused login may be seen as a failed attempt or as a
        // dropped connection, depending on when the state is polled.
        QTRY_VERIFY_WITH_TIMEOUT(wrong->state() == RabbitManager::failed || wrong->state() == RabbitManager::disconnected,
                                 brokerPatience);
        qInfo("wrong password: %s", qPrintable(wrong->lastConnectionError()));
        QVERIFY(!wrong->lastConnectionError().isEmpty());
        // A refusal alone does not release the client; it is still held here and goes only with
        // stopConnection. It must also differ from the good manager's client, as sharing requires
        // the same credentials.
        QVERIFY(wrong->amqpClient());
        QVERIFY(wrong->amqpClient() != good->amqpClient());
        QVERIFY(!m_log->contains(QStringLiteral("not-the-password")));

        // The client of a stopped attempt goes with the stop: its own retries never move the
        // manager again.
        wrong->stopConnection();
        QVERIFY(wrong->amqpClient().isNull());
        // Cleared after the stop so that the stop's own change to initial is not counted as a late
        // one.
        states.clear();
        QTest::qWait(3000);
        QCOMPARE(states.count(), 0);
        QCOMPARE(wrong->state(), RabbitManager::initial);
    }

    void untrustedBrokerIsRefused_data()
    {
        // The caContent column is either the marker "other", which asks for a freshly generated
        // certificate, or the literal content of the file. The error column is the expected start
        // of the message; only the second row pins its wording.
        QTest::addColumn<QString>("caContent");
        QTest::addColumn<QString>("error");
        // A certificate that did not sign the broker's: the handshake fails. A file without any
        // certificate: no client is even made (it would fall back to the system's CAs).
        QTest::newRow("other CA") << "other" << "";
        QTest::newRow("no certificate") << "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"
                                        << "No CA certificate in ";
    }

    void untrustedBrokerIsRefused()
    {
        REQUIRE_BROKER();
        QFETCH(QString, caContent);
        QFETCH(QString, error);
        // Declared before the manager, so it is destroyed after it: the CA file stays on disk for
        // as long as the manager might read it again on a retry.
        QTemporaryDir dir;
        QString caFile = dir.filePath(QStringLiteral("ca.pem"));
        if (caContent == QLatin1String("other")) {
            // Any CA but the test broker's: a fresh one.
            QProcess openssl;
            // Needs the openssl program on the path. The subject is given and the key left without
            // a passphrase so that openssl has nothing to ask for; a prompt would block until the
            // timeout below.
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                           QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=not the broker's CA"),
                           QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-out"), caFile});
            QVERIFY(openssl.waitForFinished(30000));
            QCOMPARE(openssl.exitCode(), 0);
        } else {
            // The QFile lives only in this block. Leaving it flushes and closes the file, so the
            // content is on disk before a manager reads it.
            QFile file(caFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(caContent.toUtf8());
        }

        BrokerTest::configure();
        // Written after configure() so that this file replaces any CA setting made there.
        BrokerTest::set(QStringLiteral("netMessengerCaCertificates"), caFile);
        const QSharedPointer<RabbitManager> manager = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        QSignalSpy states(manager.data(), &RabbitManager::stateChanged);
        manager->startConnection();
        QTRY_VERIFY_WITH_TIMEOUT(manager->state() == RabbitManager::failed || manager->state() == RabbitManager::disconnected,
                                 brokerPatience);
        qInfo("untrusted broker: %s", qPrintable(manager->lastConnectionError()));
        QVERIFY(!manager->lastConnectionError().isEmpty());
        QVERIFY(manager->lastConnectionError().startsWith(error));
        // Allows time for further attempts, as a refusal has to hold beyond the first one.
        QTest::qWait(1000);
        QVERIFY(manager->state() != RabbitManager::connected);
        // Polling sees the state only now and then. Going through the recorded transitions also
        // catches a connection that was accepted briefly and then dropped.
        for (const QList<QVariant> &arguments : states)
            QVERIFY(arguments.at(0).value<State>() != RabbitManager::connected);
        manager->stopConnection();
    }
};

// A QCoreApplication is enough, since the tests need an event loop but no windows. The class has
// Q_OBJECT inside a .cpp file, so its generated moc code has to be included here, after the class
// definition; without it the test slots could not be found and the program would not link.
ORBICASTER_TEST_MAIN(TestRabbitManager, QCoreApplication)

#include "tst_rabbitmanager.moc"
