// Whole sessions of the client against a scripted hub, over the real transports of the test
// network: the WebSocket route to a hub address on port 9001 and the relay route through the test
// broker, with real peer connections and data channels between the laptop and the hub.

#include "BrokerTest.h"
#include "CaptureManager.h"
#include "CapturedLog.h"
#include "CastingComponent.h"
#include "ConnectionPicker.h"
#include "ConnectionSettings.h"
#include "DataChannelBridge.h"
#include "FileManager.h"
#include "Heartbeat.h"
#include "NetworkConnection.h"
#include "NetworkMonitor.h"
#include "OpenAppEventFilter.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "Permissions.h"
#include "RabbitSignalingMessenger.h"
#include "RecentConnectionsController.h"
#include "SendNoteActions.h"
#include "SupportedFeatures.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "TestHub.h"
#include "TryingAgain.h"
#include "UserReactions.h"
#include "WebSocketSignalingMessenger.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-802413");

QString hubAddress()
{
    const QByteArray value = qgetenv("ORBICASTER_TEST_ADDRESS_A");
    return QString::fromLatin1(value);
}

QVariantMap fromSomeoneElse(const QString &identifier, const QVariantMap &payload = {})
{
    QVariantMap msg = payload;
    QVariantMap meta = msg.value(MessageEnvelope::metaKey).toMap();
    meta.insert(QStringLiteral("identifier"), identifier);
    msg.insert(MessageEnvelope::metaKey, meta);
    return msg;
}

}

class TestClientSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;
    std::unique_ptr<TestHub> m_hub;

    const QString client = TLCommon::clientIdentifier();

    TestHub &localHub()
    {
        m_hub = std::make_unique<TestHub>(QStringLiteral("localhubkey"), true, false);
        if (!QTest::qWaitFor([this] { return m_hub->listening(); }, 10000))
            qFatal("the test hub cannot listen on port 9001");
        return *m_hub;
    }

    bool connected() const { return m_manager->connectionStatus() == ConnectionStatusType::Connected; }

    // A session with the local hub whose peer connection is up, and the screen to cast in it;
    // null when either is missing.
    QSharedPointer<CaptureInfo> sessionReadyToCast()
    {
        localHub();
        m_manager->connectUsingInfo(hubAddress());
        if (!QTest::qWaitFor([this] { return connected() && m_manager->peerConnection()->iceConnected(); }, sessionPatience))
            return nullptr;
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        return screens.isEmpty() ? nullptr : screens.first();
    }

    // Hub messages travel in order on one route: once the marker's identifier shows in the
    // session id, everything sent before it has been handled.
    bool flushed(TestHub &hub)
    {
        const QString marker = QStringLiteral("marker-") + QString::number(++m_markers);
        hub.sendRequest(QStringLiteral("marker"), fromSomeoneElse(marker), client);
        return QTest::qWaitFor([this, marker] { return m_manager->peerConnection()->sessionId() == marker; }, 20000);
    }
    int m_markers = 0;

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available())
            QSKIP("needs the test network namespace and broker (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        m_manager = OrbicasterClientManager::instance();
        // As at the program's start: the launch-link filter exists from the beginning, and its
        // picker keeps the broker connection up between sessions.
        OpenAppEventFilter::instance();
    }

    void cleanup()
    {
        if (m_manager) {
            m_manager->disconnectConnection();
            m_manager->passwordValidation()->setPassword(QString());
        }
        m_hub.reset();
        BrokerTest::settle();
    }

    void routeFollowsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("info");
        QTest::newRow("dotted address") << hubAddress() << true << hubAddress();
        QTest::newRow("six-letter code") << addressCode(hubAddress()).toUpper() << true << hubAddress();
        QTest::newRow("hub key with a dash") << "ABCD-EFGH" << false << "abcdefgh";
        // Six characters, but not of the key alphabet: a key for the relay, not an address.
        QTest::newRow("six characters, no code") << "Room-42" << false << "room42";
    }

    void routeFollowsWhatWasTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, local);
        QFETCH(QString, info);
        m_manager->connectUsingInfo(typed);
        SignalingMessenger *messenger = m_manager->signalingMessenger();
        QVERIFY(messenger);
        QCOMPARE(bool(qobject_cast<WebSocketSignalingMessenger *>(messenger)), local);
        QCOMPARE(bool(qobject_cast<RabbitSignalingMessenger *>(messenger)), !local);
        QCOMPARE(messenger->connectionInfo(), info);
    }

    // A second route while a session is up (a launch link opened mid-session) ends the first
    // session before the new one starts, so the old messenger cannot feed the new session.
    void newRouteEndsTheOldSession()
    {
        m_manager->connectUsingInfo(QStringLiteral("ABCD-EFGH"));
        QPointer<SignalingMessenger> first = m_manager->signalingMessenger();
        QSignalSpy didDisconnect(m_manager, &OrbicasterClientManager::didDisconnect);
        m_manager->connectUsingInfo(hubAddress());
        QCOMPARE(didDisconnect.count(), 1);
        QVERIFY(m_manager->signalingMessenger() != first);
        QTRY_VERIFY(!first);
    }

    // The whole road on the local route: refused passwords, admission, peer connection, features,
    // heartbeats, and the user's leave.
    void sessionOverLocalRoute()
    {
        TestHub &hub = localHub();
        hub.password = hubPassword;
        OCC::PasswordValidation *password = m_manager->passwordValidation();
        QSignalSpy required(password, &OCC::PasswordValidation::passwordRequired);
        QSignalSpy admitted(m_manager->connectionSettings(), &OCC::ConnectionSettings::recievedConnectionSettings);
        QSignalSpy status(m_manager, &OrbicasterClientManager::connectionStatusChanged);

        m_manager->connectUsingInfo(hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(required.count(), 1, sessionPatience);
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connecting);

        // A wrong password is refused like none.
        password->setPassword(QStringLiteral("111111"));
        password->validate();
        QTRY_COMPARE_WITH_TIMEOUT(required.count(), 2, sessionPatience);
        QCOMPARE(admitted.count(), 0);

        password->setPassword(hubPassword);
        password->validate();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(admitted.count(), 1);
        QCOMPARE(m_manager->connectionSettings()->key(), hub.hubKey);
        QCOMPARE(m_manager->connectionSettings()->zkdeckVersion(), QStringLiteral("7.33.00"));
        QCOMPARE(m_manager->supportedFeatures()->productName(), QStringLiteral("TestHub"));
        QCOMPARE(m_manager->hubIdentifier(), hub.hubIdentifier);
        QCOMPARE(status.last().at(0).value<ConnectionStatusType::Value>(), ConnectionStatusType::Connected);

        // Every signalling request carried the password; the features went over the data channel.
        for (const QVariantMap &msg : qAsConst(hub.received))
            QVERIFY(msg.value(MessageEnvelope::metaKey).toMap().contains(QStringLiteral("password")));
        QCOMPARE(MessageEnvelope::metaValue(hub.received.last(), QStringLiteral("password")), hubPassword);
        // A busy machine may miss the 2-second reply time once and ask again.
        QVERIFY(hub.countPeer(QStringLiteral("needSupportedFeatures")) >= 1);
        QCOMPARE(hub.countSignaling(QStringLiteral("dataChannelBridge")), 0);

        // The hub supports the heartbeat: pings go out and are answered (a busy machine may answer
        // one late).
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("heartbeatPing")) >= 2 && m_manager->heartbeat()->timeoutCount() == 0,
                                 sessionPatience);

        // Dropped files are announced one by one, each placed a little further on.
        QTemporaryDir folder;
        QStringList paths;
        for (const QString &name : {QStringLiteral("a.pdf"), QStringLiteral("b.txt")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("content of " + name.toUtf8());
            paths.append(file.fileName());
        }
        m_manager->peerConnection()->sendFileURLs({QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1))}, 0.2, 0.3);
        QTRY_COMPARE_WITH_TIMEOUT(hub.countPeer(QStringLiteral("placeFile")), 2, sessionPatience);
        QList<QVariantMap> placed;
        for (const QVariantMap &msg : qAsConst(hub.peerReceived)) {
            if (msg.value(QStringLiteral("request")).toString() == QLatin1String("placeFile"))
                placed.append(msg.value(QStringLiteral("data")).toMap());
        }
        QCOMPARE(placed.at(0).value(QStringLiteral("label")).toString(), QStringLiteral("/a.pdf"));
        QCOMPARE(placed.at(1).value(QStringLiteral("label")).toString(), QStringLiteral("/b.txt"));
        QCOMPARE(placed.at(0).value(QStringLiteral("locationX")).toDouble(), 0.2);
        QVERIFY(qFuzzyCompare(placed.at(1).value(QStringLiteral("locationX")).toDouble(), 0.21));
        QVERIFY(qFuzzyCompare(placed.at(1).value(QStringLiteral("locationY")).toDouble(), 0.31));
        QVERIFY(!QUuid(placed.at(0).value(QStringLiteral("uuid")).toString()).isNull());
        QVERIFY(!placed.at(0).value(QStringLiteral("uuid")).toString().startsWith(QLatin1Char('{')));

        // The password reached no log line.
        QVERIFY(m_log->lines().filter(hubPassword).isEmpty());

        // The user leaves: messenger gone, every step told.
        QSignalSpy messengerChanged(m_manager, &OrbicasterClientManager::signalingMessengerChanged);
        QSignalSpy didDisconnect(m_manager, &OrbicasterClientManager::didDisconnect);
        m_manager->disconnectConnection();
        QCOMPARE(messengerChanged.count(), 1);
        QCOMPARE(messengerChanged.at(0).at(0).value<SignalingMessenger *>(), nullptr);
        QCOMPARE(didDisconnect.count(), 1);
        QVERIFY(!m_manager->signalingMessenger());
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed);
        QCOMPARE(password->connectionStatus(), ConnectionStatusType::Closed);
        QCOMPARE(m_manager->peerConnection()->connectionStatus(), ConnectionStatusType::Closed);
        QVERIFY(!m_manager->peerConnection()->peerConnection());
        QCOMPARE(m_manager->supportedFeatures()->connectionStatus(), ConnectionStatusType::Closed);
        QVERIFY(!m_manager->heartbeat()->isPinging());
        QCOMPARE(m_manager->connectionSettings()->key(), QString());

        // Leaving again tells the components again but has no messenger to drop.
        m_manager->disconnectConnection();
        QCOMPARE(didDisconnect.count(), 2);
        QCOMPARE(messengerChanged.count(), 1);
    }

    // The relay route through the test broker, ended by the hub with a reason.
    void sessionOverBrokerRoute()
    {
        const QString key = QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(7);
        m_hub = std::make_unique<TestHub>(key, false, true);
        TestHub &hub = *m_hub;
        QTRY_VERIFY_WITH_TIMEOUT(hub.brokerReady(), brokerPatience);
        hub.password = hubPassword;
        m_manager->passwordValidation()->setPassword(hubPassword);

        m_manager->connectUsingInfo(key.left(4).toUpper() + QLatin1Char('-') + key.mid(4).toUpper());
        QVERIFY(qobject_cast<RabbitSignalingMessenger *>(m_manager->signalingMessenger()));
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(m_manager->connectionSettings()->key(), key);
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("heartbeatPing")) >= 1, sessionPatience);

        QSignalSpy ended(m_manager, &OrbicasterClientManager::sessionEnded);
        QSignalSpy didDisconnect(m_manager, &OrbicasterClientManager::didDisconnect);
        hub.sendRequest(QStringLiteral("sessionEnded"), {{QStringLiteral("reason"), QStringLiteral("The room is closing.")}}, client);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, sessionPatience);
        QCOMPARE(didDisconnect.count(), 1);
        QCOMPARE(m_manager->reasonSessionEnded(), QStringLiteral("The room is closing."));
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed);
        QVERIFY(!m_manager->signalingMessenger());
        QVERIFY(m_log->lines().filter(hubPassword).isEmpty());
    }

    // A launch link from an invitation: the link's picker finds the hub on the relay, the link's
    // password admits the client, and the hub joins the recent connections under its key.
    void sessionFromLaunchLink()
    {
        // Letters only, as hub keys are: a group of four digits in a link reads as a password.
        QString key = QStringLiteral("t");
        for (int i = 0; i < 7; ++i)
            key.append(QLatin1Char("abcdefghjklmnpqrstuvwxyz"[QRandomGenerator::global()->bounded(24)]));
        m_hub = std::make_unique<TestHub>(key, false, true);
        TestHub &hub = *m_hub;
        QTRY_VERIFY_WITH_TIMEOUT(hub.brokerReady(), brokerPatience);
        hub.password = QStringLiteral("4711");
        QFile::remove(RecentConnectionsController::historyFilePath());
        RecentConnectionsController recent;

        QTRY_VERIFY_WITH_TIMEOUT(RabbitManager::sharedManager(RabbitConnectionType::orbicaster)->state()
                                     == RabbitManager::connected,
                                 brokerPatience);
        const QString link = QStringLiteral("q7norbicaster://%1-%2/4711/join").arg(key.left(4).toUpper(), key.mid(4).toUpper());
        // The link's picker gives up when the hub could not answer in its time, as on a loaded
        // machine; the person opens the link again.
        const TryingAgain::Outcome tried = TryingAgain::connectWithThePicker(
            OpenAppEventFilter::instance()->picker(), [&] { OpenAppEventFilter::instance()->handleUrl(link); },
            [this] { return connected(); }, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tried.succeeded);
        QVERIFY(qobject_cast<RabbitSignalingMessenger *>(m_manager->signalingMessenger()));
        QCOMPARE(m_manager->signalingMessenger()->connectionInfo(), key);
        QCOMPARE(MessageEnvelope::metaValue(hub.received.last(), QStringLiteral("password")), QStringLiteral("4711"));
        QCOMPARE(recent.connectionHistory().size(), 1);
        QCOMPARE(recent.connectionHistory().first().toMap().value(QStringLiteral("key")).toString(), key);
        // A whole number of its own: the session descriptions in the log are full of long numbers.
        QVERIFY(m_log->lines().filter(QRegularExpression(QStringLiteral("(^|\\D)4711(\\D|$)"))).isEmpty());
    }

    // The hub never answers the offer: after the peer-connection limit the chain starts again from
    // the password step, each attempt in a row with twice the time of the one before, up to the
    // most; the session comes up once the hub answers, and the next attempt has the first limit
    // again. Timers fire late on a loaded machine, never early: the spacing of the attempts is
    // checked from below.
    void unansweredOfferRestartsFromPassword()
    {
        TestHub &hub = localHub();
        hub.answerOffers = false;
        OCC::PeerConnection *peer = m_manager->peerConnection();
        QCOMPARE(peer->initialConnectionLimitMs(), int(OCC::PeerConnection::initialConnectionTimeoutMs));
        QSignalSpy peerStatus(peer, &OCC::PeerConnection::connectionStatusChanged);
        QElapsedTimer clock;
        QList<qint64> ranOut;
        QList<int> nextLimits;
        const int limitsSeen = 3;
        QObject context;
        connect(peer, &OCC::PeerConnection::initialConnectionTimeout, &context, [&] {
            ranOut.append(clock.elapsed());
            nextLimits.append(peer->initialConnectionLimitMs());
            // The attempt that starts now is answered.
            if (ranOut.size() == limitsSeen)
                hub.answerOffers = true;
        });

        clock.start();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(hub.countSignaling(QStringLiteral("webRTCMessage")) >= 1, sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(ranOut.size() >= limitsSeen, 2 * sessionPatience);
        QCOMPARE(ranOut.size(), limitsSeen);
        QCOMPARE(nextLimits, (QList<int> {8000, 12000, int(OCC::PeerConnection::initialConnectionTimeoutMostMs)}));
        // Within the clocks' granularity.
        const int slackMs = 5;
        QVERIFY2(ranOut.at(0) >= OCC::PeerConnection::initialConnectionTimeoutMs - slackMs,
                 qPrintable(QString::number(ranOut.at(0))));
        for (int i = 1; i < ranOut.size(); ++i)
            QVERIFY2(ranOut.at(i) - ranOut.at(i - 1) >= nextLimits.at(i - 1) - slackMs,
                     qPrintable(QStringLiteral("attempt %1 ran out %2 ms after the one before, its limit was %3 ms")
                                    .arg(i + 1)
                                    .arg(ranOut.at(i) - ranOut.at(i - 1))
                                    .arg(nextLimits.at(i - 1))));
        // Each attempt after a password of its own.
        QTRY_VERIFY_WITH_TIMEOUT(hub.countSignaling(QStringLiteral("validatePassword")) >= limitsSeen + 1, sessionPatience);
        for (const QList<QVariant> &change : qAsConst(peerStatus))
            QVERIFY(change.at(0).value<ConnectionStatusType::Value>() != ConnectionStatusType::Connected);

        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(ranOut.size(), limitsSeen);
        QCOMPARE(peer->attemptsTimedOut(), 0);
        QCOMPARE(peer->initialConnectionLimitMs(), int(OCC::PeerConnection::initialConnectionTimeoutMs));
    }

    // Pongs stop with the peer connection up: an ICE restart renegotiates, and the session lives
    // on; the first pong clears the count.
    void heartbeatLossRestartsIce()
    {
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        const int offersBefore = hub.offerUfrags().size();
        const QString ufrag = hub.offerUfrags().last();

        hub.answerPings = false;
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->heartbeat()->timeoutCount() >= 1, sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(hub.offerUfrags().size() > offersBefore, sessionPatience);
        QVERIFY(hub.offerUfrags().last() != ufrag);

        hub.answerPings = true;
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->heartbeat()->timeoutCount(), 0, sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QVERIFY(m_manager->signalingMessenger());
    }

    // The session starts again from the password step while the heartbeat goes on. The hub's
    // answers to the new connections carry an ICE password that its side does not take: each
    // connection is negotiated, and its ICE checks paths that never answer until the connection's
    // own limit starts it over. Pings that go unanswered meanwhile say nothing of a path it never
    // had: no ICE restart, which would only be one more exchange on it. Once the hub's answers are
    // right, the session comes up.
    void heartbeatLostWhileIceChecksMakesNoIceRestart()
    {
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("heartbeatPing")) >= 1, sessionPatience);
        OCC::PeerConnection *peer = m_manager->peerConnection();
        QSignalSpy timedOut(peer, &OCC::PeerConnection::initialConnectionTimeout);
        QSignalSpy pingsLost(m_manager->heartbeat(), &OCC::Heartbeat::pingDidTimeout);
        int negotiatedWhilePingLost = 0;
        QObject watching;
        connect(m_manager->heartbeat(), &OCC::Heartbeat::pingDidTimeout, &watching, [&] {
            if (peer->connectionStatus() == ConnectionStatusType::Connected && !peer->iceConnected())
                ++negotiatedWhilePingLost;
        });
        hub.rewriteAnswer = [](const QString &sdp) {
            static const QRegularExpression password(QStringLiteral("a=ice-pwd:\\S+"));
            return QString(sdp).replace(password, QStringLiteral("a=ice-pwd:notthepasswordofthehubside"));
        };
        m_log->clear();

        m_manager->passwordValidation()->handleDisconnect();
        m_manager->passwordValidation()->validate();
        // Two attempts, the second twice as long as the first: pings go unanswered in both.
        QTRY_VERIFY_WITH_TIMEOUT(timedOut.count() >= 2, 2 * sessionPatience);
        QVERIFY2(negotiatedWhilePingLost >= 1, qPrintable(QStringLiteral("%1 pings lost").arg(pingsLost.count())));
        const QStringList lines = m_log->lines();
        QVERIFY2(lines.filter(QStringLiteral("renegotiating with an ICE restart")).isEmpty(),
                 qPrintable(lines.filter(QStringLiteral("heartbeat")).join(QLatin1Char('\n'))));
        QVERIFY(!lines.filter(QStringLiteral("went unanswered; no ICE restart")).isEmpty());

        hub.rewriteAnswer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(connected() && peer->iceConnected(), 2 * sessionPatience);
    }

    // With the peer connection down, only the fifth time-out in a row restarts the chain.
    void heartbeatLossWithoutPeerConnection()
    {
        TestHub &hub = localHub();
        hub.answerOffers = false;
        OCC::PasswordValidation *password = m_manager->passwordValidation();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(password->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);

        // All in one go, before the peer-connection limit can step in.
        QSignalSpy passwordStatus(password, &OCC::PasswordValidation::connectionStatusChanged);
        OCC::Heartbeat *heartbeat = m_manager->heartbeat();
        while (heartbeat->timeoutCount() < OrbicasterClientManager::heartbeatRestartThreshold)
            heartbeat->onPingTimeout();
        QCOMPARE(passwordStatus.count(), 0);
        heartbeat->onPingTimeout();
        QCOMPARE(passwordStatus.count(), 2); // Closed, then Connecting with a new "validatePassword"
        QCOMPARE(password->connectionStatus(), ConnectionStatusType::Connecting);

        // The count stays up until a pong: the next time-out restarts at once.
        QTRY_COMPARE_WITH_TIMEOUT(password->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);
        passwordStatus.clear();
        heartbeat->onPingTimeout();
        QCOMPARE(passwordStatus.count(), 2);
        heartbeat->handleMessage({{QStringLiteral("request"), QStringLiteral("heartbeatPong")}});
        QCOMPARE(heartbeat->timeoutCount(), 0);
    }

    // A hub that goes for good, out of reach or silent: the session keeps trying for a while and
    // says its connection is lost meanwhile, then ends as the user's cancel would end it and says
    // why, naming the hub. A hub waiting for the user's password is not lost, however long the
    // user takes; gone while it waits, it is.
    void lostHubEndsTheSession_data()
    {
        QTest::addColumn<QString>("loss");

        QTest::newRow("gone from a running session") << "gone";
        QTest::newRow("silent in a running session") << "silent";
        QTest::newRow("gone while asking for the password") << "gone asking";
    }

    void lostHubEndsTheSession()
    {
        QFETCH(QString, loss);

        TestHub &hub = localHub();
        const bool asking = loss.endsWith(QLatin1String("asking"));
        if (asking)
            hub.password = hubPassword;
        QSignalSpy required(m_manager->passwordValidation(), &OCC::PasswordValidation::passwordRequired);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QSignalSpy ended(m_manager, &OrbicasterClientManager::sessionEnded);
        QSignalSpy said(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        m_manager->connectUsingInfo(hubAddress());
        if (asking) {
            QTRY_COMPARE_WITH_TIMEOUT(required.count(), 1, sessionPatience);
            // The user takes longer than the wait for a lost hub: nothing is lost.
            QTest::qWait(OrbicasterClientManager::hubLossPatienceMs + 2000);
            QVERIFY(!m_manager->connectionLost());
            QCOMPARE(hubLost.count(), 0);
            QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connecting);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        }

        // Named as it introduced itself when it admitted us, else by where it was reached.
        const QString name = m_manager->connectionSettings()->name();
        const QString named = name.isEmpty() ? QStringLiteral("the hub at ") + hubAddress()
                                             : name + QStringLiteral(" (") + hubAddress() + QLatin1Char(')');
        QElapsedTimer since;
        since.start();
        if (loss == QLatin1String("silent"))
            hub.fallSilent();
        else
            m_hub.reset();
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->connectionLost(), sessionPatience);
        QCOMPARE(hubLost.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(hubLost.count(), 1, OrbicasterClientManager::hubLossPatienceMs + sessionPatience);
        // The wait goes by a monotonic clock, never by a timer alone: it never ends early.
        QVERIFY2(since.elapsed() >= OrbicasterClientManager::hubLossPatienceMs, qPrintable(QString::number(since.elapsed())));

        // Ended as CANCEL ends it: no messenger, every step closed, nothing lost any more.
        QVERIFY(!m_manager->signalingMessenger());
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed);
        QVERIFY(!m_manager->connectionLost());
        QCOMPARE(ended.count(), 0);
        const QString reason = hubLost.constFirst().at(0).toString();
        QVERIFY2(reason.contains(named), qPrintable(reason));
        QVERIFY2(reason.contains(QString::number(OrbicasterClientManager::hubLossPatienceMs / 1000)), qPrintable(reason));
        QVERIFY(!said.isEmpty());
        QCOMPARE(said.last().at(0).toString(), reason);
    }

    // The hub's program answers no ping for longer than the wait while ICE still reaches the hub
    // (its peer connection answers the checks): the heartbeat times out and restarts ICE, but the
    // hub is there, so the session is not ended as lost; once pongs come again it is whole.
    void unansweredPingsDoNotLoseAHubThatIceReaches()
    {
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);

        hub.answerPings = false;
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->heartbeat()->timeoutCount() >= 1, sessionPatience);
        QTest::qWait(OrbicasterClientManager::hubLossPatienceMs + 2000);
        QVERIFY(m_manager->heartbeat()->timeoutCount() >= 2);
        QCOMPARE(hubLost.count(), 0);
        QVERIFY(m_manager->signalingMessenger());

        hub.answerPings = true;
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->heartbeat()->timeoutCount() == 0, sessionPatience);
        QVERIFY(!m_manager->connectionLost());
        QCOMPARE(hubLost.count(), 0);
    }

    // A file from the hub arrives in bursts, and the hub's pongs wait behind it until it is all
    // through: its chunks show that the hub is there, so the missing pongs are late, not lost: no
    // time-out, no ICE restart, nothing lost, and the file arrives whole.
    void latePongsWhileAFileArrives()
    {
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("heartbeatPing")) >= 1, sessionPatience);
        const QSharedPointer<TLPeerConnection> hubSide = hub.peerConnection(client);
        QVERIFY(hubSide);
        const QStringList offers = hub.offerUfrags();
        QSignalSpy timeouts(m_manager->heartbeat(), &OCC::Heartbeat::pingDidTimeout);
        QSignalSpy lostChanged(m_manager, &OrbicasterClientManager::connectionLostChanged);
        QSignalSpy arrived(m_manager->peerConnection(), &OCC::PeerConnection::fileReceivedMessage);

        QList<QVariantMap> heldPings;
        hub.answerPings = false;
        hub.onPeerRequest = [&heldPings](const QVariantMap &msg, const QString &) {
            if (msg.value(QStringLiteral("request")).toString() == QLatin1String("heartbeatPing"))
                heldPings.append(msg);
        };
        // A burst every 3 s leaves many a pong wait (2 s) with no chunk in it, but none without one
        // in the ping interval before it.
        constexpr int bursts = 8;
        constexpr int chunksPerBurst = 3;
        constexpr int burstIntervalMs = 3000;
        const QUuid transfer = QUuid::createUuid();
        const QByteArray payload(int(FileManager::chunkPayloadSize), 'm');
        for (int burst = 0; burst < bursts; ++burst) {
            for (int i = 0; i < chunksPerBurst; ++i)
                hubSide->sendData(FileManager::buildChunk(transfer, burst * chunksPerBurst + i, bursts * chunksPerBurst,
                                                          QStringLiteral("minutes.bin"), payload),
                                  QString());
            QTest::qWait(burstIntervalMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, sessionPatience);
        QVERIFY(heldPings.size() >= 5);

        // The pongs come at last, late.
        QSignalSpy pongs(m_manager->heartbeat(), &OCC::Heartbeat::lastPingChanged);
        hub.onPeerRequest = nullptr;
        hub.answerPings = true;
        for (const QVariantMap &ping : qAsConst(heldPings))
            hub.sendPeerMessage({{QStringLiteral("request"), QStringLiteral("heartbeatPong")},
                                 {QStringLiteral("time"), ping.value(QStringLiteral("time"))}},
                                client, false);
        QTRY_VERIFY_WITH_TIMEOUT(pongs.count() >= 1, sessionPatience);
        QCOMPARE(timeouts.count(), 0);
        QCOMPARE(m_manager->heartbeat()->timeoutCount(), 0);
        QCOMPARE(hub.offerUfrags(), offers);
        QCOMPARE(lostChanged.count(), 0);
        QVERIFY(connected());
    }

    // The hub answers renegotiations in a way the media layer refuses. Either the offer is rolled
    // back and made again (a refusal before the library took any of it), or, when the library can
    // negotiate no more, a new peer connection takes the place of the old one, later each time
    // while the hub answers the new ones the same way. Once the hub answers right, the session is
    // whole again, and it is never ended as lost.
    void refusedAnswerDoesNotEndTheSession_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("newPeerConnections");
        // One media section too few: refused before anything was taken.
        QTest::newRow("the offer rolled back") << "section" << 1 << 0;
        // DTLS roles left open: refused while applied, which the library never recovers from.
        QTest::newRow("new peer connections") << "setup" << 3 << 3;
    }

    void refusedAnswerDoesNotEndTheSession()
    {
        QFETCH(QString, refused);
        QFETCH(int, refusals);
        QFETCH(int, newPeerConnections);
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        const QSharedPointer<TLPeerConnection> first = m_manager->peerConnection()->peerConnection();
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> closures;
        QObject watching;
        connect(m_manager->peerConnection(), &OCC::PeerConnection::peerConnectionClosed, &watching,
                [&closures, &clock] { closures.append(clock.elapsed()); });

        int rewritten = 0;
        hub.rewriteAnswer = [&rewritten, refused, refusals](const QString &sdp) {
            if (rewritten++ >= refusals)
                return sdp;
            if (refused == QLatin1String("setup"))
                return QString(sdp).replace(QRegularExpression(QStringLiteral("a=setup:\\w+")), QStringLiteral("a=setup:actpass"));
            return sdp.left(sdp.lastIndexOf(QLatin1String("\r\nm=")) + 2);
        };
        const int offers = hub.offerUfrags().size();
        m_manager->peerConnection()->requestRenegotiation(false);
        // The refused answers, and the next one, which is taken.
        QTRY_VERIFY_WITH_TIMEOUT(rewritten > refusals, sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
        hub.rewriteAnswer = nullptr;
        QVERIFY(hub.offerUfrags().size() >= offers + refusals + 1);
        QCOMPARE(closures.size(), newPeerConnections);
        QCOMPARE(m_manager->peerConnection()->peerConnection() != first, newPeerConnections > 0);
        // Each new one waits longer than the one before (less the time the test takes to hear of it).
        for (int i = 1; i < closures.size(); ++i)
            QVERIFY2(closures.at(i) - closures.at(i - 1) >= (OrbicasterClientManager::peerRestartFirstMs << (i - 1)) * 19 / 20,
                     qPrintable(QStringLiteral("closed at %1 and %2 ms").arg(closures.at(i - 1)).arg(closures.at(i))));

        // The data channel works: the hub still hears the heartbeat and answers it.
        const int pings = hub.countPeer(QStringLiteral("heartbeatPing"));
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("heartbeatPing")) >= pings + 2, sessionPatience);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->heartbeat()->timeoutCount(), 0, sessionPatience);
        QCOMPARE(hubLost.count(), 0);
    }

    // The hub answers every offer of a cast in a way this side's own checks refuse: with a media
    // section it cannot handle, or with text that is no session description. Each answer is
    // refused as one the media layer refuses; as the hub took the offer with the cast's section,
    // which no rollback can take back, a new peer connection takes the place of the old one,
    // later each time. After the last refusal the cast allows in a row, and not before, the cast
    // ends and the foot of the window says that the hub refused it; an answer taken in between
    // starts the count again. The session goes on, and once the hub answers right, a new cast
    // reaches it.
    void castTheHubRefusesEnds_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("logged");
        // Refusals before the hub answers right once; 0: it never does.
        QTest::addColumn<int>("takenAfter");
        QTest::newRow("a media section this side cannot handle") << "media" << "a media section this side cannot handle" << 0;
        QTest::newRow("an answer that cannot be parsed") << "parse" << "it cannot be parsed" << 0;
        QTest::newRow("refusals with an answer taken between them") << "media" << "a media section this side cannot handle"
                                                                     << OCC::PeerConnection::castRefusalsMost - 1;
    }

    void castTheHubRefusesEnds()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, logged);
        QFETCH(int, takenAfter);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QSharedPointer<CaptureInfo> screen = sessionReadyToCast();
        QVERIFY2(screen, "a session up with a screen to cast");
        TestHub &hub = *m_hub;
        OCC::CastingComponent *cast = m_manager->castingComponent();
        const QPointer<SignalingMessenger> messenger = m_manager->signalingMessenger();
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QSignalSpy said(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        QSignalSpy closed(m_manager->peerConnection(), &OCC::PeerConnection::peerConnectionClosed);
        m_log->clear();

        QElapsedTimer clock;
        clock.start();
        // The refusals this side counts against the cast, on whichever peer connection carries it
        // (an answer to an offer this side no longer waits for is refused without counting).
        QList<qint64> refusedAt;
        QList<QPointer<TLPeerConnection>> watched;
        QObject watching;
        const auto watch = [&] {
            const QSharedPointer<TLPeerConnection> current = m_manager->peerConnection()->peerConnection();
            if (!current || watched.contains(current.data()))
                return;
            watched.append(current.data());
            connect(current.data(), &TLPeerConnection::answerRefused, &watching, [&] {
                if (cast->screenShareStarted())
                    refusedAt.append(clock.elapsed());
            });
        };
        watch();
        connect(m_manager->peerConnection(), &OCC::PeerConnection::connectionStatusChanged, &watching, watch);
        bool taken = false;
        hub.rewriteAnswer = [&](const QString &sdp) {
            // Once the cast has ended, and once after takenAfter refusals, the hub answers right.
            if (!cast->screenShareStarted())
                return sdp;
            if (takenAfter > 0 && !taken && refusedAt.size() == takenAfter) {
                taken = true;
                return sdp;
            }
            if (refusal == QLatin1String("media"))
                return sdp + QStringLiteral("m=text 9 UDP/TLS/RTP/SAVPF 98\r\n");
            return QStringLiteral("x") + sdp.mid(1);
        };
        cast->shareCaptures({screen.data()});
        QVERIFY(cast->screenShareStarted());
        if (takenAfter > 0) {
            // The cast is up on the answer taken; the hub is asked again.
            QTRY_VERIFY_WITH_TIMEOUT(taken && connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
            m_manager->peerConnection()->requestRenegotiation(false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!cast->screenShareStarted(), sessionPatience);
        hub.rewriteAnswer = nullptr;

        const QString times = QStringLiteral("refused at %1 ms").arg([&refusedAt] {
            QStringList at;
            for (qint64 ms : refusedAt)
                at.append(QString::number(ms));
            return at.join(QStringLiteral(", "));
        }());
        QVERIFY2(refusedAt.size() == takenAfter + OCC::PeerConnection::castRefusalsMost, qPrintable(times));
        // Each later than the one before (less the time the test takes to hear of it).
        for (int i = 1; i < OCC::PeerConnection::castRefusalsMost; ++i)
            QVERIFY2(refusedAt.at(takenAfter + i) - refusedAt.at(takenAfter + i - 1)
                         >= (OrbicasterClientManager::peerRestartFirstMs << (i - 1)) * 19 / 20,
                     qPrintable(times));
        const QStringList lines = m_log->lines();
        QVERIFY2(lines.filter(QStringLiteral("refused the answer of the other side: ") + logged).size()
                     >= OCC::PeerConnection::castRefusalsMost,
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // Each offer that brought the cast's section to the hub: once the hub took it, a refused
        // offer is rolled back instead.
        QVERIFY(closed.count() >= (takenAfter > 0 ? takenAfter : OCC::PeerConnection::castRefusalsMost));
        QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), sessionPatience);
        QVERIFY2(said.last().at(0).toString().contains(QStringLiteral("refused the screen share")),
                 qPrintable(said.last().at(0).toString()));

        // The session goes on, whole once the hub answers right; a new cast reaches the hub.
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
        QCOMPARE(m_manager->signalingMessenger(), messenger.data());
        cast->shareCaptures({screen.data()});
        QTRY_VERIFY_WITH_TIMEOUT(hub.peerConnection(client) && !hub.peerConnection(client)->remoteStreams().empty(),
                                 sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QVERIFY(cast->screenShareStarted());
        QCOMPARE(hubLost.count(), 0);
        cast->shareCaptures({});
    }

    // The hub answers the peer connection's first offer and every ping, but leaves the offer that
    // brings the cast unanswered: it does not take it, or it takes it and its answer is lost. The
    // offer is sent again, the same one, once it has waited its while; still unanswered as long
    // again, the cast ends and the foot of the window says that the hub did not take it. The
    // session goes on, and a new cast that the hub takes reaches it. A hub that answers the offer
    // sent again takes the cast, and nothing is said.
    void castTheHubLeavesUnansweredEnds_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("answersAgain");
        QTest::newRow("offer not taken") << false << false;
        QTest::newRow("offer taken, its answer lost") << true << false;
        QTest::newRow("the offer sent again answered") << false << true;
    }

    void castTheHubLeavesUnansweredEnds()
    {
        QFETCH(bool, taken);
        QFETCH(bool, answersAgain);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QSharedPointer<CaptureInfo> screen = sessionReadyToCast();
        QVERIFY2(screen, "a session up with a screen to cast");
        TestHub &hub = *m_hub;
        OCC::CastingComponent *cast = m_manager->castingComponent();
        const QPointer<SignalingMessenger> messenger = m_manager->signalingMessenger();
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QSignalSpy said(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        m_log->clear();

        // The offers that bring the cast, as this side sent them: when, and what.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> castOffersAt;
        QStringList castOffers;
        QObject watching;
        const auto carriesCast = [](const QString &sdp) { return sdp.contains(QLatin1String("\r\nm=video ")); };
        connect(m_manager->peerConnection(), &OCC::OrbicasterComponent::sendMessage, &watching, [&](const QVariantMap &msg) {
            const QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            const QString sdp = signal.value(QStringLiteral("sdp")).toString();
            if (signal.value(QStringLiteral("type")).toString() == QLatin1String("offer") && carriesCast(sdp)) {
                castOffersAt.append(clock.elapsed());
                castOffers.append(sdp);
            }
        });
        qint64 endedAt = -1;
        connect(cast, &OCC::CastingComponent::screenShareStartedChanged, &watching, [&](bool started) {
            if (!started && endedAt < 0)
                endedAt = clock.elapsed();
        });
        // Until the cast has ended, or, answering again, only its first offer.
        int castOffersSeen = 0;
        const auto leftUnanswered = [&](const QString &sdp) {
            return carriesCast(sdp) && cast->screenShareStarted() && !(answersAgain && castOffersSeen++ > 0);
        };
        if (taken)
            hub.withholdAnswer = leftUnanswered;
        else
            hub.ignoreOffer = leftUnanswered;

        cast->shareCaptures({screen.data()});
        QVERIFY(cast->screenShareStarted());
        const auto times = [&castOffersAt, &endedAt] {
            QStringList at;
            for (qint64 ms : castOffersAt)
                at.append(QString::number(ms));
            return QStringLiteral("cast offers at %1 ms, cast ended at %2 ms").arg(at.join(QStringLiteral(", "))).arg(endedAt);
        };
        if (answersAgain) {
            QTRY_VERIFY_WITH_TIMEOUT(hub.peerConnection(client) && !hub.peerConnection(client)->remoteStreams().empty(),
                                     2 * TLPeerConnection::offerAnswerWaitMs + sessionPatience);
            QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
            QVERIFY(cast->screenShareStarted());
            QVERIFY2(castOffers.size() >= 2 && castOffers.at(1) == castOffers.at(0), qPrintable(times()));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!cast->screenShareStarted(), 2 * TLPeerConnection::offerAnswerWaitMs + sessionPatience);
            // The first offer and the same one sent again; given up only a whole wait after that.
            QVERIFY2(castOffers.size() >= 2 && castOffers.at(1) == castOffers.at(0), qPrintable(times()));
            QVERIFY2(endedAt - castOffersAt.at(1) >= TLPeerConnection::offerAnswerWaitMs * 19 / 20, qPrintable(times()));
            QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), sessionPatience);
            QCOMPARE(said.last().at(0).toString(),
                     QStringLiteral("The hub did not take the screen share, so it has ended. The session goes on."));
        }
        // Sent again only after a whole wait (less the time the test takes to hear of each).
        QVERIFY2(castOffersAt.at(1) - castOffersAt.at(0) >= TLPeerConnection::offerAnswerWaitMs * 19 / 20, qPrintable(times()));
        QCOMPARE(m_log->lines().filter(QStringLiteral("has had no answer")).size(), 1);
        hub.ignoreOffer = nullptr;
        hub.withholdAnswer = nullptr;

        // The session goes on, and a cast the hub takes reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
        QCOMPARE(m_manager->signalingMessenger(), messenger.data());
        if (!answersAgain) {
            cast->shareCaptures({screen.data()});
            QTRY_VERIFY_WITH_TIMEOUT(hub.peerConnection(client) && !hub.peerConnection(client)->remoteStreams().empty(),
                                     sessionPatience);
            QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
            QVERIFY(cast->screenShareStarted());
        }
        QCOMPARE(hubLost.count(), 0);
        if (answersAgain)
            QVERIFY2(said.isEmpty(), qPrintable(said.isEmpty() ? QString() : said.last().at(0).toString()));
        cast->shareCaptures({});
    }

    // The hub goes silent as the cast starts: it answers nothing any more, and its side of the
    // peer connection is gone. The cast's offer goes unanswered as well, but that is no refusal of
    // the cast: nothing is said of it; the session starts again from the password step, and as
    // the hub still answers nothing, it ends as one whose hub has gone.
    void castOfferUnansweredByASilentHubIsNoRefusal()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QSharedPointer<CaptureInfo> screen = sessionReadyToCast();
        QVERIFY2(screen, "a session up with a screen to cast");
        TestHub &hub = *m_hub;
        OCC::CastingComponent *cast = m_manager->castingComponent();
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        QSignalSpy said(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        m_log->clear();

        hub.fallSilent();
        cast->shareCaptures({screen.data()});
        QTRY_COMPARE_WITH_TIMEOUT(hubLost.count(), 1, 2 * TLPeerConnection::offerAnswerWaitMs + 2 * sessionPatience);
        const QStringList lines = m_log->lines();
        QVERIFY2(!lines.filter(QStringLiteral("nothing came from the hub while an offer waited")).isEmpty(),
                 qPrintable(lines.filter(QStringLiteral("offer")).join(QLatin1Char('\n'))));
        for (const QList<QVariant> &text : qAsConst(said))
            QVERIFY2(!text.at(0).toString().contains(QStringLiteral("did not take")), qPrintable(text.at(0).toString()));
        QCOMPARE(said.last().at(0).toString(), hubLost.constFirst().at(0).toString());
    }

    // The hub's side of the peer connection is gone (ICE no longer reaches it, and nothing asks
    // it anything but the offers: it takes no pings), and it answers every new offer in a way
    // this side refuses. The session waits for it, and asks again after pauses of its own that
    // grow to the longest; the answers in between show that the hub is there, so it is not taken
    // for gone however long this goes on.
    void hubThatOnlyAnswersRefusedIsNotLost()
    {
        TestHub &hub = localHub();
        hub.features.remove(QStringLiteral("heartbeat"));
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected() && m_manager->peerConnection()->iceConnected(), sessionPatience);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);

        QElapsedTimer clock;
        clock.start();
        QList<qint64> answeredAt;
        hub.rewriteAnswer = [&clock, &answeredAt](const QString &sdp) {
            answeredAt.append(clock.elapsed());
            return sdp + QStringLiteral("m=text 9 UDP/TLS/RTP/SAVPF 98\r\n");
        };
        hub.dropPeerConnection(client);
        m_manager->peerConnection()->requestRenegotiation(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->connectionLost(), sessionPatience);

        // Until the pause has grown to the longest and been the longest once more: the answer to
        // the first offer, one after each pause that doubles, and one after the longest again.
        int doublings = 0;
        while ((TLPeerConnection::refusedAnswerRetryFirstMs << doublings) < TLPeerConnection::refusedAnswerRetryMostMs)
            ++doublings;
        const int answers = 1 + (doublings + 1) + 1;
        QTRY_VERIFY_WITH_TIMEOUT(answeredAt.size() >= answers || hubLost.count() > 0, 10 * sessionPatience);
        hub.rewriteAnswer = nullptr;
        QCOMPARE(hubLost.count(), 0);
        QVERIFY(m_manager->signalingMessenger());
        QCOMPARE(m_manager->passwordValidation()->connectionStatus(), ConnectionStatusType::Connected);
    }

    // A screen shared on the peer connection comes back on the new peer connection after the
    // chain restarts; only the end of the session forgets it.
    void legacyShareSurvivesRestart()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QSharedPointer<CaptureInfo> screen = sessionReadyToCast();
        QVERIFY2(screen, "a session up with a screen to cast");
        TestHub &hub = *m_hub;

        OCC::PeerConnection *component = m_manager->peerConnection();
        component->shareCaptureUsingPeerConnection(screen);
        QVERIFY(component->peerConnection()->localStream());
        QTRY_VERIFY_WITH_TIMEOUT(hub.peerConnection(client) && !hub.peerConnection(client)->remoteStreams().empty(),
                                 sessionPatience);

        // The peer-connection limit restarts the chain: the hub starts a fresh peer connection.
        const QSharedPointer<TLPeerConnection> before = hub.peerConnection(client);
        m_manager->onInitialPeerConnectionTimeout();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QTRY_VERIFY_WITH_TIMEOUT(hub.peerConnection(client) && hub.peerConnection(client) != before
                                     && !hub.peerConnection(client)->remoteStreams().empty(),
                                 sessionPatience);

        m_manager->disconnectConnection();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QVERIFY(!component->peerConnection()->localStream());
    }

    // The hub restarts (same address or key, same identifier) and asks for a password of a session
    // it had admitted: a running cast ends at once and everything after the password step starts
    // again from nothing, while the session waits for the user on the same route. The right
    // password brings it back whole, as at a first connection, and a new cast reaches the new hub;
    // cancelling ends it as CANCEL does.
    void hubAsksForThePasswordAgain_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("casting");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("local route, during a cast") << true << true << false;
        QTest::newRow("relay route, during a cast") << false << true << false;
        QTest::newRow("local route, no cast, cancelled") << true << false << true;
    }

    void hubAsksForThePasswordAgain()
    {
        QFETCH(bool, local);
        QFETCH(bool, casting);
        QFETCH(bool, cancel);
        if (casting && qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QString key =
            local ? QStringLiteral("localhubkey") : QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(7);
        const QString newPassword = QStringLiteral("pw-550117");
        const auto startHub = [&](const QString &identifier) {
            m_hub = std::make_unique<TestHub>(key, local, !local, identifier);
            return QTest::qWaitFor([this, local] { return local ? m_hub->listening() : m_hub->brokerReady(); },
                                   brokerPatience);
        };
        QVERIFY(startHub(QString()));
        m_hub->password = hubPassword;
        OCC::PasswordValidation *password = m_manager->passwordValidation();
        OCC::CastingComponent *cast = m_manager->castingComponent();
        OCC::PeerConnection *peer = m_manager->peerConnection();
        password->setPassword(hubPassword);
        m_manager->connectUsingInfo(local ? hubAddress() : key);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        if (casting) {
            const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
            QVERIFY(!screens.isEmpty());
            cast->shareCaptures({screens.first().data()});
            QTRY_VERIFY_WITH_TIMEOUT(m_hub->peerConnection(client) && !m_hub->peerConnection(client)->remoteStreams().empty(),
                                     sessionPatience);
        }

        QSignalSpy required(password, &OCC::PasswordValidation::passwordRequired);
        QSignalSpy withdrawn(m_manager, &OrbicasterClientManager::admissionWithdrawn);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        const QPointer<SignalingMessenger> messenger = m_manager->signalingMessenger();
        const QString identifier = m_hub->hubIdentifier;
        m_hub.reset();
        QVERIFY(startHub(identifier));
        m_hub->password = newPassword;
        // The new hub asks once for every message of the session that reaches it, and on a busy
        // machine several may be on their way: one withdrawal all the same.
        QTRY_VERIFY_WITH_TIMEOUT(required.count() >= 1, sessionPatience);
        QCOMPARE(withdrawn.count(), 1);

        // Nothing goes on that rested on the old admission, and nothing is waited for but the user.
        QVERIFY(!cast->screenShareStarted());
        QVERIFY(!peer->peerConnection());
        QCOMPARE(peer->connectionStatus(), ConnectionStatusType::Closed);
        QCOMPARE(m_manager->supportedFeatures()->connectionStatus(), ConnectionStatusType::Closed);
        QCOMPARE(m_manager->supportedFeatures()->productName(), QString());
        QVERIFY(!m_manager->heartbeat()->isPinging());
        QVERIFY(!m_manager->dataChannelBridge()->supported());
        QCOMPARE(m_manager->connectionSettings()->key(), QString());
        QCOMPARE(password->connectionStatus(), ConnectionStatusType::Connecting);
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connecting);
        QCOMPARE(m_manager->signalingMessenger(), messenger.data());
        QVERIFY(!m_manager->connectionLost());

        if (cancel) {
            m_manager->disconnectConnection();
            QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed);
            QVERIFY(!m_manager->signalingMessenger());
            QCOMPARE(hubLost.count(), 0);
            return;
        }

        // Admitted again: a fresh peer connection, the features asked for and pings answered.
        password->setPassword(newPassword);
        password->validate();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(withdrawn.count(), 1);
        QCOMPARE(m_manager->connectionSettings()->key(), key);
        QCOMPARE(m_manager->supportedFeatures()->productName(), QStringLiteral("TestHub"));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->countPeer(QStringLiteral("heartbeatPing")) >= 1, sessionPatience);
        QVERIFY(m_hub->countPeer(QStringLiteral("needSupportedFeatures")) >= 1);
        if (casting) {
            // The old cast did not come back by itself; a new one reaches the new hub.
            QVERIFY(!peer->peerConnection()->localStream());
            const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
            cast->shareCaptures({screens.first().data()});
            QTRY_VERIFY_WITH_TIMEOUT(m_hub->peerConnection(client) && !m_hub->peerConnection(client)->remoteStreams().empty(),
                                     sessionPatience);
        }
        QCOMPARE(hubLost.count(), 0);
    }

    // A note and the raised hand reach the hub over the real data channel; the permission and the
    // shown hand follow what the hub says, and the hub's reports are never sent back to it.
    void contentAndReactionsReachTheHub()
    {
        TestHub &hub = localHub();
        OCC::Permissions *permissions = m_manager->permissions();
        OCC::UserReactions *hand = m_manager->userReactions();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        // Asked at connect; the hub grants it.
        QTRY_VERIFY_WITH_TIMEOUT(permissions->permission(), sessionPatience);
        QTRY_COMPARE_WITH_TIMEOUT(hub.countPeer(QStringLiteral("permissionUpdate")), 1, sessionPatience);
        QTRY_COMPARE_WITH_TIMEOUT(hub.countPeer(QStringLiteral("needUserRaisedHandStatus")), 1, sessionPatience);

        m_manager->sendNoteActions()->sendNote(QStringLiteral("Agenda"), QStringLiteral("Budget"), QColor(255, 235, 59),
                                               QColor(0, 0, 0, 128), QString());
        hand->sendUserHandRaised(true);
        QTRY_VERIFY_WITH_TIMEOUT(hub.countPeer(QStringLiteral("userHandRaised")) == 1, sessionPatience);
        QCOMPARE(hub.countPeer(QStringLiteral("displayNote")), 1);
        QVariantMap note;
        QVariantMap raised;
        for (const QVariantMap &msg : qAsConst(hub.peerReceived)) {
            const QString request = msg.value(QStringLiteral("request")).toString();
            if (request == QLatin1String("displayNote"))
                note = msg;
            else if (request == QLatin1String("userHandRaised"))
                raised = msg;
        }
        QCOMPARE(note.value(QStringLiteral("title")).toString(), QStringLiteral("Agenda"));
        QCOMPARE(note.value(QStringLiteral("text")).toString(), QStringLiteral("Budget"));
        QCOMPARE(note.value(QStringLiteral("backgroundColor")).toString(), QStringLiteral("#ffeb3b"));
        QCOMPARE(note.value(QStringLiteral("foregroundColor")).toString(), QStringLiteral("#80000000"));
        QCOMPARE(note.value(QStringLiteral("groupName")).toString(), QString());
        QCOMPARE(note.value(QStringLiteral("guid")).toString().size(), 36);
        QVERIFY(!QUuid(note.value(QStringLiteral("guid")).toString()).isNull());
        QCOMPARE(raised.value(QStringLiteral("userHandRaised")), QVariant(true));
        QVERIFY(!hand->userHandRaised()); // shown only once the hub reports it

        hub.sendPeerMessage({{QStringLiteral("request"), QStringLiteral("userHandRaised")}, {QStringLiteral("userHandRaised"), true}},
                            client, false);
        hub.sendPeerMessage({{QStringLiteral("request"), QStringLiteral("permissionUpdate")}, {QStringLiteral("state"), false}},
                            client, false);
        QTRY_VERIFY_WITH_TIMEOUT(!permissions->permission(), sessionPatience);
        QVERIFY(hand->userHandRaised());
        hub.sendPeerMessage({{QStringLiteral("request"), QStringLiteral("permissionUpdate")}, {QStringLiteral("state"), true}},
                            client, false);
        QTRY_VERIFY_WITH_TIMEOUT(permissions->permission(), sessionPatience);

        // The data channel keeps its order: once this request is in, an echo of the hand report
        // would have arrived before it.
        permissions->updatePermission();
        QTRY_COMPARE_WITH_TIMEOUT(hub.countPeer(QStringLiteral("permissionUpdate")), 2, sessionPatience);
        QCOMPARE(hub.countPeer(QStringLiteral("userHandRaised")), 1);

        m_manager->disconnectConnection();
        QVERIFY(!permissions->permission());
        QVERIFY(!hand->userHandRaised());
    }

    // A hub that takes data-channel messages smaller than a file's chunks gets nothing of such a
    // file: the send-file and the snapshot paths both tell the user that it was not sent, the log
    // says why, and the session goes on, where a file whose one chunk fits still arrives.
    void fileTheHubCannotTakeIsNotSent()
    {
        TestHub &hub = localHub();
        hub.rewriteAnswer = [](const QString &sdp) {
            static const QRegularExpression attribute(QStringLiteral("a=max-message-size:\\d+\r\n"));
            QString rewritten = sdp;
            rewritten.remove(attribute);
            return rewritten.replace(QStringLiteral("a=sctp-port:"), QStringLiteral("a=max-message-size:16384\r\na=sctp-port:"));
        };
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(m_manager->peerConnection()->peerConnection()->maxMessageSize(), qint64(16384));

        QTemporaryDir folder;
        auto write = [&folder](const QString &name, int size) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'f')) != size)
                qFatal("cannot write %s", qPrintable(file.fileName()));
            return QUrl::fromLocalFile(file.fileName());
        };
        const QString snapshotName = QStringLiteral("OCSnapShot 2026-01-05 10.00.00.jpg");
        QSignalSpy texts(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        auto notSent = [&texts] {
            QStringList said;
            for (const QList<QVariant> &args : qAsConst(texts)) {
                if (args.at(0).toString().contains(QLatin1String("could not be sent")))
                    said.append(args.at(0).toString());
            }
            return said;
        };
        const QString why = QStringLiteral("could not be sent: the hub takes data only in pieces smaller than those files "
                                           "are sent in.");

        m_manager->peerConnection()->sendFileURL(write(QStringLiteral("Quarterly review.pdf"), 200000), 0.5, 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(notSent().size(), 1, sessionPatience);
        QCOMPARE(notSent().at(0), QStringLiteral("The file \"Quarterly review.pdf\" ") + why);
        QCOMPARE(m_manager->networkMonitor()->statusMessage(), notSent().at(0));
        // A full chunk: the 64-byte header, the 20-byte name and 63,488 bytes of the file.
        QVERIFY(m_log->contains(QStringLiteral("warning: FileManager: the file Quarterly review.pdf was not sent: its "
                                               "chunks of 63572 bytes are larger than the other side takes in one "
                                               "message (16384 bytes)")));

        Q_EMIT m_manager->castingComponent()->snapshotRequest(write(snapshotName, 90000), 0.5, 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(notSent().size(), 2, sessionPatience);
        QCOMPARE(notSent().at(1), QStringLiteral("The file \"%1\" ").arg(snapshotName) + why);

        // The channel is ordered: had a chunk of the others left, it would be in before this file.
        m_manager->peerConnection()->sendFileURL(write(QStringLiteral("notes.txt"), 4000), 0.5, 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(hub.receivedFiles, QStringList {QStringLiteral("notes.txt")}, sessionPatience);
        QCOMPARE(hub.countPeer(QStringLiteral("receivingFile")), 1);
        QCOMPARE(hub.countPeer(QStringLiteral("placeFile")), 3);
        QCOMPARE(notSent().size(), 2);
        QVERIFY(connected());
    }

    void fileOnItsWayWhenTheSessionEndsIsNotSent_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("LEAVE") << "leave";
        QTest::newRow("the hub asks for the password again") << "password";
        QTest::newRow("the hub goes away") << "gone";
    }

    // A large file still on its way to the hub when the session ends, or when its peer connection
    // is replaced, never arrives: the foot of the window names it as not sent until the user
    // dismisses it (the word of a lost hub shows over it, and it is there again below), and the
    // log names it at warning level. After a new peer connection the next file goes.
    void fileOnItsWayWhenTheSessionEndsIsNotSent()
    {
        QFETCH(QString, end);
        localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        NetworkMonitor *monitor = m_manager->networkMonitor();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("big.bin"));
        {
            // Sparse: far more than goes before the end.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30));
        }
        QSignalSpy texts(monitor, &NetworkMonitor::networkStatusMessage);
        QSignalSpy hubLost(m_manager, &OrbicasterClientManager::hubLost);
        const QPointer<TLPeerConnection> carrier = m_manager->peerConnection()->peerConnection().data();
        m_manager->peerConnection()->sendFileURL(QUrl::fromLocalFile(path), 0.5, 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->fileChunksIn > 0, sessionPatience);

        if (end == QLatin1String("leave")) {
            m_manager->disconnectConnection();
        } else if (end == QLatin1String("password")) {
            m_hub->password = hubPassword;
            m_hub->sendRequest(QStringLiteral("requirePassword"), {}, client);
        } else {
            m_hub.reset();
        }
        const QString notSent =
            QStringLiteral("The file \"big.bin\" could not be sent: the connection to the hub ended before all of it had gone.");
        const auto said = [&texts, &notSent] {
            return int(std::count_if(texts.cbegin(), texts.cend(),
                                     [&notSent](const QList<QVariant> &args) { return args.at(0).toString() == notSent; }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(said(), 1, sessionPatience);
        QVERIFY(m_log->contains(QStringLiteral("warning: FileManager: the file big.bin was not sent: ")));
        if (end == QLatin1String("gone")) {
            QTRY_COMPARE_WITH_TIMEOUT(hubLost.count(), 1, OrbicasterClientManager::hubLossPatienceMs + sessionPatience);
            QCOMPARE(monitor->statusMessage(), hubLost.constFirst().at(0).toString());
            monitor->dismissStatusMessage();
        }
        QCOMPARE(monitor->statusMessage(), notSent);
        // The connection that carried it goes, and its sending thread with it.
        QTRY_VERIFY_WITH_TIMEOUT(carrier.isNull(), sessionPatience);

        if (end == QLatin1String("password")) {
            m_manager->passwordValidation()->setPassword(hubPassword);
            m_manager->passwordValidation()->validate();
            QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
            const QString small = folder.filePath(QStringLiteral("small.txt"));
            {
                QFile file(small);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
            }
            m_manager->peerConnection()->sendFileURL(QUrl::fromLocalFile(small), 0.5, 0.5);
            QTRY_COMPARE_WITH_TIMEOUT(m_hub->receivedFiles, QStringList {QStringLiteral("small.txt")}, sessionPatience);
        }
        QCOMPARE(said(), 1);
        while (!monitor->statusMessage().isEmpty())
            monitor->dismissStatusMessage();
    }

    // Only the hub of this session may end it, admit or refuse the client, or speak through the
    // bridge; and only while it offers the bridge.
    void onlyTheHubSpeaksForTheSession()
    {
        TestHub &hub = localHub();
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QSignalSpy required(m_manager->passwordValidation(), &OCC::PasswordValidation::passwordRequired);
        QSignalSpy ended(m_manager, &OrbicasterClientManager::sessionEnded);
        QSignalSpy features(m_manager->supportedFeatures(), &OCC::SupportedFeatures::gotSupportFeatures);
        const QVariantMap forgedFeatures {{QStringLiteral("data"),
                                           QVariantMap {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                                        {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), QStringLiteral("Forged")}}}}}};

        hub.sendRequest(QStringLiteral("sessionEnded"), fromSomeoneElse(QStringLiteral("intruder"), {{QStringLiteral("reason"), QStringLiteral("x")}}), client);
        hub.sendRequest(QStringLiteral("sessionEnded"), fromSomeoneElse(client), client);
        hub.sendRequest(QStringLiteral("requirePassword"), fromSomeoneElse(QStringLiteral("intruder")), client);
        // The bridge is not on offer: even the hub's own bridged message is refused.
        hub.sendRequest(QStringLiteral("dataChannelBridge"), forgedFeatures, client);
        QVERIFY(flushed(hub));
        QCOMPARE(ended.count(), 0);
        QCOMPARE(required.count(), 0);
        QCOMPARE(features.count(), 0);
        QVERIFY(connected());

        // On offer, the hub's bridged messages count, someone else's do not.
        m_manager->dataChannelBridge()->setSupported(true);
        hub.sendRequest(QStringLiteral("dataChannelBridge"), fromSomeoneElse(QStringLiteral("intruder"), forgedFeatures), client);
        QVERIFY(flushed(hub));
        QCOMPARE(features.count(), 0);
        hub.sendRequest(QStringLiteral("dataChannelBridge"), forgedFeatures, client);
        QTRY_COMPARE_WITH_TIMEOUT(features.count(), 1, sessionPatience);
        QCOMPARE(m_manager->supportedFeatures()->productName(), QStringLiteral("Forged"));

        // The hub's own end, with the reason only inside "!meta": it ends, without a reason.
        m_manager->setReasonSessionEnded(QStringLiteral("earlier"));
        hub.sendRequest(QStringLiteral("sessionEnded"), {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("reason"), QStringLiteral("x")}}}}, client);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, sessionPatience);
        QCOMPARE(m_manager->reasonSessionEnded(), QString());
    }

    // A hub that offers the bridge, then one that does not: the second session must not start
    // on the first hub's bridge.
    void bridgeIsForgottenBetweenSessions()
    {
        TestHub &hub = localHub();
        hub.features.insert(QStringLiteral("dataChannelBridgeEnabled"), true);
        m_manager->connectUsingInfo(hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QVERIFY(m_manager->dataChannelBridge()->supported());
        // Pings travel over signalling now, and are answered that way: by the second ping the
        // first would have timed out, and only an answer sets the count back (a busy machine may
        // answer one late).
        QTRY_VERIFY_WITH_TIMEOUT(hub.countSignaling(QStringLiteral("dataChannelBridge")) >= 2
                                     && m_manager->heartbeat()->timeoutCount() == 0,
                                 sessionPatience);
        m_manager->disconnectConnection();
        QVERIFY(m_manager->dataChannelBridge()->supported()); // kept until a new session starts

        hub.features.remove(QStringLiteral("dataChannelBridgeEnabled"));
        hub.received.clear();
        m_manager->connectUsingInfo(hubAddress());
        QVERIFY(!m_manager->dataChannelBridge()->supported());
        QVERIFY(!m_manager->supportedFeatures()->heartbeat());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), sessionPatience);
        QCOMPARE(hub.countSignaling(QStringLiteral("dataChannelBridge")), 0);
    }
};

ORBICASTER_TEST_MAIN(TestClientSession, QGuiApplication)
#include "tst_clientsession.moc"
