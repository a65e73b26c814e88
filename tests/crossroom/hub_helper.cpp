// A hub in a process of its own for tests whose client must not share the hub's process: it
// starts the hub role whatever its application name, takes the test broker from the environment
// of scripts/test.sh, prints "ready <key>" once both endpoints are up, and ends when its standard
// input closes.
//
//   orbicaster_hub_helper [--password TEXT] [--maximum-users N] [--feed | --touch-recorder]
//                         [--gateway ADDRESS] [--linked-room ADDRESS] [--keep-rejected-sections]
//                         [--heartbeat]
//
// With --feed the hub shows, in a window in the lower-right third of the screen, a feed item of
// the first client device it learns of, with touch back on. With --touch-recorder its window
// covers the screen with an item that reports every touch and key event it gets; the remote
// touch markers live in that item. With a gateway the hub holds its conference there, for the
// canvas views of its clients. With --linked-room the hub takes its clients' linked-room casts
// as a linked hub does: it trades device keys with each client, asks the cross-room device
// manager for every device a client starts casting ("startCastingForIdentifier") and lets it go
// at "stopCastingForIdentifier"; its own bridge reaches the gateway at ADDRESS. With
// --keep-rejected-sections the hub answers as a hub of another make does when an offer rejected a
// media section (a laptop's offer after its cast stopped): the section keeps a port, stays in the
// BUNDLE group and says "a=inactive" (RejectedSectionAnswer.h). With --heartbeat it announces the
// "heartbeat" feature and answers its clients' pings, as hubs of other makes do.
//
// Lines on standard input drive the hub for tests that play the hub's user:
//   password TEXT              the hub's password from now on
//   peer CLIENT JSON           a data-channel request to a client
//   end CLIENT REASON          ends that client's session with a reason
//   tap FX FY                  (--feed) a finger tap on the feed at fractions of its picture
//   doubletap FX FY            (--feed) two such taps in quick succession
//   file CLIENT PATH           sends a file to a client over its data channel, as a hub answers
//                              a download
//   managedvc ACTIVE TYPE URL  the hub's managed meeting: mode on (1) or off (0), its service and
//                              its join link
// and it reports on standard output, a line each:
//   identifier ID              the hub's own identifier (after "ready")
//   request CLIENT JSON        a data-channel request a client sent
//   video CLIENT FRAMES W H L  frames decoded so far of the client's cast, the largest size, and
//                              the mean brightness (0-255) of the last frame's lower-left quarter
//   novideo CLIENT             the client's cast has gone
//   device CLIENT              the hub made the client's device
//   window X Y W H             (--feed, --touch-recorder) where the hub's window is, once shown
//   active                     (--touch-recorder) the window has the keyboard focus
//   area X Y W H               the remote touch area changed
//   feed DEVICE LIVE FRAMES    (--feed) the device shown, whether it is bound, frames presented
//   touch TYPE ID:STATE:X,Y... (--touch-recorder) a touch event, points in window coordinates
//   key TYPE CODE MODIFIERS HEX (--touch-recorder) a key event; the text as UTF-16 hex units
//   kept CLIENT MIDS           (--keep-rejected-sections) an answer to the client kept these
//                              rejected sections (mids joined by commas)
//   conference VIEWERS SHOWN   the conference's viewers and whether it shows its screen (1 or
//                              0), at every change of the room's participants
//   gatewayended CLIENT SESSION the gateway confirmed the end of a client's gateway session whose
//                              connection went (the hub let the client go, or it made a new one)
//   linkedkey KEY              (--linked-room) the hub's own device key, after "ready"
//   linked HOST FRAMES         (--linked-room) frames decoded so far of a device received from
//                              the linked room, by the host that publishes it
//   nolinked HOST              (--linked-room) that device has gone

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "DeviceFeedController.h"
#include "DeviceFrameProvider.h"
#include "DeviceDescription.h"
#include "RemoteJanusListener.h"
#include "RemoteJanusManager.h"
#include "WebRTCDeviceObject.h"
#include "OrbicasterServerManager.h"
#include "QmlRegistration.h"
#include "RabbitConnection.h"
#include "RejectedSectionAnswer.h"
#include "RemoteTouchManager.h"
#include "TLJanusRelay.h"
#include "TLWebSocketServer.h"
#include "TLAbstractJanusManager.h"
#include "TLJanusVideoConferenceManager.h"
#include "TLMediaStream.h"
#include "TLPeerConnection.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Counts the decoded frames of one client's cast.
class CastWatcher : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        ++frames;
        // A coarse mean is enough to tell a changing picture from a still one.
        qint64 sum = 0;
        int samples = 0;
        for (int y = frame->height / 2; y < frame->height; y += 4) {
            for (int x = 0; x < frame->width / 2; x += 4) {
                sum += frame->dataY[y * frame->strideY + x];
                ++samples;
            }
        }
        QMutexLocker locker(&lock);
        luma = samples > 0 ? int(sum / samples) : 0;
        if (frame->width * frame->height > largest.width() * largest.height())
            largest = QSize(frame->width, frame->height);
    }

    std::atomic_int frames {0};
    QMutex lock;
    QSize largest;
    int luma = 0;
};

// Reports every touch and key event that reaches it, in the order it gets them.
class EventRecorder : public QQuickItem
{
    Q_OBJECT
public:
    EventRecorder() { setAcceptTouchEvents(true); }

protected:
    void touchEvent(QTouchEvent *event) override
    {
        static const QMap<int, QString> types {{QEvent::TouchBegin, QStringLiteral("begin")},
                                               {QEvent::TouchUpdate, QStringLiteral("update")},
                                               {QEvent::TouchEnd, QStringLiteral("end")},
                                               {QEvent::TouchCancel, QStringLiteral("cancel")}};
        static const QMap<int, QString> states {{Qt::TouchPointPressed, QStringLiteral("pressed")},
                                                {Qt::TouchPointMoved, QStringLiteral("moved")},
                                                {Qt::TouchPointStationary, QStringLiteral("stationary")},
                                                {Qt::TouchPointReleased, QStringLiteral("released")}};
        QStringList points;
        for (const QTouchEvent::TouchPoint &point : event->touchPoints())
            points.append(QStringLiteral("%1:%2:%3,%4")
                              .arg(point.id())
                              .arg(states.value(point.state()))
                              .arg(qRound(point.scenePos().x()))
                              .arg(qRound(point.scenePos().y())));
        report(QStringLiteral("touch %1 %2").arg(types.value(event->type()), points.join(QLatin1Char(' '))));
        event->accept();
    }
    void keyPressEvent(QKeyEvent *event) override { reportKey(QStringLiteral("press"), event); }
    void keyReleaseEvent(QKeyEvent *event) override { reportKey(QStringLiteral("release"), event); }

private:
    static void reportKey(const QString &type, QKeyEvent *event)
    {
        report(QStringLiteral("key %1 %2 %3 %4")
                   .arg(type)
                   .arg(event->key())
                   .arg(int(event->modifiers()))
                   .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(event->text().utf16()),
                                                       event->text().size() * 2)
                                                .toHex())));
        event->accept();
    }
};

const char *feedWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import crossroom 1.0
import DeviceNotificationController 1.0
Window {
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus | Qt.WindowStaysOnTopHint
    width: Screen.width / 3
    height: Screen.height / 3
    x: Screen.width - width
    y: Screen.height - height
    visible: true
    color: "black"
    property Item feedItem: feed
    DeviceNotificationController {
        notifyOnCreation: true
        onAddDeviceObjectName: function(deviceName, displayName) {
            if (feed.deviceName === "")
                feed.deviceName = deviceName;
        }
    }
    DeviceFeedItem {
        id: feed
        anchors.fill: parent
        touchBackEnabled: true
    }
}
)";

const char *recorderWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import HubTest 1.0
import RemoteTouchItemController 1.0
Window {
    flags: Qt.Window | Qt.FramelessWindowHint
    x: 0
    y: 0
    width: Screen.width
    height: Screen.height
    visible: true
    color: "white"
    RemoteTouchItemController {
        containerItem: recorder
    }
    EventRecorder {
        id: recorder
        anchors.fill: parent
        focus: true
    }
}
)";

}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QGuiApplication app(argc, argv);

    QStringList arguments = app.arguments();
    // A linked hub is another device than the test's laptop on this same machine: an alias of its
    // own gives it a device identifier of its own.
    if (arguments.contains(QStringLiteral("--linked-room")))
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("deviceNetworkAlias"), QStringLiteral("linked-hub"));
    BrokerTest::configure();
    const bool feedMode = arguments.removeAll(QStringLiteral("--feed")) > 0;
    const bool recorderMode = arguments.removeAll(QStringLiteral("--touch-recorder")) > 0;
    const bool keepRejectedSections = arguments.removeAll(QStringLiteral("--keep-rejected-sections")) > 0;
    const bool heartbeat = arguments.removeAll(QStringLiteral("--heartbeat")) > 0;
    bool linkedRoom = false;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--password"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterPassword"), arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--gateway"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterKVBAddress"), arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--maximum-users"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("maximumOrbicasterUsers"),
                                                             arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--linked-room")) {
            linkedRoom = true;
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("janusAddress"), arguments.at(i + 1));
        }
    }

    OrbicasterServerManager *hub = OrbicasterServerManager::shared();
    hub->start();
    if (auto *conference = qobject_cast<TLJanusVideoConferenceManager *>(hub->conferenceManager().data())) {
        // Queued: the conference starts or stops showing its screen after it announced the change.
        QObject::connect(
            conference, &TLJanusVideoConferenceManager::didUpdateParticipantsSignal, &app,
            [conference] {
                report(QStringLiteral("conference %1 %2")
                           .arg(conference->viewerCount())
                           .arg(conference->manager()->publishedDevices().isEmpty() ? 0 : 1));
            },
            Qt::QueuedConnection);
    }

    if (TLJanusRelay *relay = hub->janusRelay())
        QObject::connect(relay, &TLJanusRelay::gatewaySessionEnded, &app,
                         [](JanusRelayIdentifier client, QString session) {
                             report(QStringLiteral("gatewayended %1 %2").arg(client.identifier(), session));
                         });

    if (auto *touch = qobject_cast<RemoteTouchManager *>(hub->remoteTouchManager()))
        QObject::connect(touch, &RemoteTouchManager::screenSharingRectChanged, &app, [](QRect area) {
            report(QStringLiteral("area %1 %2 %3 %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
        });

    // The hub's screen, when the test asks for one.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QTouchDevice *fingers = nullptr;
    if (feedMode || recorderMode) {
        registerCrossroomQmlTypes();
        registerResources();
        qmlRegisterType<EventRecorder>("HubTest", 1, 0, "EventRecorder");
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get());
        component.setData(feedMode ? feedWindow : recorderWindow, QUrl(QStringLiteral("qrc:/hub_helper/window.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            qCritical("hub window: %s", qPrintable(component.errorString()));
            return 1;
        }
        fingers = QTest::createTouchDevice();
        QTimer::singleShot(0, &app, [&] {
            if (!QTest::qWaitForWindowExposed(window.get(), 30000))
                qWarning("hub window not exposed");
            const QPoint at = window->mapToGlobal(QPoint(0, 0));
            report(QStringLiteral("window %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(window->width()).arg(window->height()));
            if (recorderMode) {
                QObject::connect(window.get(), &QWindow::activeChanged, &app, [&] {
                    if (window->isActive())
                        report(QStringLiteral("active"));
                });
                window->requestActivate();
                if (window->isActive())
                    report(QStringLiteral("active"));
            }
        });
    }
    QQuickItem *feed = window && feedMode ? window->property("feedItem").value<QQuickItem *>() : nullptr;
    DeviceFeedController *feedController =
        feed ? feed->findChild<DeviceFeedController *>(QStringLiteral("deviceFeedController")) : nullptr;
    QPointer<DeviceFrameProvider> countedProvider;
    int presented = 0;
    QTimer feedReports;
    QObject::connect(&feedReports, &QTimer::timeout, &app, [&] {
        DeviceFrameProvider *provider = feedController->frameProvider();
        if (provider && provider != countedProvider) {
            countedProvider = provider;
            QObject::connect(provider, &DeviceFrameProvider::sendNewFrame, &app, [&] { ++presented; });
        }
        report(QStringLiteral("feed %1 %2 %3")
                   .arg(feedController->deviceName().isEmpty() ? QStringLiteral("-") : feedController->deviceName())
                   .arg(feed->property("liveFeed").toBool() ? 1 : 0)
                   .arg(presented));
    });
    if (feedController)
        feedReports.start(200);
    // A finger tap at fractions of the feed's picture, as a person at the hub taps it.
    const auto tapFeed = [&](double fx, double fy) {
        const auto *video = feed->property("feed").value<QQuickItem *>();
        const QPoint at = video->mapToScene(QPointF(fx * video->width(), fy * video->height())).toPoint();
        QTest::touchEvent(window.get(), fingers).press(0, at, window.get());
        QTest::touchEvent(window.get(), fingers).release(0, at, window.get());
    };

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (hub->webSocketServer()->isListening() && hub->networkConnection()->isReady()) {
            ready.stop();
            std::printf("ready %s\n", qPrintable(hub->orbicasterKey()));
            std::fflush(stdout);
        }
    });
    ready.start(50);

    bool identified = false;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (!ready.isActive() && !identified) {
            identified = true;
            report(QStringLiteral("identifier ") + hub->networkConnection()->identifier());
        }
    });

    // The casts, one per client, and what was last reported of them.
    QMap<QString, QSharedPointer<TLMediaStream>> casts;
    QMap<QString, std::shared_ptr<CastWatcher>> watchers;
    TLWebRTCManager *rtc = hub->webRTCManager().data();

    if (keepRejectedSections) {
        // The hub's own answers pass through here on their way out.
        QObject::disconnect(rtc, &TLWebRTCManager::signalMessageToClientIdentifier, hub,
                            &OrbicasterServerManager::OnSignalMessageToClientIdentifier);
        QObject::connect(rtc, &TLWebRTCManager::signalMessageToClientIdentifier, hub, [hub](QVariantMap msg, QString client) {
            QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            if (signal.value(QStringLiteral("type")).toString() == QLatin1String("answer")) {
                QStringList kept;
                signal.insert(QStringLiteral("sdp"),
                              RejectedSectionAnswer::keepInBundle(signal.value(QStringLiteral("sdp")).toString(), &kept));
                msg.insert(QStringLiteral("signalMessage"), signal);
                if (!kept.isEmpty())
                    report(QStringLiteral("kept %1 %2").arg(client, kept.join(QLatin1Char(','))));
            }
            hub->OnSignalMessageToClientIdentifier(msg, client);
        });
    }
    QObject::connect(rtc, &TLWebRTCManager::streamAddWithClientIdentifier, &app,
                     [&](QSharedPointer<TLMediaStream> stream, QString client) {
                         if (casts.contains(client))
                             casts.value(client)->removeVideoSink(watchers.value(client).get());
                         watchers.insert(client, std::make_shared<CastWatcher>());
                         casts.insert(client, stream);
                         stream->addVideoSink(watchers.value(client).get());
                     });
    QObject::connect(rtc, &TLWebRTCManager::streamRemoveWithClientIdentifier, &app,
                     [&](QSharedPointer<TLMediaStream> stream, QString client) {
                         if (casts.value(client) != stream)
                             return;
                         stream->removeVideoSink(watchers.value(client).get());
                         casts.remove(client);
                         watchers.remove(client);
                         report(QStringLiteral("novideo ") + client);
                     });
    QObject::connect(hub, &OrbicasterServerManager::addDeviceObject, &app,
                     [](DeviceObject *device) { report(QStringLiteral("device ") + device->name); });
    QTimer video;
    QObject::connect(&video, &QTimer::timeout, &app, [&] {
        for (auto it = watchers.cbegin(); it != watchers.cend(); ++it) {
            QMutexLocker locker(&it.value()->lock);
            report(QStringLiteral("video %1 %2 %3 %4 %5")
                       .arg(it.key())
                       .arg(it.value()->frames.load())
                       .arg(it.value()->largest.width())
                       .arg(it.value()->largest.height())
                       .arg(it.value()->luma));
        }
    });
    video.start(200);
    QObject::connect(rtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, &app,
                     [](QByteArray buffer, QString client) {
                         const QJsonDocument json = QJsonDocument::fromJson(buffer);
                         if (json.isObject())
                             report(QStringLiteral("request %1 %2").arg(client, QString::fromUtf8(json.toJson(QJsonDocument::Compact))));
                     });
    if (heartbeat) {
        // After the hub's own answer to the feature request, which this one replaces.
        QObject::connect(rtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, &app,
                         [rtc, hub](QByteArray buffer, QString client) {
                             const QVariantMap msg = QJsonDocument::fromJson(buffer).object().toVariantMap();
                             const QString request = msg.value(QStringLiteral("request")).toString();
                             QVariantMap answer;
                             if (request == QLatin1String("needSupportedFeatures")) {
                                 QVariantMap features = hub->supportedFeatures();
                                 features.insert(QStringLiteral("heartbeat"), true);
                                 answer = {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                           {QStringLiteral("data"), features}};
                             } else if (request == QLatin1String("heartbeatPing")) {
                                 answer = {{QStringLiteral("request"), QStringLiteral("heartbeatPong")},
                                           {QStringLiteral("time"), msg.value(QStringLiteral("time"))}};
                             } else {
                                 return;
                             }
                             if (const QSharedPointer<TLPeerConnection> pc = rtc->peerConnection(client, true, false))
                                 pc->sendData(QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson(QJsonDocument::Indented),
                                              QString());
                         });
    }

    // The linked room: the client's casts arrive as devices of the room it publishes into.
    RemoteJanusManager *linked = linkedRoom ? RemoteJanusManager::instance() : nullptr;
    QList<DeviceDescription> wanted;
    QMap<QString, QSharedPointer<TLMediaStream>> linkedStreams;
    QMap<QString, std::shared_ptr<CastWatcher>> linkedWatchers;
    QTimer linkedTimer;
    if (linked) {
        QObject::connect(&ready, &QTimer::timeout, &app, [&] {
            if (!ready.isActive() && identified)
                report(QStringLiteral("linkedkey ") + linked->key());
        });
        QObject::connect(rtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, &app,
                         [&](QByteArray buffer, QString client) {
                             const QVariantMap msg = QJsonDocument::fromJson(buffer).object().toVariantMap();
                             const QString request = msg.value(QStringLiteral("request")).toString();
                             const QString key = msg.value(QStringLiteral("key")).toString();
                             const DeviceDescription device =
                                 DeviceDescription::fromJson(msg.value(QStringLiteral("deviceIdentifier")).toString());
                             if (request == QLatin1String("remoteDeviceKey")) {
                                 linked->handleRemoteDeviceKey(key);
                                 if (const QSharedPointer<TLPeerConnection> pc = rtc->peerConnection(client, true, false))
                                     pc->sendData(QJsonDocument(QJsonObject {{QStringLiteral("request"), QStringLiteral("remoteDeviceKey")},
                                                                             {QStringLiteral("key"), linked->key()}})
                                                      .toJson(QJsonDocument::Indented),
                                                  QString());
                             } else if (request == QLatin1String("startCastingForIdentifier")) {
                                 if (!wanted.contains(device))
                                     wanted.append(device);
                             } else if (request == QLatin1String("stopCastingForIdentifier")) {
                                 wanted.removeAll(device);
                                 linked->withdrawRemoteDevice(device);
                             }
                         });
        // The client's information may come after its cast started: asked again until it is in.
        QObject::connect(&linkedTimer, &QTimer::timeout, &app, [&] {
            for (const DeviceDescription &device : qAsConst(wanted))
                linked->requestRemoteDevice(device);
            for (auto it = linkedWatchers.cbegin(); it != linkedWatchers.cend(); ++it)
                report(QStringLiteral("linked %1 %2").arg(it.key()).arg(it.value()->frames.load()));
        });
        linkedTimer.start(200);
    }
    // The devices of the linked room arrive through the room clients of the listening sides.
    const auto addLinked = [&](DeviceObject *object) {
        auto *device = qobject_cast<WebRTCDeviceObject *>(object);
        if (!device || !device->stream())
            return;
        const QString name = device->name;
        if (linkedStreams.contains(name))
            linkedStreams.value(name)->removeVideoSink(linkedWatchers.value(name).get());
        linkedWatchers.insert(name, std::make_shared<CastWatcher>());
        linkedStreams.insert(name, device->stream());
        device->stream()->addVideoSink(linkedWatchers.value(name).get());
    };
    const auto removeLinked = [&](DeviceObject *object) {
        const QString name = object ? object->name : QString();
        if (!linkedStreams.contains(name))
            return;
        linkedStreams.value(name)->removeVideoSink(linkedWatchers.value(name).get());
        linkedStreams.remove(name);
        linkedWatchers.remove(name);
        report(QStringLiteral("nolinked ") + name);
    };
    QList<QPointer<TLAbstractJanusManager>> hooked;
    if (linked) {
        QObject::connect(&linkedTimer, &QTimer::timeout, &app, [&] {
            const QList<RemoteJanusListener *> listeners = linked->listeners();
            for (RemoteJanusListener *listener : listeners) {
                TLAbstractJanusManager *room = listener->janusManager();
                if (!room || hooked.contains(room))
                    continue;
                hooked.append(room);
                QObject::connect(room, &TLAbstractJanusManager::addDeviceObject, &app, addLinked);
                QObject::connect(room, &TLAbstractJanusManager::removeDeviceObject, &app, removeLinked);
            }
        });
    }

    QByteArray pending;
    const auto command = [&](const QString &line) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        if (verb == QLatin1String("password")) {
            hub->setOrbicasterPassword(line.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("peer")) {
            const QString client = line.section(QLatin1Char(' '), 1, 1);
            const QByteArray message = line.section(QLatin1Char(' '), 2).toUtf8();
            if (const QSharedPointer<TLPeerConnection> pc = rtc->peerConnection(client, true, false))
                pc->sendData(QJsonDocument::fromJson(message).toJson(QJsonDocument::Indented), QString());
        } else if ((verb == QLatin1String("tap") || verb == QLatin1String("doubletap")) && feed) {
            const double fx = line.section(QLatin1Char(' '), 1, 1).toDouble();
            const double fy = line.section(QLatin1Char(' '), 2, 2).toDouble();
            tapFeed(fx, fy);
            if (verb == QLatin1String("doubletap")) {
                QTest::qWait(60);
                tapFeed(fx, fy);
            }
        } else if (verb == QLatin1String("file")) {
            const QString client = line.section(QLatin1Char(' '), 1, 1);
            if (const QSharedPointer<TLPeerConnection> pc = rtc->peerConnection(client, true, false))
                pc->sendFile(line.section(QLatin1Char(' '), 2), QUuid::createUuid());
        } else if (verb == QLatin1String("managedvc")) {
            // managedvc <0|1> <type> <url>: the hub's user sets up its managed meeting.
            hub->setVcModeActive(line.section(QLatin1Char(' '), 1, 1) == QLatin1String("1"));
            hub->setManagedVCType(line.section(QLatin1Char(' '), 2, 2));
            hub->setManagedVCURL(line.section(QLatin1Char(' '), 3));
        } else if (verb == QLatin1String("end")) {
            hub->sendRequest(QStringLiteral("sessionEnded"), line.section(QLatin1Char(' '), 1, 1),
                             {{QStringLiteral("reason"), line.section(QLatin1Char(' '), 2)}});
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(got));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            command(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    const int status = app.exec();
    feedReports.stop();
    window.reset();
    engine.reset();
    for (auto it = casts.cbegin(); it != casts.cend(); ++it)
        it.value()->removeVideoSink(watchers.value(it.key()).get());
    casts.clear();
    for (auto it = linkedStreams.cbegin(); it != linkedStreams.cend(); ++it)
        it.value()->removeVideoSink(linkedWatchers.value(it.key()).get());
    linkedStreams.clear();
    delete hub;
    return status;
}

#include "hub_helper.moc"
