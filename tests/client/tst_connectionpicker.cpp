// The connection picker against a scripted hub on the real routes of the test network: the relay
// through the test broker and the direct WebSocket to a hub address on port 9001. Each fallback
// waits out the picker's own 5 s attempt limit. Where a hub is there to be found, an attempt that
// a loaded machine made fail is made again, as the screens let a person do.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "ConnectionPicker.h"
#include "LogCapture.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "OrbicasterClientManager.h"
#include "RabbitConnection.h"
#include "RabbitSignalingMessenger.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "TestHub.h"
#include "TryingAgain.h"
#include "WebSocketSignalingMessenger.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int pickerPatience = 60000;

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

QString uniqueKey()
{
    return QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(7);
}

QList<ConnectionPicker::ConnectionState> states(const QSignalSpy &spy)
{
    QList<ConnectionPicker::ConnectionState> result;
    for (const QList<QVariant> &change : spy)
        result.append(change.at(0).value<ConnectionPicker::ConnectionState>());
    return result;
}

QVariantMap answer(const QString &request, const QString &groupName)
{
    return {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), request},
                                                    {QStringLiteral("identifier"), QStringLiteral("some-hub")},
                                                    {QStringLiteral("groupName"), groupName}}}};
}

}

class TestConnectionPicker : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;
    std::unique_ptr<TestHub> m_hub;
    std::unique_ptr<ConnectionPicker> m_picker;

    TestHub &startHub(const QString &key, bool local, bool broker)
    {
        m_hub = std::make_unique<TestHub>(key, local, broker);
        if (local && !QTest::qWaitFor([this] { return m_hub->listening(); }, 10000))
            qFatal("the test hub cannot listen on port 9001");
        if (broker && !QTest::qWaitFor([this] { return m_hub->brokerReady(); }, brokerPatience))
            qFatal("the test hub cannot join the broker");
        return *m_hub;
    }

    bool connected() const { return m_manager->connectionStatus() == ConnectionStatusType::Connected; }
    QTimer *attemptTimer() const { return m_picker->findChild<QTimer *>(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available())
            QSKIP("needs the test network namespace and broker (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        m_manager = OrbicasterClientManager::instance();
    }

    void init() { m_picker = std::make_unique<ConnectionPicker>(); }

    void cleanup()
    {
        m_picker.reset();
        m_manager->disconnectConnection();
        m_hub.reset();
        m_log->clear();
        BrokerTest::settle();
    }

    void typedKeyTakesTheRelay()
    {
        const QString key = uniqueKey();
        TestHub &hub = startHub(key, false, true);
        QSignalSpy changes(m_picker.get(), &ConnectionPicker::currentStateChanged);

        const TryingAgain::Outcome tried = TryingAgain::connectWithThePicker(
            m_picker.get(),
            [&] {
                changes.clear();
                m_picker->tryConnectionWithInfo(key.left(4).toUpper() + QLatin1Char('-') + key.mid(4).toUpper());
                QCOMPARE(m_picker->currentState(), ConnectionPicker::tryRabbit);
                QCOMPARE(m_picker->worldModeKey(), key);
                QVERIFY(m_picker->relayProbe());
                QCOMPARE(m_picker->relayProbe()->groupName(), key);
                QVERIFY(!m_picker->webSocketProbe());
            },
            [this] { return m_picker->currentState() == ConnectionPicker::idle; }, pickerPatience);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tried.succeeded);
        QCOMPARE(states(changes), QList<ConnectionPicker::ConnectionState>({ConnectionPicker::tryRabbit, ConnectionPicker::idle}));
        QCOMPARE(m_picker->sessionId(), hub.hubIdentifier);
        QVERIFY(!m_picker->relayProbe());
        auto *messenger = qobject_cast<RabbitSignalingMessenger *>(m_manager->signalingMessenger());
        QVERIFY(messenger);
        QCOMPARE(messenger->connectionInfo(), key);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), pickerPatience);
        // The probe asked without a password.
        QVERIFY(!hub.received.first().value(MessageEnvelope::metaKey).toMap().contains(QStringLiteral("password")));
    }

    // A typed address goes straight to the hub; the relay is tried with the key the hub gave,
    // and when the relay stays silent the direct route is taken after all.
    void typedAddressFallsBackToTheDirectRoute()
    {
        TestHub &hub = startHub(uniqueKey(), true, false);
        QSignalSpy changes(m_picker.get(), &ConnectionPicker::currentStateChanged);

        // What the picker has while it tries the relay: the key, and its probe's. Looked at once the
        // turn to the relay is done, which starts the probe after the state has changed.
        QString keyAtRetry;
        QString probedAtRetry;
        QObject watching;
        connect(
            m_picker.get(), &ConnectionPicker::currentStateChanged, &watching,
            [&] {
                if (m_picker->currentState() != ConnectionPicker::retryRabbit)
                    return;
                keyAtRetry = m_picker->worldModeKey();
                probedAtRetry = m_picker->relayProbe() ? m_picker->relayProbe()->groupName() : QStringLiteral("(none)");
            },
            Qt::QueuedConnection);

        const TryingAgain::Outcome tried = TryingAgain::connectWithThePicker(
            m_picker.get(),
            [&] {
                changes.clear();
                keyAtRetry.clear();
                probedAtRetry.clear();
                m_picker->tryConnectionWithInfo(hubAddress());
                QCOMPARE(m_picker->currentState(), ConnectionPicker::tryWebSocket);
                QCOMPARE(m_picker->ip(), hubAddress());
                QVERIFY(m_picker->webSocketProbe());
                QVERIFY(!m_picker->relayProbe());
            },
            [this] { return m_picker->currentState() == ConnectionPicker::idle; }, pickerPatience);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tried.succeeded);
        QCOMPARE(keyAtRetry, hub.hubKey);
        QCOMPARE(probedAtRetry, hub.hubKey);
        QCOMPARE(states(changes),
                 QList<ConnectionPicker::ConnectionState>({ConnectionPicker::tryWebSocket, ConnectionPicker::retryRabbit,
                                                           ConnectionPicker::retryWebSocket, ConnectionPicker::idle}));
        auto *messenger = qobject_cast<WebSocketSignalingMessenger *>(m_manager->signalingMessenger());
        QVERIFY(messenger);
        QCOMPARE(messenger->connectionInfo(), hubAddress());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), pickerPatience);
        QVERIFY(hub.countSignaling(QStringLiteral("validatePassword")) >= 3); // two probes, then the session
    }

    // A hub on both routes: the direct answer gives the key, and the relay that answers to it wins.
    void typedAddressPrefersTheRelay()
    {
        TestHub &hub = startHub(uniqueKey(), true, true);
        QSignalSpy changes(m_picker.get(), &ConnectionPicker::currentStateChanged);

        // The relay has its five seconds too: when a loaded machine lets them run out, the direct
        // route is taken after all, which is right, but not what is tested here. That session is
        // left and the hub asked for again.
        const auto tookTheRelay = [&] {
            return m_picker->currentState() == ConnectionPicker::idle
                && !states(changes).contains(ConnectionPicker::retryWebSocket);
        };
        LogCapture said({TryingAgain::pickerGaveUp, TryingAgain::relayTimedOut});
        const TryingAgain::Outcome tried = TryingAgain::untilItWorks(
            "the relay's answer",
            [&] {
                changes.clear();
                said.clear();
                m_picker->tryConnectionWithInfo(hubAddress());
            },
            tookTheRelay,
            [&] {
                if (m_picker->currentState() == ConnectionPicker::fail)
                    return TryingAgain::connectionFailure(said.lines());
                if (m_picker->currentState() != ConnectionPicker::idle || tookTheRelay())
                    return TryingAgain::Failure::none();
                const QStringList relaySilent = said.lines().filter(TryingAgain::relayTimedOut);
                return relaySilent.isEmpty()
                    ? TryingAgain::Failure::unexplained(QStringLiteral("the direct route was taken, and the relay had not timed out"))
                    : TryingAgain::Failure::explained(relaySilent.last());
            },
            [&] {
                m_manager->disconnectConnection();
                m_picker->handleDisconnect();
            },
            pickerPatience, "leaves that session and tries again");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tried.succeeded);
        QCOMPARE(states(changes), QList<ConnectionPicker::ConnectionState>(
                                      {ConnectionPicker::tryWebSocket, ConnectionPicker::retryRabbit, ConnectionPicker::idle}));
        auto *messenger = qobject_cast<RabbitSignalingMessenger *>(m_manager->signalingMessenger());
        QVERIFY(messenger);
        QCOMPARE(messenger->connectionInfo(), hub.hubKey);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), pickerPatience);
    }

    // An answer that names another hub key than the one asked for is no answer: the session is
    // not taken to that hub.
    void answerFromAnotherKeyIsRefused_data()
    {
        QTest::addColumn<bool>("relay");
        QTest::newRow("relay hub claiming another key") << true;
        QTest::newRow("remembered address now holding another hub") << false;
    }

    void answerFromAnotherKeyIsRefused()
    {
        QFETCH(bool, relay);
        const QString key = uniqueKey();
        TestHub &hub = startHub(key, !relay, relay);
        if (relay)
            hub.claimedKey = uniqueKey();
        QSignalSpy changes(m_picker.get(), &ConnectionPicker::currentStateChanged);

        // The key the user knows, and for the remembered hub the address it had.
        const QString asked = relay ? key : uniqueKey();
        m_picker->tryConnectionWithInfo(asked, relay ? QString() : hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->currentState(), ConnectionPicker::fail, pickerPatience);
        QVERIFY(hub.countSignaling(QStringLiteral("validatePassword")) >= 1);
        QVERIFY(m_log->contains(QStringLiteral("while looking for '%1'").arg(asked)));
        QVERIFY(!states(changes).contains(ConnectionPicker::idle));
        QVERIFY(!states(changes).contains(ConnectionPicker::retryRabbit));
        QVERIFY(!m_manager->signalingMessenger());
        QCOMPARE(m_picker->worldModeKey(), asked);
    }

    // A failed attempt says why, in words that tell a hub too slow for the attempt's time from a
    // route that cannot work: a hub that takes the connection and answers nothing, no hub at the
    // address, nothing to try at all. Only the first is what a loaded machine makes of a good hub.
    void failedAttemptSaysWhy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("explained");
        QTest::newRow("silent hub") << hubAddress() << true
                                    << "the attempt timed out: no answer on the direct route within 5000 ms" << true;
        QTest::newRow("no hub at the address")
            << hubAddress() << false << "the attempt failed: the direct route's socket says: Connection refused" << false;
        QTest::newRow("nothing to try") << QString() << false
                                        << "the attempt failed: neither a hub key nor an address to try" << false;
    }

    void failedAttemptSaysWhy()
    {
        QFETCH(QString, address);
        QFETCH(bool, listening);
        QFETCH(QString, said);
        QFETCH(bool, explained);
        QTcpServer silent;
        if (listening)
            QVERIFY2(silent.listen(QHostAddress(address), ConnectionPicker::hubPort), qPrintable(silent.errorString()));
        LogCapture watch({TryingAgain::pickerGaveUp});
        m_picker->tryConnectionWithInfo(QString(), address);
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->currentState(), ConnectionPicker::fail, pickerPatience);
        QCOMPARE(watch.lines(), QStringList{QStringLiteral("Connection picker: ") + said});
        const TryingAgain::Failure failure = TryingAgain::connectionFailure(watch.lines());
        QCOMPARE(failure.kind, explained ? TryingAgain::Failure::Explained : TryingAgain::Failure::Unexplained);
    }

    // Leaving mid-attempt, or starting another attempt, lets go of every probe at once; the timer
    // of the old attempt can no longer move the picker.
    void abandonedProbesAreReleased()
    {
        startHub(uniqueKey(), true, false);
        m_picker->tryConnectionWithInfo(uniqueKey(), hubAddress());
        QWeakPointer<RabbitConnection> relay = m_picker->relayProbe();
        QVERIFY(relay);
        m_picker->handleDisconnect();
        QVERIFY(!relay);
        QVERIFY(!attemptTimer()->isActive());
        QCOMPARE(m_picker->currentState(), ConnectionPicker::idle);
        QCOMPARE(m_picker->ip(), QString());

        m_picker->tryConnectionWithInfo(hubAddress());
        QPointer<WebSocketClient> direct = m_picker->webSocketProbe();
        QVERIFY(direct);
        m_picker->tryConnectionWithInfo(hubAddress());
        QTRY_VERIFY(!direct);
        direct = m_picker->webSocketProbe();
        m_picker->handleDisconnect();
        QTRY_VERIFY(!direct);
        QVERIFY(!attemptTimer()->isActive());
        QCOMPARE(m_picker->currentState(), ConnectionPicker::idle);
        QVERIFY(!m_manager->signalingMessenger());
    }

    // Only the hub's answer to the probe, addressed to this client, counts.
    void strayMessagesAreNoAnswer()
    {
        const QString key = uniqueKey();
        const QString client = TLCommon::clientIdentifier();
        m_picker->tryConnectionWithInfo(key);
        QCOMPARE(m_picker->currentState(), ConnectionPicker::tryRabbit);

        m_picker->handleMetaData(answer(QStringLiteral("heartbeat"), key), client);
        m_picker->handleMetaData(answer(QStringLiteral("signalMessage"), key), client);
        m_picker->handleMetaData(answer(QStringLiteral("validPassword"), key), key); // our own request's echo route
        m_picker->handleMetaData(answer(QStringLiteral("validPassword"), QString()), client);
        QCOMPARE(m_picker->currentState(), ConnectionPicker::tryRabbit);
        QVERIFY(m_picker->relayProbe());
        QVERIFY(!m_manager->signalingMessenger());

        m_picker->handleMetaData(answer(QStringLiteral("requirePassword"), key.toUpper()), client);
        QCOMPARE(m_picker->currentState(), ConnectionPicker::idle);
        QCOMPARE(m_picker->sessionId(), QStringLiteral("some-hub"));
        QVERIFY(qobject_cast<RabbitSignalingMessenger *>(m_manager->signalingMessenger()));

        // Once idle, a late answer moves nothing.
        m_manager->disconnectConnection();
        m_picker->handleMetaData(answer(QStringLiteral("validPassword"), key), client);
        QCOMPARE(m_picker->currentState(), ConnectionPicker::idle);
        QVERIFY(!m_manager->signalingMessenger());
    }

    void addressesOnly()
    {
        // A six-letter code is an address too: straight to the hub, no relay probe.
        const QString address = QStringLiteral("10.231.0.2");
        m_picker->tryConnectionWithInfo(addressCode(address).toUpper().insert(3, QLatin1Char('-')));
        QCOMPARE(m_picker->currentState(), ConnectionPicker::tryWebSocket);
        QCOMPARE(m_picker->ip(), address);
        QVERIFY(m_picker->webSocketProbe());
        QVERIFY(!m_picker->relayProbe());

        m_picker->setIp(QStringLiteral("not an address"));
        QCOMPARE(m_picker->ip(), address);
        // Six characters outside the key alphabet name no address: never a direct attempt.
        m_picker->setIp(QStringLiteral("hub-12c"));
        QCOMPARE(m_picker->ip(), address);
        m_picker->handleDisconnect();
        m_picker->tryConnectionWithInfo(QStringLiteral("HUB-12C"));
        QCOMPARE(m_picker->currentState(), ConnectionPicker::tryRabbit);
        QCOMPARE(m_picker->worldModeKey(), QStringLiteral("hub12c"));
        QCOMPARE(m_picker->ip(), QString());
        QVERIFY(m_picker->relayProbe());
        QVERIFY(!m_picker->webSocketProbe());
        // Nothing to probe with: no relay probe with an empty key, and no address stored.
        m_picker->handleDisconnect();
        m_picker->tryConnectionWithInfo(QString(), QString());
        QCOMPARE(m_picker->currentState(), ConnectionPicker::fail);
        QVERIFY(!m_picker->relayProbe());
    }
};

ORBICASTER_TEST_MAIN(TestConnectionPicker, QGuiApplication)
#include "tst_connectionpicker.moc"
