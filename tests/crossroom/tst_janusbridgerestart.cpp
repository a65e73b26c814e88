// A client of the gateway bridge through a restart of the test broker: the broker's state changes
// in a quick row lead to one new gateway session, on which the client's room and published device
// come back. It restarts the broker, so it shares it with no other test (RUN_SERIAL).

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "CaptureInfo.h"
#include "JanusBridgeManager.h"
#include "JanusRabbitBridge.h"
#include "JanusTestSupport.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Manager = SyntheticDevices<JanusBridgeManager>;

// In milliseconds, the upper limit of one wait; a QTRY check goes on as soon as its condition
// holds.
constexpr int patience = 30000;

using BrokerTest::rabbitmqctl;

}

class TestJanusBridgeRestart : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        registerWebRTCMetaTypes();
        // A skip here in initTestCase skips the whole class. The broker alone is not enough: the
        // test stops and starts it through rabbitmqctl.
        if (!BrokerTest::available() || BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL").isEmpty())
            QSKIP("needs the test broker and its rabbitmqctl (scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_JANUS_ADDRESS"))
            QSKIP("no test gateway: run through scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
    }

    void oneNewSessionAfterABrokerRestart()
    {
        JanusRabbitBridge bridge(qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS"));
        Manager manager(bridge.key(), QVariant(0));
        int creates = 0;
        // Declared after the counter, so it is destroyed first and takes the connection with it;
        // the lambda cannot write to a counter that is gone while the manager is being torn down.
        QObject context;
        connect(&manager, &TLAbstractJanusManager::sendMessageToJanus, &context, [&creates](const QVariantMap &msg) {
            if (msg.value(QStringLiteral("janus")).toString() == QLatin1String("create"))
                ++creates;
        });
        QTRY_VERIFY_WITH_TIMEOUT(manager.mainVideoRoomJoinId().isValid(), patience);
        QCOMPARE(creates, 1);
        const QVariant room = manager.room();
        const QVariant firstSession = manager.sessionId();

        auto *capture = new CaptureInfo(QStringLiteral("synthetic-0"), QStringLiteral("Synthetic"), CaptureInfo::Desktop);
        DeviceDescription device(capture);
        manager.publishDevice(device, false);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDevicePublished(device), patience);

        const auto broker = manager.rabbitManager();
        // Set up before the stop, so that changes too brief for the polled state checks are still
        // recorded.
        QSignalSpy states(broker.data(), &RabbitManager::stateChanged);
        QVERIFY(rabbitmqctl(QStringLiteral("stop_app")));
        // Without this wait, the check for connected below could pass on the state from before the
        // stop.
        QTRY_COMPARE_WITH_TIMEOUT(broker->state(), RabbitManager::disconnected, patience);
        QVERIFY(rabbitmqctl(QStringLiteral("start_app")));
        QTRY_COMPARE_WITH_TIMEOUT(broker->state(), RabbitManager::connected, patience * 4);
        QVERIFY2(states.count() >= 2, "the broker went through several states");

        // Both halves are needed: a join id alone may still belong to the old session, and a
        // changed session id alone does not show that the room was joined again.
        QTRY_VERIFY_WITH_TIMEOUT(manager.sessionId() != firstSession && manager.mainVideoRoomJoinId().isValid(),
                                 patience);
        // Nothing here calls publishDevice again; the manager has to restore the device by itself.
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDevicePublished(device), patience);
        // Outlasts the delay before a session request by 500 ms, so a surplus "create" still
        // waiting would be counted below.
        QTest::qWait(JanusBridgeManager::sessionDelayMs + 500);
        // One from the first connection and one for the restart; a request for each state change
        // would give more.
        QCOMPARE(creates, 2);
        QCOMPARE(manager.room(), room);
        // The new session took the place of the client's old gateway socket on the bridge instead
        // of adding a second.
        QCOMPARE(bridge.relay()->messengerCount(), 1);
        manager.close();
    }
};

ORBICASTER_TEST_MAIN(TestJanusBridgeRestart, QCoreApplication)
#include "tst_janusbridgerestart.moc"
