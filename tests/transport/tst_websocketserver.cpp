// The threaded WebSocket server against real QWebSocket clients (and one hand-rolled peer) on the
// first test address. The server is reached only as its owner reaches it: slots invoked by name,
// queued, and hasClient called directly from this thread.

#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TLCommon.h"
#include "TLWebSocketServer.h"
#include "TestEnvironment.h"
#include "WebSocketPeer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The server gets this at construction. It ends up in the groupName entry of the meta it builds,
// and it is also the identifier that plain send addresses, so a client calling itself this
// receives those messages.
const QString groupName = QStringLiteral("hubkey");
// Stands as the sender's identifier in a built meta unless the caller's own meta already names
// one.
const QString hubIdentifier = QStringLiteral("hub-host");

// Listening on port 0 lets the system choose a free port, and the probe gives it up again when it
// goes out of scope on return. The number is therefore a hint and not a reservation. A result of 0
// means the probe could not listen, which init treats as a failure.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress(TransportTest::addressA()), 0) ? probe.serverPort() : 0;
}

// The payload is taken by value, so the caller's map stays as it was. A meta already in the
// payload is replaced, not merged.
QVariantMap envelopeFrom(const QString &identifier, QVariantMap payload = {})
{
    payload.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("identifier"), identifier}});
    return payload;
}

// The override sits in a process-wide singleton and outlives the test that sets it; init switches
// it off again before the next one.
void setDebugWebSocket(bool on)
{
    ApplicationSettingsManager::instance()->setOverride(QStringLiteral("debugWebSocket"), on);
}

}

// What the server tells its user, received queued on this thread like any user receives it.
class ServerInbox : public QObject
{
public:
    // With the inbox as context object the lambdas run on the inbox's thread, so the lists need no
    // lock. The price is that they only grow while this thread runs its event loop, which is why
    // tests wait with qWaitFor or the QTRY macros before looking.
    void follow(TLWebSocketServer *server)
    {
        connect(server, &TLWebSocketServer::handleMessage, this, [this](const QVariantMap &m) { messages.append(m); });
        connect(server, &TLWebSocketServer::listeningChanged, this, [this](bool on) { listeningChanges.append(on); });
        connect(server, &TLWebSocketServer::listenFailed, this, [this](const QString &e) { listenFailures.append(e); });
    }

    // Searches everything received since the inbox was made, so a value used twice would match its
    // first arrival at once. Callers that wait for a particular message need a value of its own,
    // as identify makes with its counter.
    bool hasMessage(const QString &key, const QVariant &value) const
    {
        for (const QVariantMap &message : messages) {
            if (message.value(key) == value)
                return true;
        }
        return false;
    }

    QList<QVariantMap> messages;
    QList<bool> listeningChanges;
    // A first entry here also ends the wait in init early, so a taken port leads straight to the
    // second attempt.
    QStringList listenFailures;
};

// A real WebSocket client on this thread.
class Client : public QObject
{
public:
    // The handlers are connected before open, so no early message is missed. open returns before
    // the handshake is done; newClient does the waiting.
    explicit Client(quint16 port)
    {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { texts.append(text); });
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray &bytes) { binaries.append(bytes); });
        socket.open(QUrl(QStringLiteral("ws://%1:%2").arg(TransportTest::addressA()).arg(port)));
    }

    // The identifier travels in the meta of each message, not once per connection, so one client
    // can speak under several identifiers by calling this with different ones.
    void say(const QString &identifier, const QVariantMap &payload = {})
    {
        socket.sendTextMessage(QString::fromUtf8(MessageEnvelope::encode(envelopeFrom(identifier, payload))));
    }

    // Gives one envelope per text in order of arrival, so an index here matches the same index in
    // texts.
    QList<QVariantMap> received() const
    {
        QList<QVariantMap> envelopes;
        for (const QString &text : texts) {
            QVariantMap envelope;
            MessageEnvelope::parse(text.toUtf8(), &envelope);
            envelopes.append(envelope);
        }
        return envelopes;
    }

    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
};

// A peer that does the opening handshake by hand and then never reads again, so it never answers
// a ping: the server's view of a laptop whose network went away without a word.
class MutePeer
{
public:
    // Works with blocking waits, without the event loop. The response is read up to the blank line
    // that ends the HTTP headers, and status 101 means the server switched to WebSocket. Each wait
    // may take five seconds before the attempt counts as failed.
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress(TransportTest::addressA()), port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(QByteArrayLiteral("GET / HTTP/1.1\r\nHost: test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
        QByteArray response;
        while (!response.contains("\r\n\r\n")) {
            if (!socket.waitForReadyRead(5000))
                return false;
            response += socket.readAll();
        }
        return response.startsWith("HTTP/1.1 101");
    }

    // Builds one complete masked text frame, since the protocol demands masking from clients. 0x81
    // marks a final text frame, and the second byte is the mask bit plus a 7-bit length. The 31
    // bytes of the "dave" envelope give 0x80 | 31 = 0x9f and a frame of 2 + 4 + 31 = 37 bytes.
    void sendText(const QByteArray &payload)
    {
        // Lengths 126 and 127 are markers for a longer length field that this frame does not
        // write, so 125 bytes is the most it can carry.
        Q_ASSERT(payload.size() < 126);
        static const char mask[4] = {0x1f, 0x2e, 0x3d, 0x4c};
        QByteArray frame;
        frame.append(char(0x81)).append(char(0x80 | payload.size())).append(mask, 4);
        for (int i = 0; i < payload.size(); ++i)
            frame.append(char(payload.at(i) ^ mask[i % 4]));
        socket.write(frame);
        socket.flush();
    }

    QTcpSocket socket;
};

// Each test gets its own server and inbox from init, while the log is attached once and only
// cleared in between. A typical test connects clients, identifies them, queues calls to the
// server, and then uses settle before claiming that something did not arrive.
class TestWebSocketServer : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<ServerInbox> m_inbox;
    std::unique_ptr<TLWebSocketServer> m_server;
    // Owns the clients through pointers, so the raw pointers handed out by newClient stay valid
    // when the vector grows, until cleanup clears it.
    std::vector<std::unique_ptr<Client>> m_clients;
    // Shared by identify and settle and not reset between tests, so no mark repeats within a run.
    int m_barrier = 0;

    // Returns null if the connection is not up within qWaitFor's default timeout, so callers check
    // the pointer first. A connected client is still unknown to the server by name until it has
    // said something.
    Client *newClient()
    {
        m_clients.push_back(std::make_unique<Client>(quint16(m_server->port())));
        Client *client = m_clients.back().get();
        return QTest::qWaitFor([client] { return client->socket.state() == QAbstractSocket::ConnectedState; })
                   ? client
                   : nullptr;
    }

    // Identifies client and waits until the server delivered it.
    bool identify(Client *client, const QString &identifier)
    {
        // The counter keeps a second call with the same identifier from being satisfied by the
        // first message. Messages of one connection arrive in order, so once this mark is
        // delivered the server has also dealt with whatever the same client said before it.
        // Several tests lean on that to show that an earlier message was refused or dropped.
        const QString mark = QStringLiteral("hello %1 %2").arg(identifier).arg(++m_barrier);
        client->say(identifier, {{QStringLiteral("hello"), mark}});
        return QTest::qWaitFor([&] { return m_inbox->hasMessage(QStringLiteral("hello"), mark); });
    }

    // A true result means that a slot with this name and these argument types was found and the
    // call was queued, not that it has run. Use settle, or wait for the effect, before checking
    // the outcome.
    bool invoke(const char *slot, QGenericArgument a, QGenericArgument b = {}, QGenericArgument c = {})
    {
        return QMetaObject::invokeMethod(m_server.get(), slot, Qt::QueuedConnection, a, b, c);
    }
    bool sendRequest(const QString &request, const QVariantMap &info, const QString &identifier)
    {
        return invoke("sendRequest", Q_ARG(QString, request), Q_ARG(QVariantMap, info), Q_ARG(QString, identifier));
    }
    bool sendAllRequest(const QString &request, const QVariantMap &info)
    {
        return invoke("sendAllRequest", Q_ARG(QString, request), Q_ARG(QVariantMap, info));
    }

    // Every call queued so far has run on the server thread, and whatever it wrote to these clients
    // has arrived: each client's own binary echo comes back behind it.
    bool settle(std::initializer_list<Client *> clients)
    {
        // The empty functor takes its place behind the calls queued earlier, and this thread
        // blocks until it has run. That works only because the server lives on another thread; on
        // this one it would deadlock.
        QMetaObject::invokeMethod(m_server.get(), [] {}, Qt::BlockingQueuedConnection);
        for (Client *client : clients) {
            // The echo is written to the same socket after the texts from the queued calls, so
            // when it is back those texts have been received too. This turns an empty texts list
            // into proof instead of a matter of timing.
            const QByteArray mark = "barrier " + QByteArray::number(++m_barrier);
            client->socket.sendBinaryMessage(mark);
            if (!QTest::qWaitFor([&] { return client->binaries.contains(mark); }))
                return false;
            // Takes the barrier's own echo out again, so tests can compare binaries with just what
            // they sent themselves.
            client->binaries.removeAll(mark);
        }
        return true;
    }

    // The meta expected when the caller supplies nothing of its own. The version is a literal, so
    // it has to be changed together with the version the server reports, or the comparison in
    // requestMetaIsCompleted fails.
    static QVariantMap builtMeta(const QString &request)
    {
        return {{QStringLiteral("request"), request},
                {QStringLiteral("identifier"), hubIdentifier},
                {QStringLiteral("groupName"), groupName},
                {QStringLiteral("serverName"), TLCommon::hostName()},
                {QStringLiteral("displayName"), TLCommon::displayName()},
                {QStringLiteral("macAddress"), TLCommon::macAddress()},
                {QStringLiteral("tabloraVersion"), QStringLiteral("3.0.27")}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = CapturedLog::attach();
    }

    void init()
    {
        // Some tests switch the debug output on and leave it on, so it is put back here before the
        // log is cleared.
        setDebugWebSocket(false);
        m_log->clear();
        // The port is picked on the test address while the server listens on all of them: someone
        // may take it in between, so there is one more try.
        for (int attempt = 0; attempt < 2 && !(m_server && m_server->isListening()); ++attempt) {
            // A server left over from a failed attempt goes before the inbox that follows it is
            // replaced, and the new inbox starts without the old failure in it.
            m_server.reset();
            m_inbox = std::make_unique<ServerInbox>();
            const quint16 port = freePort();
            QVERIFY(port != 0);
            m_server = std::make_unique<TLWebSocketServer>(groupName, hubIdentifier, port);
            m_inbox->follow(m_server.get());
            // Either outcome ends the wait, and a failure is not yet an error here: the loop tries
            // once more with another port, and the check after the loop decides.
            QVERIFY(QTest::qWaitFor([this] { return m_server->isListening() || !m_inbox->listenFailures.isEmpty(); }));
        }
        QVERIFY(m_server->isListening());
        // isListening can turn true before the queued signal has reached the inbox, so the list is
        // waited for. It must hold exactly one true.
        QTRY_COMPARE(m_inbox->listeningChanges, QList<bool> {true});
    }

    void cleanup()
    {
        // Runs after a failed test as well, so neither its server nor its clients reach into the
        // next one. The server goes while clients may still be connected, and the inbox goes last
        // because it receives the server's signals.
        m_server.reset();
        m_clients.clear();
        m_inbox.reset();
    }

    // metaChanges holds the entries laid over builtMeta to get the expected result; an empty map
    // means the built meta is expected as it is.
    void requestMetaIsCompleted_data()
    {
        QTest::addColumn<QVariant>("callerMeta");
        QTest::addColumn<QVariantMap>("metaChanges");

        const QString password = QStringLiteral("password");
        const QString identifier = QStringLiteral("identifier");
        // The invalid QVariant makes the test leave the meta key out of the request altogether.
        QTest::newRow("none of the caller's") << QVariant() << QVariantMap();
        QTest::newRow("caller's identifier wins")
            << QVariant(QVariantMap {{identifier, QStringLiteral("original-sender")}})
            << QVariantMap {{identifier, QStringLiteral("original-sender")}};
        QTest::newRow("caller's password is added")
            << QVariant(QVariantMap {{password, QStringLiteral("4711")}}) << QVariantMap {{password, QStringLiteral("4711")}};
        // A meta that is text instead of a map has no entries to take over, so the complete built
        // meta is expected in its place.
        QTest::newRow("caller's text is replaced") << QVariant(QStringLiteral("plain text")) << QVariantMap();
    }

    void requestMetaIsCompleted()
    {
        QFETCH(QVariant, callerMeta);
        QFETCH(QVariantMap, metaChanges);

        Client *client = newClient();
        QVERIFY(client);
        QVERIFY(identify(client, QStringLiteral("laptop")));

        // The nested map mixes a number and a bool, so the comparison below covers values inside
        // data as well as the top level.
        QVariantMap info {{QStringLiteral("count"), 5},
                          {QStringLiteral("data"), QVariantMap {{QStringLiteral("z"), 1}, {QStringLiteral("a"), true}}}};
        if (callerMeta.isValid())
            info.insert(MessageEnvelope::metaKey, callerMeta);
        QVERIFY(sendRequest(QStringLiteral("validPassword"), info, QStringLiteral("laptop")));
        QTRY_COMPARE(client->texts.size(), 1);

        const QVariantMap received = client->received().first();
        QVariantMap expectedMeta = builtMeta(QStringLiteral("validPassword"));
        // Inserting replaces an existing key and adds a missing one. The identifier row thus swaps
        // hubIdentifier for "original-sender", while the password row adds an eighth entry to the
        // seven built ones.
        for (auto it = metaChanges.cbegin(); it != metaChanges.cend(); ++it)
            expectedMeta.insert(it.key(), it.value());
        QCOMPARE(received.value(MessageEnvelope::metaKey).toMap(), expectedMeta);
        QCOMPARE(received.value(QStringLiteral("count")).toInt(), 5);
        QCOMPARE(received.value(QStringLiteral("data")), info.value(QStringLiteral("data")));
        // One compact text with its keys in ascending order: exactly what encoding it again gives.
        QCOMPARE(client->texts.first().toUtf8(), MessageEnvelope::encode(received));
    }

    void reachesOnlyIdentifiedClients()
    {
        // With debug output on, the check at the end that "nobody" is not in the log also covers
        // the debug lines.
        setDebugWebSocket(true);
        Client *group = newClient();
        Client *other = newClient();
        Client *silent = newClient();
        QVERIFY(group && other && silent);
        QVERIFY(identify(group, groupName));
        QVERIFY(identify(other, QStringLiteral("other")));
        // A client that has connected but said nothing must not be registered, not even under the
        // empty identifier.
        QVERIFY(!m_server->hasClient(QString()));

        const QVariantMap plain {{QStringLiteral("k"), 1}};
        QVERIFY(invoke("send", Q_ARG(QVariantMap, plain)));
        QVERIFY(sendRequest(QStringLiteral("lost"), {}, QStringLiteral("nobody")));
        QVERIFY(sendAllRequest(QStringLiteral("everyone"), {}));
        // Without this barrier the check that the silent client got nothing could pass merely
        // because a text was still on its way.
        QVERIFY(settle({group, other, silent}));

        // send goes out untouched, to the group's own identifier only.
        QCOMPARE(group->texts.size(), 2);
        // No meta is added on this path, in contrast to sendRequest and sendAllRequest.
        QCOMPARE(group->texts.first(), QStringLiteral("{\"k\":1}"));
        QCOMPARE(NetworkConnection::metaRequest(group->received().at(1)), QStringLiteral("everyone"));
        QCOMPARE(other->texts.size(), 1);
        QCOMPARE(NetworkConnection::metaRequest(other->received().first()), QStringLiteral("everyone"));
        QVERIFY(silent->texts.isEmpty());
        QVERIFY(!m_log->contains(QStringLiteral("nobody")));
    }

    // Sending to all goes by identifier and not by socket: a connection with two identifiers gets
    // the text twice, and the copies are equal because the meta names the sender and not the
    // receiver.
    void oneSocketUnderSeveralIdentifiers()
    {
        setDebugWebSocket(true);
        Client *twoNames = newClient();
        Client *oneName = newClient();
        QVERIFY(twoNames && oneName);
        QVERIFY(identify(twoNames, QStringLiteral("zulu")));
        QVERIFY(identify(twoNames, QStringLiteral("alpha")));
        QVERIFY(identify(oneName, QStringLiteral("mike")));
        QVERIFY(m_server->hasClient(QStringLiteral("zulu")) && m_server->hasClient(QStringLiteral("alpha")));

        // Removes the lines logged while identifying, so the filter below sees the broadcast
        // alone.
        m_log->clear();
        QVERIFY(sendAllRequest(QStringLiteral("everyone"), {}));
        QVERIFY(settle({twoNames, oneName}));

        QCOMPARE(twoNames->texts.size(), 2);
        QCOMPARE(twoNames->texts.at(0), twoNames->texts.at(1));
        QCOMPARE(oneName->texts.size(), 1);
        // The clients identified as zulu, alpha, mike, but the sends are logged as alpha, mike,
        // zulu: the broadcast runs in sorted order of the identifiers, whatever the order of
        // arrival.
        QCOMPARE(m_log->lines().filter(QStringLiteral("Send Identifier:")),
                 (QStringList {QStringLiteral("debug: WebSocketServer: Send Identifier: alpha"),
                               QStringLiteral("debug: WebSocketServer: Send Identifier: mike"),
                               QStringLiteral("debug: WebSocketServer: Send Identifier: zulu")}));
    }

    void identifierOfAnOpenConnectionIsRefused()
    {
        Client *owner = newClient();
        Client *rival = newClient();
        QVERIFY(owner && rival);
        QVERIFY(identify(owner, QStringLiteral("alice")));

        // Nothing signals a refusal to the rival, so there is nothing to wait for here. The next
        // identify on the same connection serves as the barrier: once "bob" is delivered, this
        // claim has been handled.
        rival->say(QStringLiteral("alice"), {{QStringLiteral("from"), QStringLiteral("rival")}});
        QVERIFY(identify(rival, QStringLiteral("bob")));
        QVERIFY(!m_inbox->hasMessage(QStringLiteral("from"), QStringLiteral("rival")));
        QVERIFY(m_log->contains(QStringLiteral("warning: WebSocketServer: refused a message")));

        // The refused claim must not have redirected the identifier, so the reply still goes to
        // the owner alone.
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("alice")));
        QVERIFY(settle({owner, rival}));
        QCOMPARE(owner->texts.size(), 1);
        QVERIFY(rival->texts.isEmpty());

        // Once the owner is gone the identifier is free again.
        owner->socket.close();
        // Closing takes effect on the server thread some time later. Claiming before that could be
        // refused again.
        QTRY_VERIFY(!m_server->hasClient(QStringLiteral("alice")));
        QVERIFY(identify(rival, QStringLiteral("alice")));
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("alice")));
        QTRY_COMPARE(rival->texts.size(), 1);
    }

    // The owner answers pings because QWebSocket does so by itself, but only while this thread's
    // event loop runs. The waits here have to be of the kind that keeps it running, or the owner
    // would look as dead as the mute peer.
    void holderThatNoLongerAnswersLosesItsIdentifier()
    {
        Client *owner = newClient();
        Client *claimant = newClient();
        QVERIFY(owner && claimant);
        QVERIFY(identify(owner, QStringLiteral("alice")));
        MutePeer mute;
        QVERIFY(mute.connectTo(quint16(m_server->port())));
        mute.sendText(R"({"!meta":{"identifier":"dave"}})");
        QTRY_VERIFY(m_server->hasClient(QStringLiteral("dave")));

        // Both claims are refused; the mute holder never answers the ping and is closed, the
        // answering owner keeps its identifier.
        claimant->say(QStringLiteral("alice"));
        claimant->say(QStringLiteral("dave"));
        // The five seconds on top of the server's own limit are leeway for a slow machine and not
        // part of the rule being tested.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->hasClient(QStringLiteral("dave")),
                                 TLWebSocketServer::holderAnswerTimeoutMs + 5000);
        QVERIFY(m_log->contains(QStringLiteral("did not answer")));
        // The two messages are the owner's hello and the mute peer's frame. Neither refused claim
        // was passed on, and a refused claim is not kept for later, so the claimant has to ask
        // again below.
        QCOMPARE(m_inbox->messages.size(), 2);

        QVERIFY(identify(claimant, QStringLiteral("dave")));
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("dave")));
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("alice")));
        QVERIFY(settle({owner, claimant}));
        QCOMPARE(owner->texts.size(), 1);
        QCOMPARE(claimant->texts.size(), 1);
        QCOMPARE(owner->socket.state(), QAbstractSocket::ConnectedState);
    }

    // A connection that answers nothing any more (a laptop frozen, or gone without a FIN) is
    // closed within a bound even when nobody claims its identifier; one that says nothing but
    // answers the pings, as every WebSocket client does by itself, stays.
    void silentConnectionThatAnswersNoPingIsClosed()
    {
        Client *quiet = newClient();
        QVERIFY(quiet);
        QVERIFY(identify(quiet, QStringLiteral("erin")));
        MutePeer mute;
        QVERIFY(mute.connectTo(quint16(m_server->port())));
        // Counted from before its last word: the server hears it a little after it was said.
        QElapsedTimer muted;
        muted.start();
        mute.sendText(R"({"!meta":{"identifier":"frank"}})");
        QTRY_VERIFY(m_server->hasClient(QStringLiteral("frank")));

        // The close may come up to one ping interval after the silence limit, so the two are added
        // for the latest moment.
        const int bound = TLWebSocketServer::silentSocketTimeoutMs + TLWebSocketServer::pingIntervalMs;
        // qWaitFor keeps the event loop turning so that the quiet client can answer its pings; a
        // plain sleep would silence both connections.
        QVERIFY(QTest::qWaitFor([this] { return !m_server->hasClient(QStringLiteral("frank")); }, bound + 5000));
        // Guards the other side of the bound: a server that closes too early would cut off
        // connections that are merely slow.
        QVERIFY2(muted.elapsed() >= TLWebSocketServer::silentSocketTimeoutMs,
                 qPrintable(QStringLiteral("closed after %1 ms").arg(muted.elapsed())));
        QVERIFY(m_log->contains(QStringLiteral("not even the answer to a ping")));

        // This client sent no message during the whole wait either, so only its ping answers can
        // have kept it registered.
        QVERIFY(m_server->hasClient(QStringLiteral("erin")));
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("erin")));
        QTRY_COMPARE(quiet->texts.size(), 1);
    }

    void reconnectedClientKeepsItsNewConnection()
    {
        setDebugWebSocket(true);
        Client *before = newClient();
        Client *after = newClient();
        QVERIFY(before && after);
        QVERIFY(identify(before, QStringLiteral("carol")));

        // The new connection speaks while the old one is closing: whatever the server has or has
        // not noticed yet, a claim goes through as soon as the old one is gone.
        before->socket.close();
        // A refused claim is lost, so it is repeated about every 50 ms until one is delivered or
        // the outer wait runs out. More than one may get through, which does no harm because the
        // checks below do not count messages.
        QVERIFY(QTest::qWaitFor([&] {
            after->say(QStringLiteral("carol"), {{QStringLiteral("from"), QStringLiteral("after")}});
            return QTest::qWaitFor([&] { return m_inbox->hasMessage(QStringLiteral("from"), QStringLiteral("after")); },
                                   50);
        }));
        // Waits until the server has handled the end of a connection. Only then does the next
        // check show that cleaning up after the old socket left the new holder of "carol"
        // registered.
        QTRY_VERIFY(m_log->contains(QStringLiteral("WebSocketServer: socketDisconnected:")));

        QVERIFY(m_server->hasClient(QStringLiteral("carol")));
        QVERIFY(sendRequest(QStringLiteral("reply"), {}, QStringLiteral("carol")));
        QTRY_COMPARE(after->texts.size(), 1);
    }

    void binaryFrameIsEchoedToItsSenderOnly()
    {
        Client *sender = newClient();
        Client *bystander = newClient();
        QVERIFY(sender && bystander);
        QVERIFY(identify(sender, QStringLiteral("a")));
        QVERIFY(identify(bystander, QStringLiteral("b")));

        // The length is passed explicitly because the data begins with a zero byte, at which a
        // plain C string would end. It is 3 raw bytes, 28 of JSON and the literal's closing zero
        // byte, 32 in all. The JSON names the bystander, to show that a binary frame is not read
        // as an envelope.
        const QByteArray bytes("\x00\xff\x80{\"!meta\":{\"identifier\":\"b\"}}", 32);
        sender->socket.sendBinaryMessage(bytes);
        QTRY_COMPARE(sender->binaries, QList<QByteArray> {bytes});
        QVERIFY(settle({sender, bystander}));
        // Compared again after the barrier, so that a second echo arriving late would be noticed.
        QCOMPARE(sender->binaries, QList<QByteArray> {bytes});
        QVERIFY(bystander->binaries.isEmpty());
        QVERIFY(sender->texts.isEmpty() && bystander->texts.isEmpty());
        // Just the two hellos: the binary frame was not passed to the server's user.
        QCOMPARE(m_inbox->messages.size(), 2);
    }

    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("delivered");

        QTest::newRow("not JSON") << QStringLiteral("hello there") << false;
        QTest::newRow("cut short") << QStringLiteral("{\"!meta\":{\"identifier\":") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("array") << QStringLiteral("[{\"!meta\":{}}]") << false;
        QTest::newRow("string") << QStringLiteral("\"text\"") << false;
        QTest::newRow("number") << QStringLiteral("42") << false;
        QTest::newRow("null") << QStringLiteral("null") << false;
        // This row and the next are valid JSON objects, so they are delivered although their meta
        // is unusable.
        QTest::newRow("text as meta") << QStringLiteral("{\"!meta\":\"alice\",\"k\":1}") << true;
        QTest::newRow("array as meta") << QStringLiteral("{\"!meta\":[\"alice\"],\"k\":1}") << true;
    }

    void malformedFramesAreDropped()
    {
        QFETCH(QString, frame);
        QFETCH(bool, delivered);

        Client *client = newClient();
        QVERIFY(client);
        client->socket.sendTextMessage(frame);
        // Follows the frame on the same connection, so when it is delivered the frame has been
        // handled. It also shows that the connection still works after a bad frame.
        QVERIFY(identify(client, QStringLiteral("after")));

        const QString warning = QStringLiteral("warning: WebSocketServer: dropped a frame that is not a JSON object");
        // The hello always counts as one, and a delivered frame comes before it as the other.
        QCOMPARE(m_inbox->messages.size(), delivered ? 2 : 1);
        QCOMPARE(m_log->contains(warning), !delivered);
        if (delivered) {
            // A "!meta" that is not an object reads as no identifier at all.
            QCOMPARE(m_inbox->messages.first().value(QStringLiteral("k")).toInt(), 1);
            // The sender is registered under the empty identifier, unlike a client that has said
            // nothing.
            QVERIFY(m_server->hasClient(QString()));
            QVERIFY(!m_server->hasClient(QStringLiteral("alice")));
        }
        QCOMPARE(client->socket.state(), QAbstractSocket::ConnectedState);
    }

    // The rows place the limit between 400 and 600 KiB. A frameSize of 0 keeps the socket's
    // default.
    void oversizedMessagesAreRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<bool>("delivered");

        const int kib = 1024;
        QTest::newRow("under the limit") << 400 * kib << 0 << true;
        QTest::newRow("one frame over the limit") << 600 * kib << 1024 * kib << false;
        // 600 KiB in frames of 64 KiB makes ten frames, each far below the limit, so the server
        // has to refuse by the size of the whole message and not of a single frame.
        QTest::newRow("small frames over the limit") << 600 * kib << 64 * kib << false;
    }

    void oversizedMessagesAreRefused()
    {
        QFETCH(int, size);
        QFETCH(int, frameSize);
        QFETCH(bool, delivered);

        Client *client = newClient();
        QVERIFY(client);
        if (frameSize > 0)
            client->socket.setOutgoingFrameSize(quint64(frameSize));
        // size counts the blob alone; the JSON around it comes on top.
        client->say(QStringLiteral("big"), {{QStringLiteral("blob"), QString(size, QLatin1Char('x'))}});

        if (delivered) {
            QTRY_COMPARE(m_inbox->messages.size(), 1);
            QCOMPARE(m_inbox->messages.first().value(QStringLiteral("blob")).toString().size(), size);
            return;
        }
        QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
        // The server closes with "too much data"; what the client reports depends on how much of
        // its own frame was still going out, so the server's log line is what is checked.
        QTRY_VERIFY(m_log->contains(QStringLiteral("warning: WebSocketServer: refused an oversize message")));
        // The message is refused as a whole: its content is not delivered and its identifier is
        // not registered either.
        QVERIFY(m_inbox->messages.isEmpty());
        QVERIFY(!m_server->hasClient(QStringLiteral("big")));
    }

    // Uses a server and an inbox of its own beside those from init, since that server is already
    // listening.
    void failedListenIsReported()
    {
        // A port of our own choosing, taken on every address as the server wants it.
        QTcpServer occupier;
        QVERIFY(occupier.listen(QHostAddress::Any, 0));
        const quint16 port = occupier.serverPort();

        // Declared before the server so that it is destroyed after it.
        ServerInbox inbox;
        TLWebSocketServer server(groupName, hubIdentifier, port);
        inbox.follow(&server);
        QTRY_COMPARE(inbox.listenFailures.size(), 1);
        QVERIFY(!inbox.listenFailures.first().isEmpty());
        QVERIFY(!server.isListening());
        QVERIFY(!server.property("listening").toBool());
        QVERIFY(m_log->contains(QStringLiteral("warning: WebSocketServer: listening on port %1 failed!").arg(port)));

        // It stays usable as an object: sends reach nobody.
        QVERIFY(QMetaObject::invokeMethod(&server, "sendAllRequest", Qt::QueuedConnection,
                                          Q_ARG(QString, QStringLiteral("everyone")), Q_ARG(QVariantMap, {})));
        // Returns only once the queued send has run on the server's thread, which shows that this
        // thread works even without a listening socket.
        QMetaObject::invokeMethod(&server, [] {}, Qt::BlockingQueuedConnection);
        QVERIFY(inbox.listeningChanges.isEmpty());
    }

    // hasClient is called from a second thread without pause while the server thread adds and
    // removes the very identifiers it asks for.
    void hasClientFromAnotherThreadWhileClientsComeAndGo()
    {
        std::atomic<bool> stop {false};
        std::atomic<int> lookups {0};
        TLWebSocketServer *server = m_server.get();
        std::thread reader([&] {
            while (!stop.load()) {
                // Cycles through "churn 0" to "churn 7", the same eight names the rounds below
                // use, so lookups hit entries that are just being added or removed.
                server->hasClient(QStringLiteral("churn %1").arg(lookups.load() % 8));
                ++lookups;
            }
        });

        for (int round = 0; round < 8; ++round) {
            Client *client = newClient();
            QVERIFY(client);
            const QString identifier = QStringLiteral("churn %1").arg(round);
            QVERIFY(identify(client, identifier));
            QVERIFY(m_server->hasClient(identifier));
            client->socket.close();
            QTRY_VERIFY(!m_server->hasClient(identifier));
        }
        stop = true;
        reader.join();
        // Makes sure the reader really ran alongside; without a single lookup the test would have
        // shown nothing.
        QVERIFY(lookups.load() > 0);
    }

    void destroyedWithClientsConnected()
    {
        Client *twoNames = newClient();
        Client *oneName = newClient();
        Client *silent = newClient();
        QVERIFY(twoNames && oneName && silent);
        QVERIFY(identify(twoNames, QStringLiteral("first")));
        QVERIFY(identify(twoNames, QStringLiteral("second")));
        QVERIFY(identify(oneName, QStringLiteral("third")));
        // And one that never finished its opening handshake.
        QTcpSocket halfOpen;
        // Only the TCP connection is made and no request is sent, so the server holds a socket
        // that is not yet a WebSocket while it is destroyed.
        halfOpen.connectToHost(QHostAddress(TransportTest::addressA()), quint16(m_server->port()));
        QVERIFY(halfOpen.waitForConnected(5000));

        m_server.reset();
        // The clients must see their connections end, whether they had two identifiers, one or
        // none.
        for (Client *client : {twoNames, oneName, silent})
            QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
    }

    void logsAreGatedAndHoldNoSecrets()
    {
        Client *client = newClient();
        QVERIFY(client);
        // Sends a secret along five routes: in the payload, in the meta, in broken JSON, in a
        // binary frame and in the meta of an outgoing request. The final settle makes sure all of
        // them were handled before the log is examined.
        const auto talk = [&](const QString &round) {
            client->say(QStringLiteral("laptop"), {{QStringLiteral("round"), round},
                                                    {QStringLiteral("apiKey"), QStringLiteral("s3cr3t-api")}});
            client->socket.sendTextMessage(
                QStringLiteral("{\"!meta\":{\"identifier\":\"laptop\",\"password\":\"s3cr3t-meta\"}}"));
            client->socket.sendTextMessage(QStringLiteral("{\"password\":\"s3cr3t-broken\""));
            client->socket.sendBinaryMessage(QByteArrayLiteral("{\"token\":\"s3cr3t-binary\"}"));
            sendRequest(QStringLiteral("validPassword"),
                        {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("password"), QStringLiteral("s3cr3t-out")}}}},
                        QStringLiteral("laptop"));
            return QTest::qWaitFor([&] { return m_inbox->hasMessage(QStringLiteral("round"), round); })
                   && settle({client});
        };

        QVERIFY(talk(QStringLiteral("quiet")));
        QVERIFY(!m_log->contains(QStringLiteral("debug: WebSocketServer:")));

        setDebugWebSocket(true);
        QVERIFY(talk(QStringLiteral("verbose")));
        QVERIFY(m_log->contains(QStringLiteral("debug: WebSocketServer: Message received:")));
        QVERIFY(m_log->contains(QStringLiteral("debug: WebSocketServer: Binary Message received:")));
        QVERIFY(m_log->contains(QStringLiteral("debug: WebSocketServer: Send Identifier: laptop")));
        // The log is not cleared between the rounds, so this covers the quiet one and the verbose
        // one together.
        QCOMPARE(m_log->lines().filter(QStringLiteral("s3cr3t")), QStringList());
    }
};

ORBICASTER_TEST_MAIN(TestWebSocketServer, QCoreApplication)

#include "tst_websocketserver.moc"
