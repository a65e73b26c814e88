// A linked-room cast end to end on the test network: this program's session client casts its
// screen in the linked-room mode to the hub role in orbicaster_hub_helper (another process, its
// own device identifier), which takes casts as a linked hub does. Both sides run the cross-room
// device manager on the test broker; the laptop's own bridge reaches the test script's gateway.
// The broker-restart case stops the shared broker: it runs only as the serial entry
// tst_linkedroomcast_restart.

#include "BrokerTest.h"
#include "CaptureInfo.h"
#include "CaptureManager.h"
#include "CapturedLog.h"
#include "CastingComponent.h"
#include "HubProcess.h"
#include "JanusBridgeManager.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RemoteDeviceRequest.h"
#include "RemoteJanusManager.h"
#include "RemoteJanusPublisher.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int patience = 60000;
// A broker restart takes the broker's own start, the clients' reconnection and new gateway
// sessions on both sides.
constexpr int restartPatience = 180000;
const QString hubPassword = QStringLiteral("linked-5521-pw");

using BrokerTest::rabbitmqctl;

}

class tst_LinkedRoomCast : public QObject
{
    Q_OBJECT

    // What both sides say about the linked room, for a failure's message.
    QByteArray story(HubProcess &hub)
    {
        QStringList lines;
        RemoteJanusManager *devices = RemoteJanusManager::instance();
        if (RemoteJanusPublisher *publisher = devices->publisher()) {
            lines << QStringLiteral("laptop: key %1, room %2, requests %3, published %4, participants %5, session %6")
                         .arg(devices->key(), publisher->clientInfo().roomNumber.toString())
                         .arg(publisher->remoteRequests().size())
                         .arg(publisher->janusManager()->publishedDevices().size())
                         .arg(publisher->janusManager()->participants().size())
                         .arg(publisher->janusManager()->sessionId().toString());
        }
        const QRegularExpression linked(QStringLiteral("Remote|Bridge|bridge|Janus|janus|Relay|ASSERT"));
        lines << m_log->lines().filter(linked).mid(qMax(0, m_log->lines().filter(linked).size() - 30));
        QStringList hubLines = QString::fromUtf8(hub.transcript()).split(QLatin1Char('\n'));
        hubLines = hubLines.filter(linked);
        lines << QStringLiteral("hub:") << hubLines.mid(qMax(0, hubLines.size() - 30));
        qWarning("%s", qPrintable(lines.join(QLatin1Char('\n'))));
        return "see the warning above";
    }

    // The laptop connects to the hub, the two trade device keys and the laptop casts its first
    // screen in the linked-room mode, until the hub has decoded frames of it from the room.
    void castToTheHub(HubProcess &hub, QSharedPointer<CaptureInfo> *shared)
    {
        QVERIFY(hub.waitForReady());

        OCC::PasswordValidation *password = m_manager->passwordValidation();
        QSignalSpy required(password, &OCC::PasswordValidation::passwordRequired);
        m_manager->connectUsingInfo(HubProcess::address());
        WAIT_VERIFY(required.count() >= 1, patience);
        password->setPassword(hubPassword);
        password->validate();
        WAIT_VERIFY(m_manager->connectionStatus() == ConnectionStatusType::Connected, patience);

        RemoteJanusManager *devices = RemoteJanusManager::instance();
        QVERIFY(devices->publisher());
        // The keys went both ways: the hub's key is one the laptop trusts.
        WAIT_VERIFY(!hub.linkedKey().isEmpty() && devices->isTrustedKey(hub.linkedKey()), patience);

        // The hub role here does not announce linked-room casting; the laptop takes it as if it had.
        OCC::CastingComponent *casting = m_manager->castingComponent();
        casting->setSupported(true);
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        *shared = screens.first();
        casting->shareCaptures({shared->data()});
        WAIT_VERIFY2(hub.linkedFrames() >= 10, story(hub).constData(), patience);
    }

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;
    QString m_gateway;

private Q_SLOTS:
    void initTestCase()
    {
        m_gateway = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (!TransportTest::inTestNetwork() || !BrokerTest::available() || m_gateway.isEmpty())
            QSKIP("needs the test network, broker and gateway of scripts/test.sh");
        registerWebRTCMetaTypes();
        m_log = BrokerTest::attachLogAndConfigure();
        // Before the session's components make the process-wide cross-room manager.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("janusAddress"), m_gateway);
        m_manager = OrbicasterClientManager::instance();
    }

    // The hub's key asks for the cast: the laptop publishes its screen into its room and the hub
    // decodes it as a device; a party the hub never announced asks for it and gets nothing; the
    // laptop ends the cast and the device goes.
    void castThroughTheLinkedRoom()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--linked-room"), m_gateway},
                       QDir::tempPath());
        QSharedPointer<CaptureInfo> screen;
        castToTheHub(hub, &screen);
        if (QTest::currentTestFailed())
            return;
        RemoteJanusManager *devices = RemoteJanusManager::instance();
        RemoteJanusPublisher *publisher = devices->publisher();
        OCC::CastingComponent *casting = m_manager->castingComponent();
        QCOMPARE(publisher->remoteRequests().size(), 1);
        // The hub asks as hubs do, without a token.
        QCOMPARE(publisher->remoteRequests().first().token, QString());
        const DeviceDescription device(screen.data());
        QVERIFY(publisher->janusManager()->isDevicePublished(device));

        // A second party on the broker, never announced by the hub, asks for the laptop's
        // information and for its screen, naming the laptop's key as token; then without one.
        Party stranger;
        WAIT_VERIFY(stranger.ready(), brokerPatience);
        RemoteDeviceRequest request;
        request.identifier = stranger.connection->identifier();
        request.token = devices->key();
        request.handlerId = 1;
        request.deviceIdentifier = device;
        const int dropped = m_log->lines().filter(QStringLiteral("was not announced by the hub session")).size();
        stranger.send(QStringLiteral("requireInfo"), {{QStringLiteral("key"), stranger.key}}, devices->key());
        stranger.send(QStringLiteral("publishRequest"), {{QStringLiteral("remoteDeviceRequest"), request.toJson()}},
                      devices->key());
        request.token.clear();
        stranger.send(QStringLiteral("publishRequest"), {{QStringLiteral("remoteDeviceRequest"), request.toJson()}},
                      devices->key());
        WAIT_COMPARE(m_log->lines().filter(QStringLiteral("was not announced by the hub session")).size(),
                     dropped + 3, brokerPatience);
        QTest::qWait(1000);
        QCOMPARE(stranger.recorder.count(), 0);
        QCOMPARE(publisher->remoteRequests().size(), 1);

        // The laptop ends the cast: unpublished, and the hub's device goes.
        casting->shareCaptures({});
        WAIT_VERIFY(publisher->janusManager()->publishedDevices().isEmpty(), patience);
        WAIT_COMPARE(hub.linkedFrames(), -1, patience);

        m_manager->disconnectConnection();
        QVERIFY(hub.stop());
    }

    // The broker restarts while the cast runs: both sides make new gateway sessions, and the hub
    // receives the laptop's screen again from a fresh publish into the laptop's room.
    void castPublishedAgainAfterABrokerRestart()
    {
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_LINKED_RESTART"))
            QSKIP("restarts the shared broker: runs as tst_linkedroomcast_restart");
        if (BrokerTest::env("ORBICASTER_TEST_RABBITMQCTL").isEmpty())
            QSKIP("needs the test broker's rabbitmqctl (scripts/test.sh)");
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--linked-room"), m_gateway},
                       QDir::tempPath());
        QSharedPointer<CaptureInfo> screen;
        castToTheHub(hub, &screen);
        if (QTest::currentTestFailed())
            return;
        RemoteJanusManager *devices = RemoteJanusManager::instance();
        RemoteJanusPublisher *publisher = devices->publisher();
        const DeviceDescription device(screen.data());
        const QVariant firstSession = publisher->janusManager()->sessionId();
        const int lost = hub.linkedLosses();

        const QSharedPointer<RabbitManager> broker = devices->janusRabbitManager();
        QVERIFY(rabbitmqctl(QStringLiteral("stop_app")));
        WAIT_VERIFY(broker->state() != RabbitManager::connected, patience);
        QVERIFY(rabbitmqctl(QStringLiteral("start_app")));
        WAIT_COMPARE(broker->state(), RabbitManager::connected, restartPatience);

        // The old stream went with the old sessions; what the hub decodes from now on comes from
        // the publish into the laptop's new session.
        WAIT_VERIFY2(publisher->janusManager()->sessionId() != firstSession
                         && publisher->janusManager()->isDevicePublished(device),
                     story(hub).constData(), restartPatience);
        WAIT_VERIFY2(hub.linkedLosses() > lost, story(hub).constData(), restartPatience);
        hub.forgetLinked();
        WAIT_VERIFY2(hub.linkedFrames() >= 10, story(hub).constData(), restartPatience);
        QCOMPARE(publisher->remoteRequests().size(), 1);

        m_manager->castingComponent()->shareCaptures({});
        WAIT_VERIFY(publisher->janusManager()->publishedDevices().isEmpty(), patience);
        m_manager->disconnectConnection();
        QVERIFY(hub.stop());
    }

private:
    // A party of the test's own on the cross-room exchange, with an identifier of its own.
    struct Party
    {
        Party()
            : key(QUuid::createUuid().toString(QUuid::WithoutBraces))
            , connection(RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager)
                             ->createConnection(QStringLiteral("RemoteJanusMananger"),
                                                QStringLiteral("stranger-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                RabbitConnectionType::remoteJanusManager))
            , recorder(connection)
        {
            connection->addRoutingKey(key);
        }
        bool ready() const { return connection->isReady() && connection->routingKeys().contains(key); }
        void send(const QString &request, QVariantMap payload, const QString &to)
        {
            payload.insert(QStringLiteral("fromListener"), true);
            payload.insert(QStringLiteral("key"), key);
            connection->sendRequest(request, payload, to);
        }
        QString key;
        QSharedPointer<RabbitConnection> connection;
        BrokerTest::Recorder recorder;
    };
};

ORBICASTER_TEST_MAIN(tst_LinkedRoomCast, QGuiApplication)
#include "tst_linkedroomcast.moc"
