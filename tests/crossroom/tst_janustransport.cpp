// The direct gateway transport against a WebSocket server of the test's own on loopback: the
// address forms, the handshake, the frames, and opening a lost connection again.

#include "JanusTransaction.h"
#include "TLJanusManager.h"
#include "TLVCManagerSocketClient.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

namespace {

// Milliseconds. A QTRY wait ends as soon as its condition holds, so this bound costs time only
// when a test fails.
constexpr int patience = 15000;

// Takes the manager's connections and keeps what they send.
struct GatewayEnd
{
    GatewayEnd()
        : server(QStringLiteral("gateway"), QWebSocketServer::NonSecureMode)
    {
        // The lambdas capture this, so a GatewayEnd must stay where it was built. The server owns
        // the sockets it hands out, so nothing here deletes them.
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                sockets.append(socket);
                protocols.append(QString::fromLatin1(socket->request().rawHeader("Sec-WebSocket-Protocol")));
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this](const QString &text) { texts.append(text); });
            }
        });
    }
    // Port 0 lets the system pick a free port; the reconnection test passes the earlier number to
    // come back at the same address.
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()); }
    // An index out of range, or text that is not a JSON object, gives an empty map, so a
    // comparison fails instead of the test crashing.
    QVariantMap message(int index) const
    {
        return QJsonDocument::fromJson(texts.value(index).toUtf8()).toVariant().toMap();
    }

    QWebSocketServer server;
    // In order of arrival. Closed sockets stay in the list, so its size counts the connections
    // ever accepted.
    QList<QWebSocket *> sockets;
    QStringList protocols;
    QStringList texts;
};

}

// The gateway end lives in the test's own thread: its lists fill only while a QTRY wait or qWait
// runs the event loop.
class TestJanusTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressForms_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv4 address") << "127.0.0.9" << "ws://127.0.0.9:8188";
        QTest::newRow("host name") << "gateway.test" << "ws://gateway.test:8188";
        QTest::newRow("ws url") << "ws://127.0.0.9:9000/janus" << "ws://127.0.0.9:9000/janus";
        QTest::newRow("wss url") << "wss://gateway.test/janus" << "wss://gateway.test/janus";
        QTest::newRow("scheme in capitals") << "WS://gateway.test" << "ws://WS://gateway.test:8188";
    }

    void addressForms()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        TLJanusManager manager(QStringLiteral("hub-a"));
        // A room other than 0 beforehand, so that the last check shows connectToServer() resetting
        // it.
        manager.setRoom(55);
        manager.connectToServer(address);
        QCOMPARE(manager.url(), url);
        QCOMPARE(manager.secondName(), url);
        QCOMPARE(manager.room(), QVariant(0));
    }

    // The handshake asks for the gateway's sub-protocol; the session request is the first frame,
    // indented JSON with nothing after its closing brace; replies come back as maps; a binary
    // frame is ignored; a second address keeps the open socket.
    void sessionStartsOnConnect()
    {
        GatewayEnd gateway;
        QVERIFY(gateway.listen());
        TLJanusManager manager(QStringLiteral("hub-a"));
        manager.connectToServer(gateway.url());
        QTRY_COMPARE_WITH_TIMEOUT(gateway.texts.size(), 1, patience);
        QVERIFY(manager.isConnected());
        QCOMPARE(gateway.protocols, QStringList {QStringLiteral("janus-protocol")});
        const QString text = gateway.texts.first();
        // Only the indented form has line breaks, and QJsonDocument ends that form with one, which
        // must be gone from the frame.
        QVERIFY(text.contains(QLatin1Char('\n')));
        QVERIFY(text.endsWith(QLatin1Char('}')));
        const QVariantMap create = gateway.message(0);
        QCOMPARE(create.value(QStringLiteral("janus")).toString(), QStringLiteral("create"));
        const QString transaction = create.value(QStringLiteral("transaction")).toString();
        QCOMPARE(JanusTransaction::fromString(transaction).uuid, manager.uuid());

        QSignalSpy received(manager.socketClient(), &TLVCManagerSocketClient::messageSignal);
        // Sent first on purpose: frames arrive in order, so once both texts below are in, a binary
        // frame passed on would have shown as a third message.
        gateway.sockets.first()->sendBinaryMessage(QByteArrayLiteral("{\"janus\":\"ack\"}"));
        gateway.sockets.first()->sendTextMessage(QStringLiteral("not json"));
        // The transaction must be escaped as a JSON string. It is serialised inside a one-element
        // list, and the brackets are cut off: a"b becomes ["a\"b"], then "a\"b".
        gateway.sockets.first()->sendTextMessage(
            QStringLiteral("{\"janus\":\"success\",\"transaction\":%1,\"data\":{\"id\":4242}}")
                .arg(QString::fromUtf8(QJsonDocument::fromVariant(QVariantList {transaction}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patience);
        // The text that is not JSON is still reported, as an empty map.
        QVERIFY(received.first().first().toMap().isEmpty());
        QCOMPARE(manager.sessionId(), QVariant(4242));
        QTRY_COMPARE_WITH_TIMEOUT(gateway.texts.size(), 2, patience);
        QCOMPARE(gateway.message(1).value(QStringLiteral("janus")).toString(), QStringLiteral("attach"));

        manager.connectToServer(QStringLiteral("ws://127.0.0.1:1"));
        // Time for an unwanted second connection or a drop to show. The new address is stored even
        // though the socket stays.
        QTest::qWait(200);
        QCOMPARE(gateway.sockets.size(), 1);
        QVERIFY(manager.isConnected());
        QCOMPARE(manager.url(), QStringLiteral("ws://127.0.0.1:1"));
    }

    // A lost connection is opened again after 250 ms, then with doubling delays up to 8 s while
    // the gateway is away; on the new connection the manager makes a new session.
    void reconnectsWithGrowingDelays()
    {
        GatewayEnd gateway;
        QVERIFY(gateway.listen());
        // Read while listening, since a closed server reports port 0.
        const quint16 port = gateway.server.serverPort();
        TLJanusManager manager(QStringLiteral("hub-a"));
        QCOMPARE(manager.nextReconnectDelayMs(), TLJanusManager::firstReconnectDelayMs);
        manager.connectToServer(gateway.url());
        QTRY_COMPARE_WITH_TIMEOUT(gateway.texts.size(), 1, patience);

        // Stop listening before dropping the socket, or the first retry could succeed and the
        // delay would never grow.
        gateway.server.close();
        gateway.sockets.first()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isConnected(), patience);
        // From 250 ms this takes three doublings: 500, 1000, 2000.
        QTRY_VERIFY_WITH_TIMEOUT(manager.nextReconnectDelayMs() >= 2000, patience);
        QVERIFY(manager.nextReconnectDelayMs() <= TLJanusManager::longestReconnectDelayMs);

        QVERIFY(gateway.listen(port));
        // The dropped socket still counts, so 2 means one new connection. The longest delay, 8 s,
        // fits within the patience.
        QTRY_COMPARE_WITH_TIMEOUT(gateway.sockets.size(), 2, patience);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isConnected(), patience);
        // A successful connection sets the delay back to its start.
        QCOMPARE(manager.nextReconnectDelayMs(), TLJanusManager::firstReconnectDelayMs);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.texts.size() >= 2, patience);
        QCOMPARE(gateway.message(gateway.texts.size() - 1).value(QStringLiteral("janus")).toString(),
                 QStringLiteral("create"));
    }
};

ORBICASTER_TEST_MAIN(TestJanusTransport, QCoreApplication)
#include "tst_janustransport.moc"
