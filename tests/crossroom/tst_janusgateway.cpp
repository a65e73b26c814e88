// Two of our managers in one video room of the real gateway (the test script's Janus, on the
// test network): one publishes a synthetic picture as a device, the other receives its frames as a
// device object; the device goes when it is unpublished, and comes back with its frames after the
// gateway was restarted under both.

#include "CaptureInfo.h"
#include "ChildProcess.h"
#include "JanusTestSupport.h"
#include "TLJanusManager.h"
#include "TLWebRTCManager.h"
#include "TLVideoSinkInterface.h"
#include "TestEnvironment.h"
#include "WebRTCDeviceObject.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

using Manager = SyntheticDevices<TLJanusManager>;

constexpr int patience = 30000;

class FrameCounter : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame>) override { ++frames; }
    std::atomic<int> frames {0};
};

// The device object B was last given, followed as the manager adds and removes it.
struct ReceivedDevice
{
    explicit ReceivedDevice(TLAbstractJanusManager *manager)
    {
        QObject::connect(manager, &TLAbstractJanusManager::addDeviceObject, &context,
                         [this](DeviceObject *object) { device = qobject_cast<WebRTCDeviceObject *>(object); ++added; });
        QObject::connect(manager, &TLAbstractJanusManager::removeDeviceObject, &context, [this](DeviceObject *object) {
            if (object == device)
                ++removed;
        });
    }
    ~ReceivedDevice() { detach(); }

    // Counts the frames of the current device from now on.
    bool watch()
    {
        detach();
        if (!device || !device->stream())
            return false;
        stream = device->stream();
        counter.frames = 0;
        stream->addVideoSink(&counter);
        return true;
    }
    void detach()
    {
        if (stream)
            stream->removeVideoSink(&counter);
        stream.reset();
    }

    // Connected while this lives, as the manager outlives it.
    QObject context;
    QPointer<WebRTCDeviceObject> device;
    QSharedPointer<TLMediaStream> stream;
    FrameCounter counter;
    int added = 0;
    int removed = 0;
};

}

class TestJanusGateway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerWebRTCMetaTypes();
        m_address = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (m_address.isEmpty())
            QSKIP("no test gateway: run through scripts/test.sh");
    }

    void publishReceiveUnpublishAndRestart()
    {
        Manager a(QStringLiteral("hub-a"));
        Manager b(QStringLiteral("hub-b"));
        QSignalSpy roomMade(&a, &TLAbstractJanusManager::didUpdateRoomSignal);
        a.connectToServer(m_address);
        QTRY_COMPARE_WITH_TIMEOUT(roomMade.count(), 1, patience);
        const QVariant room = a.room();
        QVERIFY(room.toLongLong() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.mainVideoRoomJoinId().isValid(), patience);

        b.connectToServer(m_address);
        b.setRoom(room);
        QTRY_VERIFY_WITH_TIMEOUT(b.mainVideoRoomJoinId().isValid(), patience);
        QCOMPARE(b.room(), room);

        // A's device as A describes it; B asks for it by that description.
        auto *capture = new CaptureInfo(QStringLiteral("synthetic-0"), QStringLiteral("Synthetic"), CaptureInfo::Desktop);
        DeviceDescription device(capture);
        device.host = QStringLiteral("hub-a-host");
        ReceivedDevice received(&b);
        b.listenToDevice(device);
        a.publishDevice(device, false);
        QTRY_VERIFY_WITH_TIMEOUT(a.isDevicePublished(device), patience);
        QTRY_COMPARE_WITH_TIMEOUT(received.added, 1, patience);
        QCOMPARE(received.device->name, device.toJson());
        QVERIFY(received.watch());
        QTRY_VERIFY_WITH_TIMEOUT(received.counter.frames >= 10, patience);
        // B's list of the room comes from the gateway's own answers, which nothing orders
        // against the frames.
        QTRY_VERIFY_WITH_TIMEOUT(b.participants().size() >= 1, patience);

        // Unpublished: B's device goes.
        a.unpublishDevice(device);
        QTRY_COMPARE_WITH_TIMEOUT(received.removed, 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(!received.device, patience);
        // The device may go with its peer connection, which the gateway closes apart from the
        // "unpublished" event that takes A off B's list of publishers.
        QTRY_VERIFY_WITH_TIMEOUT(b.publishers().isEmpty(), patience);

        // Published again, then the gateway restarts under both managers: each makes its session
        // again, the room is made again under its id, A publishes its listed device again and B
        // receives it again.
        a.publishDevice(device, false);
        QTRY_COMPARE_WITH_TIMEOUT(received.added, 2, patience);
        received.detach();
        const QStringList restart = qEnvironmentVariable("ORBICASTER_TEST_JANUS_RESTART").split(QLatin1Char(' '));
        QVERIFY(!restart.first().isEmpty());
        QVERIFY(ChildProcess::run(restart.first(), restart.mid(1), 120000).succeeded());
        QTRY_VERIFY_WITH_TIMEOUT(!a.isConnected() || !a.isDevicePublished(device), patience);
        QTRY_COMPARE_WITH_TIMEOUT(received.removed, 2, patience);
        QTRY_VERIFY_WITH_TIMEOUT(a.isConnected() && b.isConnected(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(a.isDevicePublished(device), patience);
        QCOMPARE(a.room(), room);
        QCOMPARE(b.room(), room);
        QTRY_COMPARE_WITH_TIMEOUT(received.added, 3, patience);
        QVERIFY(received.watch());
        QTRY_VERIFY_WITH_TIMEOUT(received.counter.frames >= 10, patience);
        received.detach();
    }

private:
    QString m_address;
};

ORBICASTER_TEST_MAIN(TestJanusGateway, QCoreApplication)
#include "tst_janusgateway.moc"
