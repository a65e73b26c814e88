// The feed item of the crossroom bundle and its controller, as the screens use them: items in a
// real window on the test display, fed by a real capture of the display's screen, by devices of
// the process-wide registry, and talking back to a real peer connection. Any QML warning fails
// the test.

#include "ApplicationSettingsManager.h"
#include "CaptureManager.h"
#include "DeviceFeedController.h"
#include "DeviceFrameProvider.h"
#include "DeviceHandler.h"
#include "MessageEnvelope.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"
#include "TouchForwarder.h"
#include "TryingAgain.h"
#include "WebRTCDeviceObject.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int frameTimeoutMs = 20000;
constexpr int negotiationTimeoutMs = 20000;

// A registry device without frames of its own: each provider it makes is a plain one.
class FakeDevice : public DeviceObject
{
    Q_OBJECT
public:
    FakeDevice(const QString &name, const QString &displayName)
    {
        this->name = name;
        this->displayName = displayName;
    }
    DeviceFrameProvider *createFrameProvider() override
    {
        ++providersMade;
        return new DeviceFrameProvider;
    }
    int providersMade = 0;
};

// Registered for one test and withdrawn at its end, whatever happens in between.
class Registration
{
public:
    explicit Registration(DeviceObject *device)
        : m_device(device)
    {
        DeviceHandler::Shared()->addDeviceObject(device);
    }
    ~Registration() { withdraw(); }
    void withdraw()
    {
        if (m_device)
            DeviceHandler::Shared()->removeDeviceObject(m_device);
        m_device = nullptr;
    }

private:
    DeviceObject *m_device;
};

// The item under test is "subject", 400 x 300 at the window's origin, with subjectBody's
// properties. Unless they say otherwise it starts invisible, so that a test sets what it shows
// before anything is bound.
QByteArray windowAround(QByteArray subjectBody)
{
    if (!subjectBody.contains("visible:"))
        subjectBody.prepend("visible: false; ");
    return QByteArray(R"(
        import QtQuick 2.15
        import QtQuick.Window 2.15
        import crossroom 1.0
        Window {
            flags: Qt.Window | Qt.WindowDoesNotAcceptFocus
            width: 400
            height: 300
            visible: true
            color: 'black'
            property Item subjectItem: subject
            property Item holderItem: holder
            Item {
                id: holder
                anchors.fill: parent
                DeviceFeedItem {
                    id: subject
                    width: 400
                    height: 300
        )") + subjectBody + "\n}\n}\n}\n";
}

// A laptop and a hub over real peer connections on the test network: the hub's peer connection
// to the laptop is what a registry device of the laptop's stream carries; what the hub sends
// through it arrives in laptopMessages.
class PeerLink : public QObject
{
    Q_OBJECT
public:
    PeerLink()
        : laptop(TLWebRTCManager::create())
        , hub(TLWebRTCManager::create())
    {
        connect(laptop.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &) { deliver(hub, msg, laptopId, QStringLiteral("Laptop")); });
        connect(hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &) { deliver(laptop, msg, hubId, QStringLiteral("Hub")); });
        connect(laptop.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](const QByteArray &buffer, const QString &) {
                    const QJsonObject message = QJsonDocument::fromJson(buffer).object();
                    // The channels' own probes are not the feed's.
                    if (message.contains(QStringLiteral("request")))
                        laptopMessages.append(message);
                });
    }
    ~PeerLink() override
    {
        laptop->removePeerConnection(hubId);
        hub->removePeerConnection(laptopId);
    }

    void start()
    {
        laptopPeer = laptop->peerConnection(hubId, false, true);
        laptopPeer->requestRenegotiation(false);
    }
    QSharedPointer<TLPeerConnection> hubPeer() const { return hub->peerConnection(laptopId, false, false); }
    bool connected() const
    {
        const QSharedPointer<TLPeerConnection> hubSide = hubPeer();
        return laptopPeer && hubSide && laptopPeer->connectionState() == TLPeerConnection::Connected
               && hubSide->connectionState() == TLPeerConnection::Connected;
    }

    static inline const QString laptopId = QStringLiteral("laptop-feed");
    static inline const QString hubId = QStringLiteral("hub-feed");

    QSharedPointer<TLWebRTCManager> laptop;
    QSharedPointer<TLWebRTCManager> hub;
    QSharedPointer<TLPeerConnection> laptopPeer;
    QList<QJsonObject> laptopMessages;

private:
    void deliver(const QSharedPointer<TLWebRTCManager> &to, QVariantMap msg, const QString &from,
                 const QString &displayName)
    {
        msg.insert(MessageEnvelope::metaKey,
                   QVariantMap{{QStringLiteral("identifier"), from}, {QStringLiteral("displayName"), displayName}});
        const QWeakPointer<TLWebRTCManager> target = to;
        QMetaObject::invokeMethod(
            this,
            [target, msg] {
                if (const QSharedPointer<TLWebRTCManager> manager = target.toStrongRef())
                    manager->handleSignalMessage(msg);
            },
            Qt::QueuedConnection);
    }
};

QJsonObject request(const QString &name, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("request"), name}, {QStringLiteral("data"), data}};
}

QJsonObject point(double x, double y)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

class TestDeviceFeed : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QQuickWindow> show(const QByteArray &subjectBody = QByteArray())
    {
        QQmlComponent component(m_engine.get());
        component.setData(windowAround(subjectBody), QUrl(QStringLiteral("qrc:/tst_devicefeed/probe.qml")));
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            qWarning("%s", qPrintable(component.errorString()));
            return {};
        }
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(root.release()));
        if (window && !QTest::qWaitForWindowExposed(window.get(), 20000))
            qWarning("window not exposed");
        return window;
    }

    static QQuickItem *subject(QQuickWindow *window) { return window->property("subjectItem").value<QQuickItem *>(); }
    static DeviceFeedController *controller(QQuickItem *item)
    {
        return item->findChild<DeviceFeedController *>(QStringLiteral("deviceFeedController"));
    }
    static QQuickItem *videoOutput(QQuickItem *item) { return item->property("feed").value<QQuickItem *>(); }
    static QSharedPointer<CaptureInfo> screen() { return CaptureManager::Shared()->desktopCaptures().value(0); }

    void tap(QQuickWindow *window, const QPoint &at)
    {
        QTest::touchEvent(window, m_touchDevice).press(0, at, window);
        QTest::touchEvent(window, m_touchDevice).release(0, at, window);
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    QTouchDevice *m_touchDevice = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // No ICE servers: host candidates on the test network's addresses only.
        QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
        QSettings().sync();
        registerCrossroomQmlTypes();
        registerResources();
        m_touchDevice = QTest::createTouchDevice();
        m_warnings = std::make_unique<QmlWarningCapture>();
        QVERIFY2(screen(), "the test display lists no screen to capture");
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_warnings->take();
    }

    void cleanup()
    {
        m_engine.reset();
        flushDeferredDeletes();
        ApplicationSettingsManager::instance()->remove(QStringLiteral("slowUpdatesEnabled"));
        const QStringList warnings = m_warnings->takeWithoutMediaLines();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // A local screen, as the share menu's previews show it: the controller's provider draws the
    // capture's frames on the item's own VideoOutput.
    void capturedScreenReachesTheVideoOutput()
    {
        const QSharedPointer<CaptureInfo> display = screen();
        std::unique_ptr<QQuickWindow> window = show();
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        QVERIFY(feed);
        QSignalSpy snapshots(feed, &DeviceFeedController::newSnapshot);

        item->setProperty("captureInfo", QVariant::fromValue(display.data()));
        item->setVisible(true);

        QVERIFY(item->property("liveFeed").toBool());
        QCOMPARE(item->property("deviceDisplayName").toString(), display->name());
        DeviceFrameProvider *provider = feed->frameProvider();
        QVERIFY(provider);
        QCOMPARE(videoOutput(item)->property("source").value<QObject *>(), provider);
        QCOMPARE(provider->parent(), feed);
        // The VideoOutput's surface took the provider's format: frames of the screen's size.
        QTRY_VERIFY_WITH_TIMEOUT(!videoOutput(item)->property("sourceRect").toRectF().isEmpty(), frameTimeoutMs);
        QVERIFY(provider->videoSurface() && provider->videoSurface()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(snapshots.count() >= 1, frameTimeoutMs);
        const QImage picture = snapshots.first().first().value<QImage>();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), videoOutput(item)->property("sourceRect").toRectF().size().toSize());
        // The output keeps the screen's shape inside the item.
        const double shape = double(picture.width()) / picture.height();
        QCOMPARE(item->property("deviceAspectRatio").toDouble(), double(provider->aspectRatio()));
        QVERIFY(qAbs(videoOutput(item)->width() / videoOutput(item)->height() - shape) < 0.01);
    }

    // Hidden items bind nothing and drop what they showed; showing binds at once. An item hidden
    // by its parent counts as hidden.
    void visibilityGatesTheFeed_data()
    {
        QTest::addColumn<bool>("registryDevice");
        QTest::addColumn<bool>("hiddenByParent");
        QTest::newRow("capture") << false << false;
        QTest::newRow("registry device") << true << false;
        QTest::newRow("capture, parent hidden") << false << true;
    }

    void visibilityGatesTheFeed()
    {
        QFETCH(bool, registryDevice);
        QFETCH(bool, hiddenByParent);
        FakeDevice device(QStringLiteral("gate-device"), QStringLiteral("Gate"));
        Registration registration(&device);
        std::unique_ptr<QQuickWindow> window = show();
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        if (registryDevice)
            item->setProperty("deviceName", device.name);
        else
            item->setProperty("captureInfo", QVariant::fromValue(screen().data()));

        QVERIFY(!feed->frameProvider());
        QVERIFY(!feed->boundDevice());
        QVERIFY(!item->property("liveFeed").toBool());
        QCOMPARE(device.providersMade, 0);

        item->setVisible(true);
        QPointer<DeviceFrameProvider> provider = feed->frameProvider();
        QVERIFY(provider);
        QVERIFY(item->property("liveFeed").toBool());
        QCOMPARE(item->property("deviceDisplayName").toString(), registryDevice ? device.displayName : screen()->name());
        QCOMPARE(device.providersMade, registryDevice ? 1 : 0);

        QSignalSpy names(feed, &DeviceFeedController::deviceDisplayNameChanged);
        if (hiddenByParent)
            window->property("holderItem").value<QQuickItem *>()->setVisible(false);
        else
            item->setVisible(false);
        QVERIFY(!feed->visible());
        QVERIFY(!feed->frameProvider());
        QVERIFY(!feed->boundDevice());
        QVERIFY(!item->property("liveFeed").toBool());
        QCOMPARE(item->property("deviceDisplayName").toString(), QString());
        QVERIFY(names.count() >= 1);
        QTRY_VERIFY(provider.isNull());
    }

    // The share lists make new descriptions at every refresh: the same source keeps its feed.
    void captureInfoOfTheSameSourceChangesNothing()
    {
        const QSharedPointer<CaptureInfo> display = screen();
        std::unique_ptr<QQuickWindow> window = show(QByteArrayLiteral("visible: true"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        item->setProperty("captureInfo", QVariant::fromValue(display.data()));
        const QPointer<DeviceFrameProvider> provider = feed->frameProvider();
        QVERIFY(provider);
        QSignalSpy infos(feed, &DeviceFeedController::captureInfoChanged);
        QSignalSpy providers(feed, &DeviceFeedController::frameProviderChanged);

        const QSharedPointer<CaptureInfo> sameSource =
            (new CaptureInfo(display->captureID(), QStringLiteral("refreshed"), CaptureInfo::Desktop))->sharedPointer();
        item->setProperty("captureInfo", QVariant::fromValue(sameSource.data()));
        QCOMPARE(infos.count(), 0);
        QCOMPARE(providers.count(), 0);
        QCOMPARE(feed->frameProvider(), provider.data());
        QCOMPARE(feed->captureInfo(), display.data());

        // Another source rebinds, with a provider of its own even when it cannot be captured.
        const QSharedPointer<CaptureInfo> elsewhere =
            (new CaptureInfo(QStringLiteral("no-such-window"), QStringLiteral("Gone"), CaptureInfo::Window))->sharedPointer();
        item->setProperty("captureInfo", QVariant::fromValue(elsewhere.data()));
        QCOMPARE(infos.count(), 1);
        QVERIFY(feed->frameProvider());
        QVERIFY(feed->frameProvider() != provider.data());
        QCOMPARE(item->property("deviceDisplayName").toString(), QStringLiteral("Gone"));
        QTRY_VERIFY(provider.isNull());

        // Cleared, the item shows nothing; cleared again, nothing happens.
        item->setProperty("captureInfo", QVariant::fromValue<CaptureInfo *>(nullptr));
        QCOMPARE(infos.count(), 2);
        QVERIFY(!feed->frameProvider());
        QVERIFY(!item->property("liveFeed").toBool());
        item->setProperty("captureInfo", QVariant::fromValue<CaptureInfo *>(nullptr));
        QCOMPARE(infos.count(), 2);
    }

    // A device named before it exists is bound when the registry announces it, and unbound when
    // the registry withdraws it; withdrawing another device of that name leaves the feed alone.
    void registryDeviceFollowsAnnouncements()
    {
        FakeDevice device(QStringLiteral("late-device"), QStringLiteral("Projector"));
        FakeDevice twin(device.name, QStringLiteral("Twin"));
        std::unique_ptr<QQuickWindow> window = show(QByteArrayLiteral("visible: true; deviceName: 'late-device'"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        QVERIFY(!feed->frameProvider());
        QVERIFY(!item->property("liveFeed").toBool());

        Registration registration(&device);
        QPointer<DeviceFrameProvider> provider = feed->frameProvider();
        QVERIFY(provider);
        QCOMPARE(feed->boundDevice(), &device);
        QVERIFY(item->property("liveFeed").toBool());
        QCOMPARE(item->property("deviceDisplayName").toString(), QStringLiteral("Projector"));

        DeviceHandler::Shared()->removeDeviceObject(&twin);
        QCOMPARE(feed->frameProvider(), provider.data());
        QCOMPARE(feed->boundDevice(), &device);

        QSignalSpy providers(feed, &DeviceFeedController::frameProviderChanged);
        registration.withdraw();
        QCOMPARE(providers.count(), 1);
        QVERIFY(!feed->frameProvider());
        QVERIFY(!feed->boundDevice());
        QVERIFY(!item->property("liveFeed").toBool());
        QCOMPARE(item->property("deviceDisplayName").toString(), QString());
        QTRY_VERIFY(provider.isNull());
    }

    // The creator announces an update when it swapped the stream under its device: only the
    // device bound gets a fresh provider, not another one that took the same display name.
    void updateRenewsOnlyTheBoundDevice()
    {
        FakeDevice device(QStringLiteral("room-device"), QStringLiteral("Room"));
        FakeDevice lookAlike(QStringLiteral("other-device"), QStringLiteral("Room"));
        Registration registration(&device);
        Registration lookAlikeRegistration(&lookAlike);
        std::unique_ptr<QQuickWindow> window = show(QByteArrayLiteral("visible: true; deviceName: 'room-device'"));
        QVERIFY(window);
        DeviceFeedController *feed = controller(subject(window.get()));
        const QPointer<DeviceFrameProvider> first = feed->frameProvider();
        QVERIFY(first);
        QSignalSpy providers(feed, &DeviceFeedController::frameProviderChanged);

        DeviceHandler::Shared()->updateDeviceObject(&lookAlike);
        QCOMPARE(providers.count(), 0);
        QCOMPARE(feed->frameProvider(), first.data());
        QCOMPARE(lookAlike.providersMade, 0);

        DeviceHandler::Shared()->updateDeviceObject(&device);
        QCOMPARE(providers.count(), 1);
        QVERIFY(feed->frameProvider());
        QVERIFY(feed->frameProvider() != first.data());
        QCOMPARE(device.providersMade, 2);
        QCOMPARE(feed->boundDevice(), &device);
        QCOMPARE(videoOutput(subject(window.get()))->property("source").value<QObject *>(), feed->frameProvider());
        QTRY_VERIFY(first.isNull());
    }

    // Off screen the feed draws few frames, unless the setting says otherwise; writing onScreen
    // itself only records it.
    void offScreenSlowsTheFeed_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("slowedOffScreen");
        QTest::newRow("setting absent") << QVariant() << true;
        QTest::newRow("enabled") << QVariant(true) << true;
        QTest::newRow("disabled") << QVariant(false) << false;
    }

    void offScreenSlowsTheFeed()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, slowedOffScreen);
        if (setting.isValid())
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("slowUpdatesEnabled"), setting);
        FakeDevice device(QStringLiteral("screen-device"), QStringLiteral("Wall"));
        Registration registration(&device);
        std::unique_ptr<QQuickWindow> window = show(QByteArrayLiteral("visible: true; deviceName: 'screen-device'"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        DeviceFrameProvider *provider = feed->frameProvider();
        QVERIFY(provider);
        QSignalSpy onScreen(feed, &DeviceFeedController::onScreenChanged);

        QVERIFY(QMetaObject::invokeMethod(item, "deviceOnScreen", Q_ARG(QVariant, false)));
        QCOMPARE(onScreen.count(), 1);
        QCOMPARE(onScreen.first().first().toBool(), false);
        QCOMPARE(provider->slowUpdates(), slowedOffScreen);

        QVERIFY(QMetaObject::invokeMethod(item, "deviceOnScreen", Q_ARG(QVariant, true)));
        QCOMPARE(onScreen.count(), 2);
        QVERIFY(!provider->slowUpdates());

        feed->setProperty("onScreen", false);
        QCOMPARE(onScreen.count(), 3);
        QVERIFY(!provider->slowUpdates());
    }

    // The registry relays requests from every client; only the bound feed's own peer clears its
    // annotations.
    void clearAnnotationsOnlyFromTheFeedsPeer()
    {
        const QSharedPointer<TLWebRTCManager> manager = TLWebRTCManager::create();
        const QString peerId = QStringLiteral("annotating-laptop");
        const QSharedPointer<TLPeerConnection> peer = manager->peerConnection(peerId, true, true);
        QVERIFY(peer);
        WebRTCDeviceObject device;
        device.name = peerId;
        device.displayName = QStringLiteral("Laptop");
        device.setPeerConnection(peer.data());
        Registration registration(&device);
        std::unique_ptr<QQuickWindow> window = show(QByteArrayLiteral("visible: true; deviceName: 'annotating-laptop'"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        QCOMPARE(feed->boundDevice(), &device);
        QSignalSpy actions(feed, &DeviceFeedController::sendFeedAction);
        QSignalSpy cleared(item, SIGNAL(clearAnnotations()));
        const QVariantMap clear{{QStringLiteral("request"), QStringLiteral("clearAnnotations")}};

        DeviceHandler::Shared()->handlePeerMessage(clear, QStringLiteral("another-laptop"));
        DeviceHandler::Shared()->handlePeerMessage({{QStringLiteral("request"), QStringLiteral("undo")}}, peerId);
        // A client that named itself after the feed's display name is still another client.
        DeviceHandler::Shared()->handlePeerMessage(clear, device.displayName);
        QCOMPARE(actions.count(), 0);
        QCOMPARE(cleared.count(), 0);

        DeviceHandler::Shared()->handlePeerMessage(clear, peerId);
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().first().value<DeviceFeedController::OnScreenActions>(),
                 DeviceFeedController::ClearAnnotations);
        QCOMPARE(cleared.count(), 1);

        manager->removePeerConnection(peerId);
    }

    // Taps on a registry feed travel to its sender as fractions of the feed measured from its
    // top-left corner: single, double, and single again; a long press sends nothing.
    void tapsReachTheFeedsSender()
    {
        PeerLink link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.connected(), negotiationTimeoutMs);
        WebRTCDeviceObject device;
        device.name = PeerLink::laptopId;
        device.displayName = QStringLiteral("Laptop");
        device.setPeerConnection(link.hubPeer().data());
        Registration registration(&device);
        std::unique_ptr<QQuickWindow> window =
            show(QByteArrayLiteral("visible: true; touchBackEnabled: true; deviceName: 'laptop-feed'"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        QCOMPARE(controller(item)->boundDevice(), &device);
        // No frame yet: the feed is a square in the middle of the 400 x 300 item.
        QQuickItem *output = videoOutput(item);
        QCOMPARE(output->position(), QPointF(50, 0));
        QCOMPARE(output->size(), QSizeF(300, 300));
        const QPoint nearTopLeft(50 + 30, 60);

        // Three quick taps. The feed tells taps apart on the wall clock: on a machine so loaded
        // that the three took longer than the tap time, they are slow taps, rightly read apart,
        // not the gesture tested here; the person pauses and taps again. What the feed sends
        // after them shows that nothing else came: the data channel keeps the order.
        const QList<QJsonObject> taps{request(QStringLiteral("clickRequest"), point(0.1, 0.2)),
                                      request(QStringLiteral("doubleClickRequest"), point(0.1, 0.2)),
                                      request(QStringLiteral("clickRequest"), point(0.1, 0.2))};
        const QJsonObject marker = request(QStringLiteral("disconnectDesktopStream"), QJsonObject());
        bool quick = false;
        const TryingAgain::Outcome tapped = TryingAgain::untilItWorks(
            "the three quick taps",
            [&] {
                link.laptopMessages.clear();
                QElapsedTimer taking;
                taking.start();
                tap(window.get(), nearTopLeft);
                tap(window.get(), nearTopLeft);
                tap(window.get(), nearTopLeft);
                quick = taking.elapsed() <= DeviceFeedController::tapIntervalMs;
                QVERIFY(QMetaObject::invokeMethod(item, "disconnectDevice"));
            },
            [&] { return quick && link.laptopMessages.contains(marker); },
            [&] {
                return !quick && link.laptopMessages.contains(marker)
                    ? TryingAgain::Failure::explained(QStringLiteral("the three taps took longer than the tap time"))
                    : TryingAgain::Failure::none();
            },
            [] { QTest::qWait(int(DeviceFeedController::tapIntervalMs) + 200); }, negotiationTimeoutMs,
            "pauses and taps again");
        QVERIFY(tapped.succeeded);
        QCOMPARE(link.laptopMessages, taps + QList<QJsonObject>{marker});
        link.laptopMessages.clear();

        // Held past the tap time: nothing goes. The data channel keeps its order, so the
        // message after it shows that nothing came before.
        QTest::touchEvent(window.get(), m_touchDevice).press(0, nearTopLeft, window.get());
        QTest::qWait(int(DeviceFeedController::tapIntervalMs) + 200);
        QTest::touchEvent(window.get(), m_touchDevice).release(0, nearTopLeft, window.get());
        tap(window.get(), QPoint(50 + 270, 240));
        QVERIFY(QMetaObject::invokeMethod(item, "disconnectDevice"));
        const QList<QJsonObject> after{request(QStringLiteral("clickRequest"), point(0.9, 0.8)),
                                       request(QStringLiteral("disconnectDesktopStream"), QJsonObject())};
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopMessages, after, negotiationTimeoutMs);
    }

    // Touches on a local capture stay on this machine (in the forwarder laid over it, which is
    // bound to the capture), and taps need touch back on.
    void touchAreaOnlyForRegistryFeedsWithTouchBack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("forwarding");
        QTest::newRow("registry feed, touch back") << QByteArray("touchBackEnabled: true; deviceName: 'x'") << true << false;
        QTest::newRow("registry feed") << QByteArray("deviceName: 'x'") << false << false;
        QTest::newRow("capture, touch back") << QByteArray("touchBackEnabled: true") << false << true;
        QTest::newRow("capture") << QByteArray("") << false << false;
    }

    void touchAreaOnlyForRegistryFeedsWithTouchBack()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, enabled);
        QFETCH(bool, forwarding);
        std::unique_ptr<QQuickWindow> window = show(body);
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        if (!body.contains("deviceName"))
            item->setProperty("captureInfo", QVariant::fromValue(screen().data()));
        auto *area = item->findChild<QQuickItem *>(QStringLiteral("deviceFeedTouchArea"));
        QVERIFY(area);
        QCOMPARE(area->isEnabled(), enabled);
        auto *forwarder = item->findChild<TouchForwarder *>(QStringLiteral("deviceFeedTouchForwarder"));
        QVERIFY(forwarder);
        QCOMPARE(forwarder->isEnabled(), forwarding);
        QCOMPARE(forwarder->captureInfo(), item->property("captureInfo").value<CaptureInfo *>());
        if (forwarding) {
            QCOMPARE(forwarder->displayIndex(), 0);
            QCOMPARE(forwarder->targetScreen(), QGuiApplication::screens().first());
        }
    }

    // Requests after the feed's peer connection went away go nowhere, and nothing breaks.
    void requestsAfterThePeerWentAwayAreDropped()
    {
        const QString peerId = QStringLiteral("leaving-laptop");
        const QSharedPointer<TLWebRTCManager> manager = TLWebRTCManager::create();
        QSharedPointer<TLPeerConnection> peer = manager->peerConnection(peerId, true, true);
        QVERIFY(peer);
        WebRTCDeviceObject device;
        device.name = peerId;
        device.setPeerConnection(peer.data());
        Registration registration(&device);
        std::unique_ptr<QQuickWindow> window =
            show(QByteArrayLiteral("visible: true; touchBackEnabled: true; deviceName: 'leaving-laptop'"));
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        DeviceFeedController *feed = controller(item);
        QSignalSpy actions(feed, &DeviceFeedController::sendFeedAction);

        const QPointer<TLPeerConnection> watched(peer.data());
        manager->removePeerConnection(peerId);
        peer.reset();
        QTRY_VERIFY(watched.isNull());
        QVERIFY(!device.peerConnection());

        QCOMPARE(feed->boundDevice(), &device);
        tap(window.get(), QPoint(200, 150));
        tap(window.get(), QPoint(200, 150));
        QVERIFY(QMetaObject::invokeMethod(item, "disconnectDevice"));
        DeviceHandler::Shared()->handlePeerMessage({{QStringLiteral("request"), QStringLiteral("clearAnnotations")}},
                                                   peerId);
        QCOMPARE(actions.count(), 0);
    }
};

ORBICASTER_TEST_MAIN(TestDeviceFeed, QGuiApplication)
#include "tst_devicefeed.moc"
