/*
 * Takes a WebSocketSignalingMessenger through connecting, exchanging messages, losing its hub,
 * retrying and stopping. Signal spies record the statuses and messages on its side, while the peer
 * in m_hub keeps the texts and counts the sockets accepted and closed on the other. A new hub does
 * not listen until the test calls hubListens, which is how a test decides when the messenger can
 * get through. The two ends learn of a connection at different moments, so they are waited for
 * separately.
 */
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TLCommon.h"
#include "WebSocketSignalingMessenger.h"

#include "CapturedLog.h"
#include "SignalingStatus.h"
#include "TestEnvironment.h"
#include "WebSocketPeer.h"

#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

#include <memory>

// The messenger always dials port 9001, so this test plays the hub on the first test address.
// Only inside the test network is that port ours, and only this test binds it on that address.

namespace {

using SignalingStatus::Status;
using SignalingStatus::statuses;

// Distinctive enough that finding it in the log can only mean that the password was written there.
const QString secret = QStringLiteral("4711-never-logged");
// Long enough for at least one retry to have happened.
const int pastOneRetry = WebSocketSignalingMessenger::retryInterval + 800;
// Upper limit in milliseconds for the waits. They end as soon as their condition holds, so a
// generous value costs time only when a test fails.
const int patience = 15000;

QVariantMap parsed(const QString &text)
{
    QVariantMap envelope;
    MessageEnvelope::parse(text.toUtf8(), &envelope);
    return envelope;
}

// Puts nothing but the request name into the meta; the messenger adds identifier and displayName
// itself when it sends.
QVariantMap request(const QString &name, const QVariantMap &payload = {})
{
    QVariantMap message = payload;
    message.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), name}});
    return message;
}

}

class TestWebSocketSignalingMessenger : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<WebSocketPeer> m_hub;

    // Can be called again after stopListening to bring the hub back on the same address and port,
    // which is what the messenger's retries need in order to find it.
    bool hubListens() { return m_hub->listen(TransportTest::addressA(), WebSocketSignalingMessenger::hubPort); }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips all the tests of this class.
        if (!TransportTest::inTestNetwork())
            QSKIP("needs the test network namespace (scripts/test.sh): port 9001 is only ours there");
        m_log = CapturedLog::attach();
    }

    void init()
    {
        m_hub = std::make_unique<WebSocketPeer>();
        m_log->clear();
    }

    // The messengers belong to the test functions and are gone by now, so none of them loses its
    // hub here and begins to retry.
    void cleanup() { m_hub.reset(); }

    void startConnectsAndCarriesEnvelopes()
    {
        QVERIFY(hubListens());
        WebSocketSignalingMessenger messenger(TransportTest::addressA());
        QCOMPARE(messenger.connectionInfo(), TransportTest::addressA());
        QCOMPARE(messenger.connectionStatus(), ConnectionStatusType::Closed);
        // Attached before start, because Connecting is signalled during that call.
        QSignalSpy status(&messenger, &SignalingMessenger::connectionStatusChanged);
        QSignalSpy received(&messenger, &SignalingMessenger::handleMessage);

        messenger.start();
        // Checked without waiting: start itself must report Connecting before it returns.
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting}));
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, patience);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));
        // The messenger can be connected slightly before the hub has taken over the socket, and
        // latest is needed further down to send from the hub's side.
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->latest(), patience);

        // Without the transport's debug switch the log names the request only; with it, the whole
        // message, its secrets masked.
        messenger.sendMessage(request(QStringLiteral("heartbeat")));
        QVariantMap message {{QStringLiteral("data"), QVariantMap {{QStringLiteral("count"), 3}}}};
        message.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), QStringLiteral("validatePassword")},
                                                              {QStringLiteral("password"), secret}});
        // The switch is on for this one call only, so the heartbeat before it shows the short log
        // line and this message the long one.
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("debugWebSocket"), true);
        messenger.sendMessage(message);
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("debugWebSocket"), false);
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->texts().size(), 2, patience);
        QVERIFY(m_log->contains(QStringLiteral("WebSocketSignalingMessenger: Sending request heartbeat")));
        QVERIFY(!m_log->contains(QStringLiteral("Sending request heartbeat with msg")));
        const QVariantMap sent = parsed(m_hub->texts().constLast());
        // The password must reach the hub unchanged; the masking applies to the log and not to
        // what is sent.
        QCOMPARE(sent.value(MessageEnvelope::metaKey).toMap(),
                 QVariantMap({{QStringLiteral("request"), QStringLiteral("validatePassword")},
                              {QStringLiteral("identifier"), TLCommon::clientIdentifier()},
                              {QStringLiteral("displayName"), TLCommon::displayName()},
                              {QStringLiteral("password"), secret}}));
        QCOMPARE(sent.value(QStringLiteral("data")).toMap().value(QStringLiteral("count")).toInt(), 3);
        QVERIFY(m_log->contains(QStringLiteral("WebSocketSignalingMessenger: Sending request validatePassword with msg")));
        QVERIFY(!m_log->contains(secret));

        m_hub->latest()->sendTextMessage(QStringLiteral(R"({"!meta":{"request":"requirePassword"}})"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, patience);
        QCOMPARE(NetworkConnection::metaRequest(received.at(0).at(0).toMap()), QStringLiteral("requirePassword"));

        // Nothing to recover on this route: the one socket stays as it is.
        messenger.forceRecovery();
        // There is no event to wait for when nothing should happen, so some time is allowed to
        // pass before the counts are compared.
        QTest::qWait(300);
        QCOMPARE(status.count(), 2);
        QCOMPARE(m_hub->accepted(), 1);
        QCOMPARE(m_hub->closed(), 0);
        QCOMPARE(received.count(), 1);
    }

    void lostSocketGoesBackToConnectingAndRetries()
    {
        QVERIFY(hubListens());
        WebSocketSignalingMessenger messenger(TransportTest::addressA());
        QSignalSpy status(&messenger, &SignalingMessenger::connectionStatusChanged);
        messenger.start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, patience);
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->latest(), patience);

        // The hub goes away entirely: retries meet a closed port until it listens again.
        m_hub->stopListening();
        m_hub->closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connecting, patience);
        QTest::qWait(pastOneRetry);
        QCOMPARE(messenger.connectionStatus(), ConnectionStatusType::Connecting);

        QVERIFY(hubListens());
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, patience);
        // The failed retries in between add no entries: one Connecting covers the whole outage,
        // however many attempts it takes.
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected,
                                                  ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));
        // One socket from before the outage and one after it; attempts that met the closed port do
        // not count.
        QCOMPARE(m_hub->accepted(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(m_hub->latest(), patience);
        messenger.sendMessage(request(QStringLiteral("heartbeat")));
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->texts().size(), 1, patience);
        QCOMPARE(NetworkConnection::metaRequest(parsed(m_hub->texts().constFirst())), QStringLiteral("heartbeat"));
    }

    // Starting before the hub exists is no error: the status stays at a single Connecting, and the
    // messenger gets through by itself once the port opens.
    void unreachableHubKeepsConnectingUntilItListens()
    {
        WebSocketSignalingMessenger messenger(TransportTest::addressA());
        QSignalSpy status(&messenger, &SignalingMessenger::connectionStatusChanged);

        messenger.start();
        QTest::qWait(pastOneRetry);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting}));

        QVERIFY(hubListens());
        QTRY_COMPARE_WITH_TIMEOUT(messenger.connectionStatus(), ConnectionStatusType::Connected, patience);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Connecting, ConnectionStatusType::Connected}));
    }

    void stopClosesOnceAndEndsRetrying()
    {
        QVERIFY(hubListens());
        // Held by pointer so that the end of the test can destroy it while it is connected.
        auto messenger = std::make_unique<WebSocketSignalingMessenger>(TransportTest::addressA());
        QSignalSpy status(messenger.get(), &SignalingMessenger::connectionStatusChanged);
        messenger->start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger->connectionStatus(), ConnectionStatusType::Connected, patience);
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->accepted(), 1, patience);

        status.clear();
        messenger->stop();
        // The second call must neither signal Closed again nor fail.
        messenger->stop();
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Closed}));
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->closed(), 1, patience);
        // Sent while stopped, so it must be dropped and not saved for the next connection. The
        // check near the end that the hub has no texts confirms this after a further connection
        // was made.
        messenger->sendMessage(request(QStringLiteral("heartbeat")));

        // Stopped while waiting to retry: the retry must not happen.
        messenger->start();
        QTRY_COMPARE_WITH_TIMEOUT(messenger->connectionStatus(), ConnectionStatusType::Connected, patience);
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->accepted(), 2, patience);
        m_hub->stopListening();
        m_hub->closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(messenger->connectionStatus(), ConnectionStatusType::Connecting, patience);
        status.clear();
        messenger->stop();
        // The hub listens again on purpose: a retry that survived stop would now succeed and raise
        // the accepted count to 3.
        QVERIFY(hubListens());
        QTest::qWait(pastOneRetry);
        QCOMPARE(statuses(status), QList<Status>({ConnectionStatusType::Closed}));
        QCOMPARE(m_hub->accepted(), 2);
        QVERIFY(m_hub->texts().isEmpty());

        // Released with the messenger, the socket closes.
        messenger->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->accepted(), 3, patience);
        // Taken after the third socket was accepted, so the comparison below looks only for the
        // one close caused by destroying the messenger without calling stop.
        const int closedBefore = m_hub->closed();
        messenger.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->closed(), closedBefore + 1, patience);
    }
};

ORBICASTER_TEST_MAIN(TestWebSocketSignalingMessenger, QCoreApplication)

#include "tst_websocketsignalingmessenger.moc"
