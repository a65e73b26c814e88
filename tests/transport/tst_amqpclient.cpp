/*
 * Drives an AmqpClient through connecting, declaring, publishing, receiving and failing, with
 * broker addresses and credentials taken from environment variables. A typical test builds a
 * client with newClient(), connects it with connectClient(), lets declare() set up an exchange and
 * a bound, consuming queue, and then compares what an Inbox collected with what it published.
 * Progress is seen through signals, so a QSignalSpy has to exist before the call whose signal it
 * should record, and spies made after the first connection count only later events. initTestCase()
 * prepares what the tests share: the captured log and the path of a second CA.
 */
#include "AmqpClient.h"
#include "AmqpExchange.h"
#include "AmqpQueue.h"

#include "CapturedLog.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

// The adapter against the real test broker of scripts/test.sh: TLS with its throw-away CA, plain
// AMQP, the broker's own refusals, and a restart of the broker under a live client.

namespace {

// Milliseconds. This is an upper limit, not a delay: the waits return as soon as their signal or
// condition arrives, so a large value costs time only when a test fails.
constexpr int patience = 20000;

QString env(const char *name)
{
    // An unset variable gives an empty string, and toInt() on that gives 0. initTestCase() relies
    // on this to see that no broker is configured.
    return QString::fromLocal8Bit(qgetenv(name));
}

QString unique(const QString &name)
{
    // The first eight characters of a UUID are its first hexadecimal group, so unique("idle")
    // gives "tst-amqp-idle-" and eight digits. Tests that share the broker then do not meet each
    // other's exchanges, or leftovers declared with other properties.
    return QStringLiteral("tst-amqp-%1-%2").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

// The broker to connect to. The defaults are read from the environment each time an Address is
// constructed; a test overwrites single fields before it calls url().
struct Address
{
    QString scheme = QStringLiteral("amqps");
    QString host = env("ORBICASTER_TEST_AMQP_HOST");
    int port = env("ORBICASTER_TEST_AMQP_TLS_PORT").toInt();
    QString user = env("ORBICASTER_TEST_AMQP_USER");
    QString password = env("ORBICASTER_TEST_AMQP_PASSWORD");
    QString vhost = env("ORBICASTER_TEST_AMQP_VHOST");

    QUrl url() const
    {
        QUrl url;
        url.setScheme(scheme);
        url.setHost(host);
        url.setPort(port);
        url.setUserName(user);
        url.setPassword(password);
        // The vhost has to stay one path segment: "/" is encoded to "%2F", which gives the path
        // "/%2F" instead of "//". TolerantMode keeps the encoding as it is; setPath()'s default
        // mode would take the percent sign literally and turn it into "%252F".
        url.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(vhost)), QUrl::TolerantMode);
        return url;
    }
};

QSslConfiguration trusting(const QString &caPath)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the CA list instead of adding to it, so the system's own CAs do not count and the
    // outcome of verification depends on caPath alone.
    configuration.setCaCertificates(QSslCertificate::fromPath(caPath));
    return configuration;
}

// Returns a client that is configured but not connected. The CA default is evaluated on each call;
// connectionFailures() passes m_otherCa instead to provoke a verification error.
std::unique_ptr<AmqpClient> newClient(const QString &caPath = env("ORBICASTER_TEST_AMQP_CA"))
{
    auto client = std::make_unique<AmqpClient>();
    client->setSslConfiguration(trusting(caPath));
    // In seconds. AMQP settles the heartbeat while a connection opens, so tests that need a
    // shorter one set it again before connecting.
    client->setHeartbeatDelay(5);
    client->setFrameWriteTimeout(1000);
    return client;
}

bool connectClient(AmqpClient &client, const Address &address = Address())
{
    QSignalSpy connected(&client, &AmqpClient::connected);
    client.connectToHost(address.url());
    // wait() reports only a signal that arrives while it is waiting; the count also accepts one
    // emitted before the wait began.
    return connected.wait(patience) || connected.count() > 0;
}

// What a queue hands out, in order.
struct Inbox
{
    // Create it before publishing: it takes one message from the queue per messageReceived() and
    // does not look for messages that were announced earlier.
    explicit Inbox(AmqpQueue *queue)
        : messages(std::make_shared<QList<AmqpMessage>>())
    {
        // The lambda captures the shared list and not the Inbox, because the connection lasts as
        // long as the queue and may outlive the Inbox. A message that comes later then still has a
        // list to go to.
        auto list = messages;
        QObject::connect(queue, &AmqpQueue::messageReceived, queue, [queue, list] { list->append(queue->dequeue()); });
    }

    QStringList bodies() const
    {
        // Decodes each body as UTF-8. An empty body becomes an empty string, which compares equal
        // to QString(), so it still takes its place in the list.
        QStringList texts;
        for (const AmqpMessage &message : qAsConst(*messages))
            texts.append(QString::fromUtf8(message.body));
        return texts;
    }

    int count() const { return messages->size(); }

    std::shared_ptr<QList<AmqpMessage>> messages;
};

// An exchange (direct, auto-delete) and a broker-named queue (durable, auto-delete) consuming
// without acknowledgements, as the program's connections use them.
struct Endpoint
{
    // Both are null until declare() fills them in. They come from the client's create functions
    // and are not deleted here.
    AmqpExchange *exchange = nullptr;
    AmqpQueue *queue = nullptr;
};

// Returns true only if the queue was declared once and each key was bound: for the keys "red" and
// "green", bound() must have come twice. The endpoint may be partly filled when it returns false.
bool declare(AmqpClient &client, const QString &exchangeName, const QStringList &keys, Endpoint *endpoint)
{
    // The exchange comes first and is waited for, since AMQP refuses to bind a queue to an
    // exchange that does not exist. If the exchange is already there with the same type and flags,
    // the declaration succeeds as well, which lets two clients share one.
    endpoint->exchange = client.createExchange(exchangeName);
    QSignalSpy exchangeDeclared(endpoint->exchange, &AmqpExchange::declared);
    endpoint->exchange->declare(QStringLiteral("direct"), Amqp::ExchangeAutoDelete);
    if (!exchangeDeclared.wait(patience))
        return false;
    endpoint->queue = client.createQueue();
    // All three spies are in place before the first queue command, as the commands below are
    // issued without waiting between them.
    QSignalSpy queueDeclared(endpoint->queue, &AmqpQueue::declared);
    QSignalSpy bound(endpoint->queue, &AmqpQueue::bound);
    QSignalSpy consuming(endpoint->queue, &AmqpQueue::consuming);
    endpoint->queue->declare(Amqp::QueueDurable | Amqp::QueueAutoDelete);
    for (const QString &key : keys)
        endpoint->queue->bind(endpoint->exchange, key);
    // Without acknowledgements the broker is done with a message once it has sent it, so an Inbox
    // has nothing to confirm.
    endpoint->queue->consume(Amqp::ConsumeNoAck);
    // The worker answers in order: consuming() comes last.
    if (consuming.isEmpty() && !consuming.wait(patience))
        return false;
    // Since consuming() is the last answer, both counts are final here; a missing or repeated
    // signal shows up as a wrong count.
    return queueDeclared.count() == 1 && bound.count() == keys.size();
}

// A TCP relay to the broker on localhost (so the broker's certificate still fits) that can go
// silent: it then neither reads nor forwards, like a broker that hangs or a route that drops.
class SilentRelay : public QObject
{
public:
    // Each accepted client gets a broker connection of its own. Bytes are copied unread in both
    // directions, so TLS runs end to end between the client and the broker.
    explicit SilentRelay(int targetPort)
        : m_targetPort(targetPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                // As a child of the client socket, the broker socket is deleted together with it.
                auto *broker = new QTcpSocket(client);
                broker->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
                // One flag for both directions of this connection, so silence() stops them
                // together. It starts as false, which is why a connection accepted after silence()
                // is relayed.
                auto silent = std::make_shared<bool>(false);
                pipe(client, broker, silent);
                pipe(broker, client, silent);
                // Either end closing takes down the pair: a client that disconnects is deleted
                // along with its child, and a broker that disconnects makes the client socket
                // disconnect, which leads to the same deletion.
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                QObject::connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                m_silentFlags.append(silent);
            }
        });
    }

    // No port is given, so the system picks a free one; port() returns it once listen() has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    int port() const { return m_server.serverPort(); }

    // Silent from now on for the connections it has; new ones are relayed.
    void silence()
    {
        for (const auto &silent : qAsConst(m_silentFlags))
            *silent = true;
    }

private:
    // Forwards one direction only, so a connection needs two calls. With the receiving socket as
    // context, the link goes away when either socket is destroyed.
    static void pipe(QTcpSocket *from, QTcpSocket *to, const std::shared_ptr<bool> &silent)
    {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to, silent] {
            // While silent, the data is left in the socket and both TCP connections stay open. The
            // client therefore sees no close and has only the missing traffic to go by.
            if (!*silent)
                to->write(from->readAll());
        });
    }

    int m_targetPort;
    QTcpServer m_server;
    // Shares the flags with the lambdas in pipe(). Entries stay after their connection has gone;
    // setting such a flag has no effect on other connections.
    QList<std::shared_ptr<bool>> m_silentFlags;
};

// Runs one control command and blocks until it ends. The caller's event loop does not run
// meanwhile, so signals queued for the test's thread are delivered only afterwards.
bool rabbitmqctl(const QString &command)
{
    QProcess process;
    process.start(env("ORBICASTER_TEST_RABBITMQCTL"), {QStringLiteral("-q"), command});
    // Also false when the program could not be started. After kill() a second wait lets the
    // process end before the QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitCode() != 0)
        qWarning("rabbitmqctl %s: %s", qPrintable(command), process.readAllStandardError().constData());
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // separately.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}

// Apart from the members filled in by initTestCase(), tests share no state: each makes its own
// client and a uniquely named exchange.
class TestAmqpClient : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    // Removes its directory when destroyed, so the path in m_otherCa holds for the life of the
    // test object.
    QTemporaryDir m_files;
    QString m_otherCa;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all test functions of the class.
        if (env("ORBICASTER_TEST_AMQP_HOST").isEmpty())
            QSKIP("needs the test broker (run through scripts/test.sh)");
        m_log = CapturedLog::attach();

        // A CA the broker's certificate does not come from, for the name the broker's has.
        QVERIFY(m_files.isValid());
        m_otherCa = m_files.filePath(QStringLiteral("other-ca.pem"));
        QProcess openssl;
        // Makes a self-signed certificate. Its name matches the broker's, so trusting it instead
        // of the real CA can fail only over the issuer and not over the host name.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"),
                       m_files.filePath(QStringLiteral("other-ca.key")), QStringLiteral("-out"), m_otherCa});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        // Checks that the file really parses as one certificate. Otherwise the "untrusted CA" row
        // would run with an empty CA list and no longer test a wrong CA.
        QCOMPARE(QSslCertificate::fromPath(m_otherCa).size(), 1);
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("amqps") << true;
        QTest::newRow("amqp") << false;
    }

    // Order, routing keys, an empty body, non-ASCII text and a body several frames long.
    void roundTrip()
    {
        QFETCH(bool, tls);
        // Drops the lines of earlier tests and rows, so the log checks at the end concern this
        // connection alone.
        m_log->clear();
        auto client = newClient();
        QSignalSpy socketStates(client.get(), &AmqpClient::socketStateChanged);
        Address address;
        if (!tls) {
            address.scheme = QStringLiteral("amqp");
            address.port = env("ORBICASTER_TEST_AMQP_PLAIN_PORT").toInt();
        }
        QVERIFY(connectClient(*client, address));
        QVERIFY(client->isConnected());
        QCOMPARE(client->error(), Amqp::NoError);
        QCOMPARE(socketStates.constLast().at(0).value<QAbstractSocket::SocketState>(), QAbstractSocket::ConnectedState);

        Endpoint endpoint;
        QVERIFY(declare(*client, unique(QStringLiteral("roundtrip")), {QStringLiteral("red"), QStringLiteral("green")},
                        &endpoint));
        // The queue was created without a name. The broker then makes up one with this prefix, and
        // the client has to take it over from the broker's answer.
        QVERIFY2(endpoint.queue->name().startsWith(QLatin1String("amq.gen-")), qPrintable(endpoint.queue->name()));
        QVERIFY(endpoint.exchange->isDeclared());
        QVERIFY(endpoint.queue->isDeclared());

        // With frames of 131072 bytes, for example, 300000 one-byte characters need three, so the
        // client has to split the body and join it again.
        const QString large(300000, QLatin1Char('x'));
        const QList<QPair<QString, QString>> sent = {
            {QStringLiteral("red"), QStringLiteral("one")},
            {QStringLiteral("blue"), QStringLiteral("not bound: never arrives")},
            {QStringLiteral("green"), QStringLiteral("two")},
            {QStringLiteral("red"), QString()},
            {QStringLiteral("green"), QStringLiteral("Grüße ✓")},
            {QStringLiteral("red"), large},
            {QStringLiteral("green"), QStringLiteral("last")},
        };
        Inbox inbox(endpoint.queue);
        // Seven messages go out and six come back: a direct exchange drops "blue", as no queue is
        // bound with that key. Had it been delivered, it would stand second and upset the
        // comparison of the bodies.
        for (const auto &[key, body] : sent)
            endpoint.exchange->publish(body, key);

        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 6, patience);
        QCOMPARE(inbox.bodies(), QStringList({QStringLiteral("one"), QStringLiteral("two"), QString(),
                                              QStringLiteral("Grüße ✓"), large, QStringLiteral("last")}));
        QStringList keys;
        // The key and exchange name are read from the delivered messages, which shows that each
        // body still travels with its own routing data.
        for (const AmqpMessage &message : qAsConst(*inbox.messages)) {
            keys.append(message.routingKey);
            QCOMPARE(message.exchangeName, endpoint.exchange->name());
        }
        QCOMPARE(keys, QStringList({QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("red"),
                                    QStringLiteral("green"), QStringLiteral("red"), QStringLiteral("green")}));
        QVERIFY(endpoint.queue->isEmpty());

        // Log lines name the broker, never the password.
        QVERIFY(m_log->contains(QStringLiteral("connected to %1://%2:%3/")
                                    .arg(address.scheme, address.host)
                                    .arg(address.port)));
        QVERIFY(!m_log->contains(address.password));
    }

    void twoClientsRouteToEachOther()
    {
        auto alice = newClient();
        auto bob = newClient();
        // At the same time: each client runs rabbitmq-c on a thread of its own.
        QSignalSpy aliceConnected(alice.get(), &AmqpClient::connected);
        QSignalSpy bobConnected(bob.get(), &AmqpClient::connected);
        alice->connectToHost(Address().url());
        bob->connectToHost(Address().url());
        // One condition for both clients, so it does not matter which connects first.
        QTRY_VERIFY_WITH_TIMEOUT(aliceConnected.count() == 1 && bobConnected.count() == 1, patience);

        const QString exchangeName = unique(QStringLiteral("pair"));
        Endpoint atAlice;
        Endpoint atBob;
        // Alice's declaration creates the exchange and Bob's, with the same type and flags, joins
        // it. Each queue is bound with its owner's name only, so the routing key decides who
        // receives a message.
        QVERIFY(declare(*alice, exchangeName, {QStringLiteral("alice")}, &atAlice));
        QVERIFY(declare(*bob, exchangeName, {QStringLiteral("bob")}, &atBob));
        // Asking a client again for a name it knows returns the existing object and not a second
        // one.
        QCOMPARE(alice->createExchange(exchangeName), atAlice.exchange);
        Inbox aliceInbox(atAlice.queue);
        Inbox bobInbox(atBob.queue);

        // Each client publishes with the other's key. Exactly one message per inbox shows that it
        // crossed over and did not come back to its sender.
        atAlice.exchange->publish(QStringLiteral("hello bob"), QStringLiteral("bob"));
        atBob.exchange->publish(QStringLiteral("hello alice"), QStringLiteral("alice"));
        QTRY_COMPARE_WITH_TIMEOUT(aliceInbox.count(), 1, patience);
        QTRY_COMPARE_WITH_TIMEOUT(bobInbox.count(), 1, patience);
        QCOMPARE(aliceInbox.bodies(), QStringList({QStringLiteral("hello alice")}));
        QCOMPARE(bobInbox.bodies(), QStringList({QStringLiteral("hello bob")}));
    }

    void unbindStopsDelivery()
    {
        auto client = newClient();
        QVERIFY(connectClient(*client));
        Endpoint endpoint;
        QVERIFY(declare(*client, unique(QStringLiteral("unbind")), {QStringLiteral("kept"), QStringLiteral("dropped")},
                        &endpoint));
        Inbox inbox(endpoint.queue);
        // Shows first that the "dropped" binding works; without this, its silence after the
        // unbinding would prove nothing.
        endpoint.exchange->publish(QStringLiteral("first"), QStringLiteral("dropped"));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 1, patience);

        QSignalSpy unbound(endpoint.queue, &AmqpQueue::unbound);
        endpoint.queue->unbind(endpoint.exchange, QStringLiteral("dropped"));
        // Waits for the broker's confirmation, so the binding is gone before "second" is
        // published.
        QVERIFY(unbound.wait(patience));
        // One exchange and one queue keep their order: once "sentinel" is in, "second" would be.
        endpoint.exchange->publish(QStringLiteral("second"), QStringLiteral("dropped"));
        endpoint.exchange->publish(QStringLiteral("sentinel"), QStringLiteral("kept"));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 2, patience);
        QCOMPARE(inbox.bodies(), QStringList({QStringLiteral("first"), QStringLiteral("sentinel")}));
    }

    // rabbitmq-c sends heartbeats only while it is called: an idle client must still keep the
    // broker from closing the connection (it does after two missed heartbeats).
    void idleConnectionSurvivesHeartbeats()
    {
        auto client = newClient();
        // Replaces the 5 seconds from newClient(), and has to come before the connection is
        // opened.
        client->setHeartbeatDelay(1);
        QVERIFY(connectClient(*client));
        Endpoint endpoint;
        QVERIFY(declare(*client, unique(QStringLiteral("idle")), {QStringLiteral("key")}, &endpoint));
        // Both spies start after the setup, so they cover the idle time only.
        QSignalSpy disconnected(client.get(), &AmqpClient::disconnected);
        QSignalSpy heartbeats(client.get(), &AmqpClient::heartbeat);
        // Idle for longer than the broker's two heartbeat periods, and until the client's own
        // clock counted two (its thread may be slow to run on a loaded machine).
        QTest::qWait(3500);
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats.count() >= 2, patience);
        QCOMPARE(disconnected.count(), 0);

        // The absence of disconnected() is not enough: a message there and back shows that the
        // connection still works in both directions.
        Inbox inbox(endpoint.queue);
        endpoint.exchange->publish(QStringLiteral("still there"), QStringLiteral("key"));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 1, patience);
    }

    // No data at all from the broker: the client gives the connection up after two heartbeat
    // periods, and connects anew.
    void silentBrokerIsNoticed()
    {
        // Only the port is changed to the relay's below; the host stays the one from the
        // environment, so the certificate is checked against the same name as without a relay.
        SilentRelay relay(env("ORBICASTER_TEST_AMQP_TLS_PORT").toInt());
        QVERIFY(relay.listen());
        auto client = newClient();
        client->setHeartbeatDelay(1);
        client->setAutoReconnect(true);
        Address address;
        address.port = relay.port();
        QVERIFY(connectClient(*client, address));
        Endpoint endpoint;
        QVERIFY(declare(*client, unique(QStringLiteral("silent")), {QStringLiteral("key")}, &endpoint));

        // Created after the first connection, so connected() here means the reconnection.
        QSignalSpy connected(client.get(), &AmqpClient::connected);
        QSignalSpy disconnected(client.get(), &AmqpClient::disconnected);
        QElapsedTimer clock;
        clock.start();
        relay.silence();
        QVERIFY(disconnected.wait(patience));
        const qint64 noticed = clock.elapsed();
        // Distinguishes a loss found by the heartbeat timeout from one caused by a closed socket,
        // which the relay does not produce.
        QCOMPARE(client->error(), Amqp::TimeoutError);
        QVERIFY2(client->errorString().contains(QLatin1String("heartbeat")), qPrintable(client->errorString()));

        QVERIFY(connected.wait(patience));
        // The Endpoint from before the loss is used again without a new declare(): the client must
        // have restored the exchange, queue, binding and consumer itself.
        Inbox inbox(endpoint.queue);
        endpoint.exchange->publish(QStringLiteral("through a new connection"), QStringLiteral("key"));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 1, patience);
        qInfo("silent broker noticed after %lld ms (heartbeat 1 s); connected again after %lld ms", noticed,
              clock.elapsed());
    }

    // A refused declaration closes the channel, which takes the consumer and its auto-delete
    // queue along; the client reopens it and declares its queue again under a new name.
    void channelErrorKeepsConnection()
    {
        auto client = newClient();
        QVERIFY(connectClient(*client));
        Endpoint endpoint;
        const QString exchangeName = unique(QStringLiteral("channel"));
        QVERIFY(declare(*client, exchangeName, {QStringLiteral("key")}, &endpoint));
        // Kept to show later that the queue was really declared anew and not just reported as
        // declared.
        const QString firstName = endpoint.queue->name();
        Inbox inbox(endpoint.queue);

        // Made after declare(), so it records repeated declarations only.
        QSignalSpy redeclared(endpoint.queue, &AmqpQueue::declared);
        // A separate exchange provokes the error, so the declaration that fails is not the one the
        // endpoint depends on. The exchange is still there for the second declaration, because
        // auto-delete acts only after a queue has been bound and unbound.
        AmqpExchange *conflicting = client->createExchange(exchangeName + QStringLiteral("-conflict"));
        QSignalSpy exchangeDeclared(conflicting, &AmqpExchange::declared);
        QSignalSpy exchangeErrors(conflicting, &AmqpExchange::error);
        conflicting->declare(QStringLiteral("direct"), Amqp::ExchangeAutoDelete);
        QVERIFY(exchangeDeclared.wait(patience));
        // It exists as "direct" now: the broker refuses it as "fanout".
        conflicting->declare(QStringLiteral("fanout"), Amqp::ExchangeAutoDelete);
        QVERIFY(exchangeErrors.wait(patience));
        QCOMPARE(exchangeErrors.at(0).at(0).value<Amqp::Error>(), Amqp::PreconditionFailedError);
        QVERIFY2(client->errorString().contains(QLatin1String("PRECONDITION_FAILED")), qPrintable(client->errorString()));

        // More than once when the broker's clean-up of the old queue (and with it the auto-delete
        // exchange) overtakes the first redeclaration.
        QTRY_VERIFY_WITH_TIMEOUT(!redeclared.isEmpty() && endpoint.queue->isDeclared(), patience);
        // In AMQP a refused declaration ends the channel but not the connection.
        QVERIFY(client->isConnected());
        QVERIFY(endpoint.queue->name() != firstName);
        // Bound and consuming again before the next command runs.
        endpoint.exchange->publish(QStringLiteral("after the reset"), QStringLiteral("key"));
        // The Inbox was attached before the reset, so a delivery also shows that the AmqpQueue
        // object stayed the same while the broker's queue was replaced.
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 1, patience);
        QCOMPARE(inbox.bodies(), QStringList({QStringLiteral("after the reset")}));
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("vhost");
        QTest::addColumn<bool>("otherCa");
        // Selects the signal to wait for. The code is stored as int because its enum type differs
        // between the three signals.
        QTest::addColumn<QString>("expected"); // "error", "ssl" or "socket"
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");

        const QString host = env("ORBICASTER_TEST_AMQP_HOST");
        const int tls = env("ORBICASTER_TEST_AMQP_TLS_PORT").toInt();
        const int plain = env("ORBICASTER_TEST_AMQP_PLAIN_PORT").toInt();
        const QString password = env("ORBICASTER_TEST_AMQP_PASSWORD");
        const QString vhost = env("ORBICASTER_TEST_AMQP_VHOST");
        const QString amqps = QStringLiteral("amqps");

        QTest::newRow("wrong password") << amqps << host << tls << QStringLiteral("not-the-password-7d1e") << vhost
                                        << false << QStringLiteral("error") << int(Amqp::ConnectionError)
                                        << QStringLiteral("ACCESS_REFUSED");
        // "/" travels as "%2F" and must reach the broker as "/"; the test broker has no such vhost.
        QTest::newRow("unknown vhost") << amqps << host << tls << password << QStringLiteral("/") << false
                                       << QStringLiteral("error") << int(Amqp::ConnectionError)
                                       << QStringLiteral("on virtual host \"/\": NOT_ALLOWED");
        // The only row that sets otherCa: the address and credentials are right, so the CA is the
        // sole reason to fail.
        QTest::newRow("untrusted CA") << amqps << host << tls << password << vhost << true << QStringLiteral("ssl")
                                      << int(QSslError::UnspecifiedError) << QStringLiteral("could not be verified");
        // The broker's certificate names localhost only.
        QTest::newRow("address not in certificate") << amqps << QStringLiteral("127.0.0.1") << tls << password << vhost
                                                    << false << QStringLiteral("ssl") << int(QSslError::HostNameMismatch)
                                                    << QStringLiteral("not for the host name");
        // The plain port does not speak TLS, so the TCP connection succeeds and the failure comes
        // in the handshake.
        QTest::newRow("TLS to the plain port") << amqps << host << plain << password << vhost << false
                                               << QStringLiteral("socket")
                                               << int(QAbstractSocket::SslHandshakeFailedError)
                                               << QStringLiteral("handshake");
        // Needs port 5999 to have no listener on the test host; the refusal then comes from TCP,
        // before TLS or a login begins.
        QTest::newRow("closed port") << amqps << host << 5999 << password << vhost << false << QStringLiteral("socket")
                                     << int(QAbstractSocket::ConnectionRefusedError) << QStringLiteral("refused");
    }

    // Each failure is reported through its own signal with a text saying what failed, the client
    // never reports connected, and it can be destroyed while it waits to try again.
    void connectionFailures()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, password);
        QFETCH(QString, vhost);
        QFETCH(bool, otherCa);
        QFETCH(QString, expected);
        QFETCH(int, code);
        QFETCH(QString, text);

        m_log->clear();
        auto client = newClient(otherCa ? m_otherCa : env("ORBICASTER_TEST_AMQP_CA"));
        // Leaves the client with another attempt ahead after the failure, which is the state in
        // which it is destroyed below.
        client->setAutoReconnect(true);
        QSignalSpy connected(client.get(), &AmqpClient::connected);
        // error is both a getter and a signal, so the overload has to be picked explicitly.
        QSignalSpy errors(client.get(), QOverload<Amqp::Error>::of(&AmqpClient::error));
        QSignalSpy sslErrors(client.get(), &AmqpClient::sslErrors);
        QSignalSpy socketErrors(client.get(), &AmqpClient::socketError);
        QSignalSpy socketStates(client.get(), &AmqpClient::socketStateChanged);

        Address address;
        address.scheme = scheme;
        address.host = host;
        address.port = port;
        address.password = password;
        address.vhost = vhost;
        client->connectToHost(address.url());

        if (expected == QLatin1String("error")) {
            QVERIFY(errors.wait(patience));
            // The first report is compared, as further attempts may add more of them.
            QCOMPARE(errors.at(0).at(0).value<Amqp::Error>(), Amqp::Error(code));
            QCOMPARE(client->error(), Amqp::Error(code));
        } else if (expected == QLatin1String("ssl")) {
            QVERIFY(sslErrors.wait(patience));
            const auto list = sslErrors.at(0).at(0).value<QList<QSslError>>();
            QVERIFY(!list.isEmpty());
            QCOMPARE(int(list.at(0).error()), code);
        } else {
            QVERIFY(socketErrors.wait(patience));
            QCOMPARE(int(socketErrors.at(0).at(0).value<QAbstractSocket::SocketError>()), code);
        }
        QVERIFY2(client->errorString().contains(text), qPrintable(client->errorString()));
        // The socket may close after the error was reported, so the latest recorded state is
        // polled until it is unconnected.
        QTRY_COMPARE_WITH_TIMEOUT(socketStates.constLast().at(0).value<QAbstractSocket::SocketState>(),
                                  QAbstractSocket::UnconnectedState, patience);
        QVERIFY(!client->isConnected());
        QCOMPARE(connected.count(), 0);
        // Checks the password this row used, which for "wrong password" is the made-up one.
        QVERIFY(!m_log->contains(password));
        QVERIFY(!client->errorString().contains(password));
        // Destroys the client while the spies live on: the count below shows that tearing it down
        // did not report a connection.
        client.reset();
        QCOMPARE(connected.count(), 0);
    }

    // disconnectFromHost() ends automatic reconnection for good.
    void disconnectStaysDisconnected()
    {
        auto client = newClient();
        client->setAutoReconnect(true);
        QVERIFY(connectClient(*client));
        // The first connection is not in this spy, so a count of 0 at the end means that no
        // reconnection took place.
        QSignalSpy connected(client.get(), &AmqpClient::connected);
        QSignalSpy disconnected(client.get(), &AmqpClient::disconnected);
        client->disconnectFromHost();
        QVERIFY(disconnected.wait(patience));
        QVERIFY(!client->isConnected());
        // Longer than the first reconnection delay.
        QTest::qWait(2500);
        QCOMPARE(connected.count(), 0);
        // Rules out a second report of the same disconnection during the wait.
        QCOMPARE(disconnected.count(), 1);
    }

    // Stops and starts the broker's application: every client of the broker loses its
    // connection, so this runs only as a CTest entry of its own that no other test runs beside
    // (tst_amqpclient_restart, RUN_SERIAL).
    void brokerRestart()
    {
        // The restart needs an explicit "1" in the environment, so an ordinary run of this class
        // leaves the shared broker up.
        if (env("ORBICASTER_TEST_AMQP_RESTART") != QLatin1String("1"))
            QSKIP("restarts the shared broker: runs as tst_amqpclient_restart");

        auto client = newClient();
        client->setAutoReconnect(true);
        QVERIFY(connectClient(*client));
        Endpoint endpoint;
        QVERIFY(declare(*client, unique(QStringLiteral("restart")), {QStringLiteral("key")}, &endpoint));
        const QString firstName = endpoint.queue->name();
        Inbox inbox(endpoint.queue);
        endpoint.exchange->publish(QStringLiteral("before"), QStringLiteral("key"));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 1, patience);

        // These spies start at zero after the setup, so each count of 1 below belongs to the
        // restart.
        QSignalSpy connected(client.get(), &AmqpClient::connected);
        QSignalSpy disconnected(client.get(), &AmqpClient::disconnected);
        QSignalSpy redeclared(endpoint.queue, &AmqpQueue::declared);
        QElapsedTimer sinceStop;
        sinceStop.start();
        QVERIFY(rabbitmqctl(QStringLiteral("stop_app")));
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, patience);
        // Read after stop_app has returned, so it includes the command's whole run and is an upper
        // bound for when the client noticed.
        const qint64 noticed = sinceStop.elapsed();
        QVERIFY(!client->isConnected());
        QVERIFY(!endpoint.queue->isDeclared());

        QElapsedTimer sinceStart;
        QVERIFY(rabbitmqctl(QStringLiteral("start_app")));
        // Started only once start_app has returned; the time the command takes is not part of the
        // two measurements that follow.
        sinceStart.start();
        // Up to 80 seconds: the client may be in the middle of a reconnection delay when the
        // broker comes back.
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 4 * patience);
        const qint64 reconnected = sinceStart.elapsed();
        // Declared again (under a new name: the old one went with the broker's restart) before
        // connected() came.
        QCOMPARE(redeclared.count(), 1);
        QVERIFY(endpoint.queue->isDeclared());
        QVERIFY(endpoint.queue->name() != firstName);

        endpoint.exchange->publish(QStringLiteral("after"), QStringLiteral("key"));
        // Two, because the Inbox still holds "before". The comparison of the bodies also shows
        // that "before" was not delivered a second time.
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(), 2, patience);
        const qint64 delivered = sinceStart.elapsed();
        QCOMPARE(inbox.bodies(), QStringList({QStringLiteral("before"), QStringLiteral("after")}));
        // Printed for information only; no limit is checked against these times.
        qInfo("broker restart: loss noticed %lld ms after stop_app began; after start_app returned, reconnected "
              "in %lld ms, first message delivered in %lld ms (stop_app to delivery %lld ms)",
              noticed, reconnected, delivered, sinceStop.elapsed());
    }
};

ORBICASTER_TEST_MAIN(TestAmqpClient, QCoreApplication)

#include "tst_amqpclient.moc"
