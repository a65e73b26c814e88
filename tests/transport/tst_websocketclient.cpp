/*
 * Drives a WebSocketClient against a WebSocketPeer over a real socket and checks what goes out,
 * what is delivered, what is refused and how a lost connection is reported. Most tests connect
 * through openLink(), send from one end and wait for the effect at the other, with signal spies
 * and the captured log as evidence. The log is shared by the whole class and cleared before each
 * run, while the debug switch stays on throughout. That is what gives the checks for a secret
 * missing from the log their weight.
 */
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"
#include "TLCommon.h"
#include "WebSocketClient.h"

#include "CapturedLog.h"
#include "TestEnvironment.h"
#include "WebSocketPeer.h"

#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

#include <memory>

namespace {

// Travels as a password in several messages. It must arrive unchanged and still be absent from the
// log.
const QString secret = QStringLiteral("4711-never-logged");
const QString ownIdentifier = QStringLiteral("laptop-1-oc");

// The outcome of parse() is not passed on, so this suits text already known to hold a JSON object.
QVariantMap parsed(const QString &text)
{
    QVariantMap envelope;
    MessageEnvelope::parse(text.toUtf8(), &envelope);
    return envelope;
}

}

// Each test builds its own client and peer, so no connection state passes from one test or data
// row to the next.
class TestWebSocketClient : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

    // A client connected to a fresh peer; the peer's end of the socket is peer.latest().
    struct Link
    {
        // Declared before the client and therefore destroyed after it: the client goes away while
        // its peer still exists.
        std::unique_ptr<WebSocketPeer> peer = std::make_unique<WebSocketPeer>();
        std::unique_ptr<WebSocketClient> client;
    };

    // Returns true once both ends see the connection. The second wait is needed because the client
    // can complete before the peer has its socket at hand, and the tests use peer.latest() without
    // a null check. The spy is created before the event loop runs again, so it does not miss the
    // completion. Each wait has its own limit of 10 seconds.
    static bool openLink(Link &link, const QString &identifier = ownIdentifier)
    {
        if (!link.peer->listen(TransportTest::addressA()))
            return false;
        link.client = std::make_unique<WebSocketClient>(TransportTest::addressA(), link.peer->port());
        link.client->setIdentifier(identifier);
        QSignalSpy completed(link.client.get(), &WebSocketClient::connectionCompleted);
        return completed.wait(10000) && QTest::qWaitFor([&] { return link.peer->latest() != nullptr; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        // Every gated line is written, so the tests also see that none of them leaks a secret.
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("debugWebSocket"), true);
    }

    // Qt Test runs this before each data row too, so a log line from an earlier row cannot satisfy
    // a later check.
    void init() { m_log->clear(); }

    void emptyHostHasNoSocketAndStaysSilent()
    {
        WebSocketClient client(QString(), 9001);
        QSignalSpy completed(&client, &WebSocketClient::connectionCompleted);
        QSignalSpy disconnected(&client, &WebSocketClient::disconnected);
        QSignalSpy messages(&client, &WebSocketClient::handleMessage);

        QCOMPARE(client.socket(), nullptr);
        // With no socket behind the client, this call must simply return. The wait after it gives
        // queued signals the chance to show up.
        client.sendRequest(QStringLiteral("validatePassword"), {{QStringLiteral("x"), 1}});
        QTest::qWait(100);

        // Counts cannot be negative, so a sum of 0 means that each of the three signals stayed
        // silent.
        QCOMPARE(completed.count() + disconnected.count() + messages.count(), 0);
        QCOMPARE(client.socket(), nullptr);
    }

    // The socket drops a frame it cannot send without a word: a request while the connection is
    // not open yet, or no longer, is not sent, and the log says which.
    void requestWithoutConnectionIsLoggedAsNotSent()
    {
        // openLink() does not fit here: it returns with the connection open, and the first request
        // has to come before that.
        Link link;
        QVERIFY(link.peer->listen(TransportTest::addressA()));
        link.client = std::make_unique<WebSocketClient>(TransportTest::addressA(), link.peer->port());
        QSignalSpy completed(link.client.get(), &WebSocketClient::connectionCompleted);
        QSignalSpy disconnected(link.client.get(), &WebSocketClient::disconnected);
        // No event loop has run since the client was created, so the handshake cannot have
        // finished yet.
        link.client->sendRequest(QStringLiteral("validatePassword"), {});
        QVERIFY(m_log->contains(QStringLiteral("request validatePassword not sent")));

        QVERIFY(completed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(link.peer->latest(), 10000);
        link.peer->latest()->close();
        QVERIFY(disconnected.wait(10000));
        link.client->sendRequest(QStringLiteral("requirePassword"), {});
        QVERIFY(m_log->contains(QStringLiteral("request requirePassword not sent")));
        QTest::qWait(100);
        // The wait leaves time for a stray frame to arrive. An empty list shows that neither
        // request was sent late or kept for the open connection.
        QCOMPARE(link.peer->texts(), QStringList());
    }

    // "info" is what the caller passes in; "callerMeta" is the part of its meta that must survive
    // in the frame. The two differ in the last row, where the junk text leaves nothing to keep.
    void sendRequestCompletesMeta_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QVariantMap>("callerMeta");

        const QVariantMap payload {{QStringLiteral("signalMessage"), QVariantMap {{QStringLiteral("sdp"), QStringLiteral("v=0")}}},
                                   {QStringLiteral("count"), 5}};
        // Works on a copy, so the rows do not see each other's meta and the payload stays as it is
        // for the row without one.
        auto with = [&](const QVariant &meta) {
            QVariantMap info = payload;
            info.insert(MessageEnvelope::metaKey, meta);
            return info;
        };

        QTest::newRow("no caller meta") << payload << QVariantMap();
        QTest::newRow("caller password is added")
            << with(QVariantMap {{QStringLiteral("password"), secret}})
            << QVariantMap {{QStringLiteral("password"), secret}};
        QTest::newRow("caller identifier wins")
            << with(QVariantMap {{QStringLiteral("identifier"), QStringLiteral("original-oc")}})
            << QVariantMap {{QStringLiteral("identifier"), QStringLiteral("original-oc")}};
        QTest::newRow("caller meta that is not a map is replaced") << with(QStringLiteral("junk")) << QVariantMap();
    }

    void sendRequestCompletesMeta()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QVariantMap, callerMeta);

        Link link;
        QVERIFY(openLink(link));
        // The third argument names a receiver. It must leave no trace in the frame, which is
        // checked below.
        link.client->sendRequest(QStringLiteral("validatePassword"), info, QStringLiteral("ignored-peer"));
        QTRY_COMPARE_WITH_TIMEOUT(link.peer->texts().size(), 1, 10000);

        QVariantMap expectedMeta {{QStringLiteral("request"), QStringLiteral("validatePassword")},
                                  {QStringLiteral("identifier"), ownIdentifier},
                                  {QStringLiteral("displayName"), TLCommon::displayName()}};
        // Caller entries are laid over the defaults. In the row "caller identifier wins",
        // "laptop-1-oc" is replaced by "original-oc" and three entries remain; the password row
        // ends up with four.
        for (auto it = callerMeta.constBegin(); it != callerMeta.constEnd(); ++it)
            expectedMeta.insert(it.key(), it.value());

        const QString text = link.peer->texts().constFirst();
        // The frame must be compact JSON. The check looks at the whole text, so a space inside a
        // value, such as the display name, would fail it too.
        QVERIFY2(!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\n')), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("ignored-peer")));
        QVariantMap received = parsed(text);
        // take() also removes the meta from the received map, so what is left can be compared with
        // the caller's payload alone.
        QCOMPARE(received.take(MessageEnvelope::metaKey).toMap(), expectedMeta);
        info.remove(MessageEnvelope::metaKey);
        QCOMPARE(received.value(QStringLiteral("signalMessage")), info.value(QStringLiteral("signalMessage")));
        // Compared through toInt(), so the numeric type the value has after its trip through JSON
        // does not matter.
        QCOMPARE(received.value(QStringLiteral("count")).toInt(), 5);
        // Both key lists come sorted from their maps. Equal lists mean that no payload entry was
        // lost and none was added at the top level.
        QCOMPARE(received.keys(), info.keys());

        QVERIFY(m_log->contains(QStringLiteral("Send request validatePassword")));
        QVERIFY(!m_log->contains(secret));
    }

    void receivedMessagesAreDeliveredWithoutAdoptingIdentity_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("frame");

        const QString fromHub = QStringLiteral(R"({"!meta":{"identifier":"hub-1","request":"validPassword",)"
                                               R"("password":"%1"},"count":5})").arg(secret);
        // The empty identifier is the telling case: a client that took over identities from
        // messages would become "hub-1" here.
        QTest::newRow("meta, own identifier empty") << QString() << fromHub;
        QTest::newRow("meta, own identifier set") << ownIdentifier << fromHub;
        QTest::newRow("no meta") << QString() << QStringLiteral(R"({"reason":"bye"})");
    }

    void receivedMessagesAreDeliveredWithoutAdoptingIdentity()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, frame);

        Link link;
        QVERIFY(openLink(link, identifier));
        QSignalSpy messages(link.client.get(), &WebSocketClient::handleMessage);
        // Created after openLink() has set the identifier, so that change is not counted.
        QSignalSpy identifierChanged(link.client.get(), &WebSocketClient::identifierChanged);

        // Twice: a first message must not change what the second one meets.
        link.peer->latest()->sendTextMessage(frame);
        link.peer->latest()->sendTextMessage(frame);
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, 10000);

        // The delivered map still holds the password in full; keeping it out of the log must not
        // alter the message.
        QCOMPARE(messages.at(0).at(0).toMap(), parsed(frame));
        QCOMPARE(messages.at(1).at(0).toMap(), parsed(frame));
        QCOMPARE(identifierChanged.count(), 0);
        QCOMPARE(link.client->identifier(), identifier);
        QVERIFY(m_log->contains(QStringLiteral("Got message")));
        QVERIFY(!m_log->contains(secret));
    }

    // "warned" tells whether the drop must leave a warning. The binary row carries a valid object
    // and is still ignored, without that warning, so the kind of frame decides before its content.
    // The array row holds an object as well, but the top level itself has to be one.
    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("warned");

        QTest::newRow("binary frame holding an object") << true << QByteArray(R"({"count":1})") << false;
        QTest::newRow("not JSON") << false << QByteArray("hello {") << true;
        QTest::newRow("broken JSON with a secret")
            << false << QStringLiteral(R"({"!meta":{"password":"%1",)").arg(secret).toUtf8() << true;
        QTest::newRow("array") << false << QByteArray(R"([{"count":1}])") << true;
        QTest::newRow("bare number") << false << QByteArray("42") << true;
        QTest::newRow("empty text") << false << QByteArray() << true;
    }

    void malformedFramesAreDropped()
    {
        QFETCH(bool, binary);
        QFETCH(QByteArray, payload);
        QFETCH(bool, warned);

        Link link;
        QVERIFY(openLink(link));
        QSignalSpy messages(link.client.get(), &WebSocketClient::handleMessage);
        QSignalSpy disconnected(link.client.get(), &WebSocketClient::disconnected);

        if (binary)
            link.peer->latest()->sendBinaryMessage(payload);
        else
            link.peer->latest()->sendTextMessage(QString::fromUtf8(payload));
        // Frames arrive in order: once the sentinel is through, the frame before it was handled.
        link.peer->latest()->sendTextMessage(QStringLiteral(R"({"sentinel":true})"));
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);

        // Had the bad frame been delivered, it would have come first and stood here in place of
        // the sentinel.
        QCOMPARE(messages.at(0).at(0).toMap(), QVariantMap({{QStringLiteral("sentinel"), true}}));
        // A malformed frame costs the sender that frame and not the connection.
        QCOMPARE(disconnected.count(), 0);
        const QString dropped = TLCommon::objectDescription(link.client.get())
                                + QStringLiteral(": dropped a frame that is not a JSON object");
        // Comparing with the flag checks both directions: the warning must be there when expected
        // and missing otherwise.
        QCOMPARE(m_log->contains(QStringLiteral("warning: ") + dropped), warned);
        QCOMPARE(m_log->contains(QStringLiteral("Got binary message (ignored)")), binary);
        QVERIFY(!m_log->contains(secret));
    }

    void oversizedMessagesAreRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("delivered");

        // Both rows keep 1024 bytes away from the limit, so the result at exactly maxIncomingSize
        // is not pinned down here.
        QTest::newRow("just under the limit") << int(WebSocketClient::maxIncomingSize) - 1024 << true;
        QTest::newRow("above the limit") << int(WebSocketClient::maxIncomingSize) + 1024 << false;
    }

    void oversizedMessagesAreRefused()
    {
        QFETCH(int, size);
        QFETCH(bool, delivered);

        Link link;
        QVERIFY(openLink(link));
        QSignalSpy messages(link.client.get(), &WebSocketClient::handleMessage);
        QSignalSpy disconnected(link.client.get(), &WebSocketClient::disconnected);

        const QString head = QStringLiteral(R"({"blob":")");
        // The head has 9 characters and the closing quote and brace 2, so a size of 2048 takes
        // 2037 filler characters. All of them are ASCII, which makes characters and UTF-8 bytes
        // equal in number.
        const QString frame = head + QString(size - head.size() - 2, QLatin1Char('a')) + QStringLiteral(R"("})");
        QCOMPARE(frame.toUtf8().size(), size);
        link.peer->latest()->sendTextMessage(frame);

        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
            QCOMPARE(messages.at(0).at(0).toMap().value(QStringLiteral("blob")).toString().size(), size - head.size() - 2);
            QCOMPARE(disconnected.count(), 0);
        } else {
            // Unlike a malformed frame, an oversized one ends the connection, and no part of it is
            // delivered.
            QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
            QCOMPARE(messages.count(), 0);
            QVERIFY(m_log->contains(QStringLiteral("warning: ") + TLCommon::objectDescription(link.client.get())
                                    + QStringLiteral(": dropped an incoming message above")));
        }
    }

    // Covers an open connection that is lost and one that never came about. Both must end in a
    // single disconnected signal.
    void lossOfTheSocketIsReportedOnce_data()
    {
        QTest::addColumn<bool>("peerListens");

        QTest::newRow("peer closes") << true;
        QTest::newRow("nothing listens") << false;
    }

    void lossOfTheSocketIsReportedOnce()
    {
        QFETCH(bool, peerListens);

        std::unique_ptr<WebSocketClient> client;
        WebSocketPeer peer;
        QVERIFY(peer.listen(TransportTest::addressA()));
        if (!peerListens) {
            // A port that was ours a moment ago and now refuses.
            const quint16 port = peer.port();
            peer.stopListening();
            client = std::make_unique<WebSocketClient>(TransportTest::addressA(), port);
        } else {
            client = std::make_unique<WebSocketClient>(TransportTest::addressA(), peer.port());
            // The temporary spy lives until the end of the statement, long enough for its wait,
            // and is in place before the event loop runs.
            QVERIFY(QSignalSpy(client.get(), &WebSocketClient::connectionCompleted).wait(10000));
            QTRY_VERIFY_WITH_TIMEOUT(peer.latest(), 10000);
        }
        QSignalSpy disconnected(client.get(), &WebSocketClient::disconnected);
        // In the first row this spy starts after the completed connection, so a count of 0 rules
        // out a reconnect. In the second row it shows that the refused attempt was not reported as
        // completed.
        QSignalSpy completed(client.get(), &WebSocketClient::connectionCompleted);

        if (peerListens)
            peer.closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
        // The wait above ends at the first signal; this pause gives a second one time to appear
        // before the count is checked again.
        QTest::qWait(200);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(completed.count(), 0);
        // The line is expected in both rows, even where no connection was ever open.
        QVERIFY(m_log->contains(TLCommon::objectDescription(client.get()) + QStringLiteral(": Disconnected")));
    }
};

ORBICASTER_TEST_MAIN(TestWebSocketClient, QCoreApplication)

#include "tst_websocketclient.moc"
