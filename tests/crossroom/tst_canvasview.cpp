// The hub canvas view end to end on the test network: this program's session client here, the
// hub role in orbicaster_hub_helper with its conference on the test script's gateway. The laptop
// reaches the gateway only through the hub's relay on the session's data channel.

#include "Access.h"
#include "AccessJanusClient.h"
#include "AccessTouchControls.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "DeviceHandler.h"
#include "FakeGateway.h"
#include "HubProcess.h"
#include "NetworkMonitor.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "SupportedFeatures.h"
#include "TLJanusManager.h"
#include "TLJanusVideoRoomHandler.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebRTCDeviceObject.h"
#include "WebSocketPeer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int patience = 60000;
const QString hubPassword = QStringLiteral("canvas-2231-pw");

class FrameCounter : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        width = frame->width;
        ++frames;
    }
    std::atomic_int frames {0};
    std::atomic_int width {0};
};

}

class tst_CanvasView : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;
    QString m_gateway;

    // The session with the hub, up to its features. The hub asks for its password unless the
    // session client still has it from an earlier session.
    void connectToHub()
    {
        OCC::PasswordValidation *password = m_manager->passwordValidation();
        QSignalSpy required(password, &OCC::PasswordValidation::passwordRequired);
        m_manager->connectUsingInfo(HubProcess::address());
        const auto connected = [this] { return m_manager->connectionStatus() == ConnectionStatusType::Connected; };
        WAIT_VERIFY(required.count() >= 1 || connected(), patience);
        if (!connected()) {
            password->setPassword(hubPassword);
            password->validate();
        }
        WAIT_VERIFY(connected(), patience);
        WAIT_VERIFY(m_manager->supportedFeatures()->orbicasterView(), patience);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_gateway = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (!TransportTest::inTestNetwork() || !BrokerTest::available() || m_gateway.isEmpty())
            QSKIP("needs the test network, broker and gateway of scripts/test.sh");
        registerWebRTCMetaTypes();
        m_log = BrokerTest::attachLogAndConfigure();
        AccessJanusClient::install();
        m_manager = OrbicasterClientManager::instance();
    }

    // Opening the view makes the laptop a viewer of the hub's pinned room: the hub shows its
    // screen and its frames arrive at the laptop's feed; touches on the view reach the hub; an
    // outsider without the pin is kept out of the room and counts as nobody; closing the view
    // leaves the room and the hub stops showing its screen.
    void viewTheHubCanvas()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), m_gateway},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());
        connectToHub();
        if (QTest::currentTestFailed())
            return;

        QPointer<WebRTCDeviceObject> feed;
        QObject context;
        connect(DeviceHandler::Shared(), &DeviceHandler::onAddDeviceObject, &context, [&](DeviceObject *device) {
            if (auto *received = qobject_cast<WebRTCDeviceObject *>(device))
                feed = received;
        });

        OCC::Access *access = m_manager->access();
        access->setActive(true);
        WAIT_VERIFY2(!access->deviceName().isEmpty(), hub.transcript().constData(), patience);
        QVERIFY(!access->connecting());
        QVERIFY(feed);
        QCOMPARE(feed->name, access->deviceName());
        WAIT_COMPARE(hub.conferenceViewers(), 1, patience);
        QVERIFY(hub.conferenceShowing());

        // The hub's screen, decoded here.
        FrameCounter counter;
        const QSharedPointer<TLMediaStream> stream = feed->stream();
        QVERIFY(stream);
        stream->addVideoSink(&counter);
        WAIT_VERIFY(counter.frames >= 10, patience);
        stream->removeVideoSink(&counter);
        QVERIFY(counter.width >= 320);

        m_manager->accessTouchControls()->sendRemoteTouch(0, 0, QPointF(0.5, 0.5), 0, QString(), 3.0, Qt::red);
        WAIT_VERIFY(hub.requestCount(QStringLiteral("remoteTouchEvent")) >= 1, patience);

        // An outsider on the gateway itself, in the hub's room but without the pin.
        auto *client = qobject_cast<AccessJanusClient *>(access->videoRoomClient());
        QVERIFY(client);
        TLJanusManager outsider(QStringLiteral("outsider"));
        QSignalSpy outsiderSent(&outsider, &TLAbstractJanusManager::sendMessageToJanus);
        outsider.connectToServer(m_gateway);
        outsider.setRoom(client->manager()->room());
        const auto askedToJoin = [&] {
            for (const QList<QVariant> &call : qAsConst(outsiderSent)) {
                const QVariantMap body = call.at(0).toMap().value(QStringLiteral("body")).toMap();
                if (body.value(QStringLiteral("request")) == QStringLiteral("join"))
                    return body.value(QStringLiteral("room")) == client->manager()->room();
            }
            return false;
        };
        WAIT_VERIFY(askedToJoin(), patience);
        QTest::qWait(3000);
        QVERIFY(!outsider.mainVideoRoomJoinId().isValid());
        QCOMPARE(hub.conferenceViewers(), 1);
        outsider.close();

        access->setActive(false);
        WAIT_VERIFY(access->deviceName().isEmpty(), patience);
        QVERIFY(!access->videoRoomClient());
        WAIT_COMPARE(hub.conferenceViewers(), 0, patience);
        WAIT_VERIFY(!hub.conferenceShowing(), patience);

        m_manager->disconnectConnection();
        QVERIFY(hub.stop());
    }

    // The gateway's answer to the view's join is too big for the laptop's data channel (it lists
    // members with long names), so the hub sends the gateway's error in its place: the view stops
    // waiting, the session's line says that the hub's canvas could not be opened, and the view's
    // gateway session ends. The gateway is one of the test's own behind the real hub, so that its
    // answer can be that big.
    void aJoinAnsweredWithAnErrorEndsTheWaiting()
    {
        FakeGateway gateway;
        gateway.playVideoRoom(4321, &FakeGateway::oversizedAttendees);
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), gateway.url()},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());
        connectToHub();
        if (QTest::currentTestFailed())
            return;

        OCC::Access *access = m_manager->access();
        QSignalSpy connecting(access, &OCC::Access::connectingChanged);
        access->setActive(true);
        WAIT_VERIFY2(gateway.joinedOn.size() == 2, hub.transcript().constData(), patience);
        const int laptopConnection = gateway.joinedOn.last();
        WAIT_VERIFY(!access->connecting(), patience);
        QCOMPARE(connecting.count(), 2);
        QCOMPARE(m_manager->networkMonitor()->statusMessage(), QStringLiteral("The hub's canvas could not be opened."));
        QVERIFY(!access->videoRoomClient());
        QVERIFY(access->deviceName().isEmpty());
        WAIT_VERIFY(gateway.janusOf(laptopConnection).contains(QStringLiteral("destroy")), patience);
        QVERIFY(access->active());

        access->setActive(false);
        m_manager->disconnectConnection();
        QVERIFY(hub.stop());
    }
};

ORBICASTER_TEST_MAIN(tst_CanvasView, QGuiApplication)
#include "tst_canvasview.moc"
