// The hub canvas view on the laptop: the view component driven through the slots the session
// manager drives, with a recording video-room client in place of the gateway client; the touch
// controls' messages; and the mode controller as QML items reach it.

#include "Access.h"
#include "AccessModuleController.h"
#include "AccessTouchControls.h"
#include "AccessVideoRoomClient.h"
#include "DeviceHandler.h"
#include "DeviceObject.h"
#include "OrbicasterClientManager.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "SupportedFeatures.h"
#include "TLCommon.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Records what the view asks of its client.
class RecordingClient : public AccessVideoRoomClient
{
public:
    static inline QList<RecordingClient *> made;
    static inline QStringList closed;

    RecordingClient(const QString &identifier, const QString &secondName, const QVariant &room)
        : identifier(identifier)
        , secondName(secondName)
        , room(room)
    {
        made.append(this);
    }
    ~RecordingClient() override { made.removeAll(this); }

    void listenToDevice(const QString &description) override { calls << QStringLiteral("listen ") + description; }
    void setPin(const QString &pin) override { calls << QStringLiteral("pin ") + pin; }
    void createSession() override { calls << QStringLiteral("create"); }
    void close() override { closed << identifier; calls << QStringLiteral("close"); }
    void handleJanusMessage(QVariantMap msg) override { fromGateway.append(msg); }

    QString identifier;
    QString secondName;
    QVariant room;
    QStringList calls;
    QList<QVariantMap> fromGateway;
};

QVariantMap conferenceInfo(const QVariant &room = 77.0, const QVariant &pin = QVariant())
{
    QVariantMap info {{QStringLiteral("request"), QStringLiteral("conferenceInfo")},
                      {QStringLiteral("screenCaptureDeviceName"), QStringLiteral("{\"name\":\"screen\"}")}};
    if (room.isValid())
        info.insert(QStringLiteral("room"), room);
    if (pin.isValid())
        info.insert(QStringLiteral("pin"), pin);
    return info;
}

QStringList requestsOf(const QSignalSpy &spy)
{
    QStringList requests;
    for (const QList<QVariant> &call : spy)
        requests << call.at(0).toMap().value(QStringLiteral("request")).toString();
    return requests;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}

class TestAccess : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<OrbicasterClientManager> manager;
    OCC::Access *access = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        OCC::Access::setVideoRoomClientFactory(
            [](const QString &identifier, const QString &secondName, const QVariant &room) -> AccessVideoRoomClient * {
                return new RecordingClient(identifier, secondName, room);
            });
        registerConnectionQmlTypes();
    }

    // A fresh view on a session whose hub offers its canvas.
    void init()
    {
        manager = std::make_unique<OrbicasterClientManager>();
        access = manager->access();
        manager->supportedFeatures()->setOrbicasterView(true);
        RecordingClient::closed.clear();
    }
    void cleanup()
    {
        manager.reset();
        settle();
        QCOMPARE(RecordingClient::made.size(), 0);
    }

    // Opening the view before the session is up asks nothing; the request goes out on connect.
    // The hub's answer starts one client for this laptop in the hub's room, which subscribes to
    // the hub's screen; its feed ends the waiting.
    void openingTheView()
    {
        QSignalSpy sent(access, &OCC::Access::sendMessage);
        QSignalSpy connecting(access, &OCC::Access::connectingChanged);
        access->setActive(true);
        QCOMPARE(sent.count(), 0);
        QVERIFY(!access->connecting());
        access->handleConnect();
        QCOMPARE(requestsOf(sent), QStringList {QStringLiteral("remoteConferenceInfo")});
        QVERIFY(access->connecting());

        access->handleMessage(conferenceInfo());
        QCOMPARE(RecordingClient::made.size(), 1);
        RecordingClient *client = RecordingClient::made.first();
        QCOMPARE(client->identifier, TLCommon::ocIdentifier());
        QCOMPARE(client->secondName, QStringLiteral("Access"));
        QCOMPARE(client->room, QVariant(77.0));
        QCOMPARE(client->calls, (QStringList {QStringLiteral("pin "), QStringLiteral("listen {\"name\":\"screen\"}"),
                                              QStringLiteral("create")}));

        // Gateway traffic both ways over the session.
        Q_EMIT client->sendMessageToJanus({{QStringLiteral("janus"), QStringLiteral("create")}});
        QCOMPARE(sent.last().at(0).toMap(),
                 (QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                               {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("create")}}}}));
        access->handleMessage({{QStringLiteral("request"), QStringLiteral("janusRelayMessage")},
                               {QStringLiteral("msg"), QVariantMap {{QStringLiteral("janus"), QStringLiteral("ack")}}}});
        QCOMPARE(client->fromGateway.size(), 1);

        DeviceObject feed;
        feed.name = QStringLiteral("hub-screen");
        QSignalSpy names(access, &OCC::Access::deviceNameChanged);
        Q_EMIT client->addDeviceObject(&feed);
        QCOMPARE(access->deviceName(), QStringLiteral("hub-screen"));
        QVERIFY(!access->connecting());
        QCOMPARE(names.count(), 1);
        QCOMPARE(connecting.count(), 2);
    }

    // A second answer replaces the client; closing the view ends it; losing the session ends it
    // too but keeps the view open, so the next connection asks again.
    void clientLifetime()
    {
        access->handleConnect();
        access->setActive(true);
        access->handleMessage(conferenceInfo());
        access->handleMessage(conferenceInfo(78.0));
        QCOMPARE(RecordingClient::closed.size(), 1);
        settle();
        QCOMPARE(RecordingClient::made.size(), 1);
        QCOMPARE(RecordingClient::made.first()->room, QVariant(78.0));

        access->handleDisconnect();
        settle();
        QCOMPARE(RecordingClient::made.size(), 0);
        QVERIFY(access->active());
        QSignalSpy sent(access, &OCC::Access::sendMessage);
        access->handleConnect();
        QCOMPARE(requestsOf(sent), QStringList {QStringLiteral("remoteConferenceInfo")});

        access->handleMessage(conferenceInfo());
        access->setActive(false);
        QVERIFY(!access->connecting());
        settle();
        QCOMPARE(RecordingClient::made.size(), 0);
        QCOMPARE(RecordingClient::closed.size(), 3);

        // Gateway messages without a client go nowhere.
        access->handleMessage({{QStringLiteral("request"), QStringLiteral("janusRelayMessage")}, {QStringLiteral("msg"), QVariantMap()}});
    }

    // A late answer to a view that was closed starts nothing.
    void answerAfterClosingStartsNothing()
    {
        access->handleConnect();
        access->setActive(true);
        access->setActive(false);
        access->handleMessage(conferenceInfo());
        QCOMPARE(RecordingClient::made.size(), 0);
        QVERIFY(!access->connecting());
    }

    void pin_data()
    {
        QTest::addColumn<QVariant>("pin");
        QTest::addColumn<QString>("call");
        QTest::newRow("given") << QVariant(QStringLiteral("839201")) << QStringLiteral("pin 839201");
        QTest::newRow("none") << QVariant() << QStringLiteral("pin ");
        QTest::newRow("not a text") << QVariant(839201.0) << QStringLiteral("pin ");
    }
    // The client joins with the hub's pin when the hub gives one, and without one otherwise.
    void pin()
    {
        QFETCH(QVariant, pin);
        QFETCH(QString, call);
        access->handleConnect();
        access->setActive(true);
        access->handleMessage(conferenceInfo(77.0, pin));
        QCOMPARE(RecordingClient::made.size(), 1);
        QCOMPARE(RecordingClient::made.first()->calls.first(), call);
    }

    void unusableRoom_data()
    {
        QTest::addColumn<QVariant>("room");
        QTest::newRow("missing") << QVariant();
        QTest::newRow("null") << QVariant::fromValue(nullptr);
        QTest::newRow("zero") << QVariant(0.0);
        QTest::newRow("negative") << QVariant(-3.0);
        QTest::newRow("fraction") << QVariant(1.5);
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("boolean") << QVariant(true);
        QTest::newRow("list") << QVariant(QVariantList {1.0});
    }
    // A room the client cannot join (room 0 would make it create a room of its own on the
    // gateway) starts nothing; the view goes on waiting.
    void unusableRoom()
    {
        QFETCH(QVariant, room);
        access->handleConnect();
        access->setActive(true);
        QVariantMap info = conferenceInfo();
        if (room.isValid())
            info.insert(QStringLiteral("room"), room);
        else
            info.remove(QStringLiteral("room"));
        access->handleMessage(info);
        QCOMPARE(RecordingClient::made.size(), 0);
        QVERIFY(access->connecting());
        access->handleMessage(conferenceInfo(QStringLiteral("text-room")));
        QCOMPARE(RecordingClient::made.size(), 1);
    }

    // A hub that does not offer its canvas refuses the view: a warning, no client, no waiting.
    void refusedView()
    {
        manager->supportedFeatures()->setOrbicasterView(false);
        access->handleConnect();
        access->setActive(true);
        QSignalSpy warnings(access, &OCC::Access::connectionWarning);
        access->handleMessage(conferenceInfo());
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.first().at(0).toString(), QStringLiteral("The host is not allowing its canvas to be viewed."));
        QVERIFY(!access->connecting());
        QCOMPARE(RecordingClient::made.size(), 0);
    }

    // A refusal on the way to the hub's picture ends the waiting: the view says so and lets its
    // client go. Once the picture shows, a refusal (the client recovers) changes nothing.
    void refusalEndsTheWaiting()
    {
        access->handleConnect();
        access->setActive(true);
        access->handleMessage(conferenceInfo());
        RecordingClient *client = RecordingClient::made.first();
        QSignalSpy warnings(access, &OCC::Access::connectionWarning);
        Q_EMIT client->requestFailed(QStringLiteral("join"), 413, QStringLiteral("too big"));
        QVERIFY(!access->connecting());
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.first().at(0).toString(), QStringLiteral("The hub's canvas could not be opened."));
        QCOMPARE(RecordingClient::closed.size(), 1);
        QVERIFY(!access->videoRoomClient());
        QVERIFY(access->active());

        // The next answer of the hub starts again; a refusal while the picture shows is the
        // client's to recover from.
        access->handleMessage(conferenceInfo());
        client = RecordingClient::made.last();
        QCOMPARE(access->videoRoomClient(), static_cast<AccessVideoRoomClient *>(client));
        DeviceObject feed;
        feed.name = QStringLiteral("hub-screen");
        Q_EMIT client->addDeviceObject(&feed);
        Q_EMIT client->requestFailed(QString(), 403, QStringLiteral("refused"));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(access->videoRoomClient(), static_cast<AccessVideoRoomClient *>(client));
        QCOMPARE(access->deviceName(), QStringLiteral("hub-screen"));
    }

    // A feed that goes, announced by its client or by the device registry, clears the name; an
    // open view waits for it again. Another feed going changes nothing.
    void removedFeed()
    {
        access->handleConnect();
        access->setActive(true);
        access->handleMessage(conferenceInfo());
        RecordingClient *client = RecordingClient::made.first();
        DeviceObject feed, other;
        feed.name = QStringLiteral("hub-screen");
        other.name = QStringLiteral("someone-else");

        Q_EMIT client->addDeviceObject(&feed);
        DeviceHandler::Shared()->removeDeviceObject(&other);
        QCOMPARE(access->deviceName(), QStringLiteral("hub-screen"));
        Q_EMIT client->removeDeviceObject(&feed);
        QCOMPARE(access->deviceName(), QString());
        QVERIFY(access->connecting());

        Q_EMIT client->addDeviceObject(&feed);
        access->setActive(false);
        QCOMPARE(access->deviceName(), QStringLiteral("hub-screen"));
        DeviceHandler::Shared()->removeDeviceObject(&feed);
        QCOMPARE(access->deviceName(), QString());
        QVERIFY(!access->connecting());
    }

    void infoResponsePassesOn()
    {
        QSignalSpy info(access, &OCC::Access::infoResponseReceived);
        const QVariantMap response {{QStringLiteral("request"), QStringLiteral("downloadInfoResponse")},
                                    {QStringLiteral("uuid"), QStringLiteral("u")}};
        access->handleMessage(response);
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.first().at(0).toMap(), response);
    }

    void touchControls()
    {
        OCC::AccessTouchControls *controls = manager->accessTouchControls();
        QSignalSpy sent(controls, &OCC::AccessTouchControls::sendMessage);
        controls->sendRemoteTouch(1, 7, QPointF(0.25, 0.75), 2, QStringLiteral("control"), 4.5, QColor(255, 0, 0, 128));
        controls->sendRemoteTouch(0, 32, QPointF(0, 1), 0, QStringLiteral("point"), 1, QColor(Qt::blue));
        controls->resizeRequest(0.1, QPointF(0.5, 0.5));
        controls->setPinnedZooming(true);
        controls->resizeRequest(-0.1, QPointF(0.5, 0.5));
        controls->sendRemoteScroll(QPointF(0.01, -0.02));
        controls->requestDownloadInfo(QPointF(0.3, 0.4));

        const auto data = [&](int i) { return sent.at(i).at(0).toMap().value(QStringLiteral("data")).toMap(); };
        QCOMPARE(requestsOf(sent), (QStringList {QStringLiteral("remoteTouchEvent"), QStringLiteral("remoteTouchEvent"),
                                                 QStringLiteral("remoteZoomEvent"), QStringLiteral("remoteZoomEvent"),
                                                 QStringLiteral("remoteScrollEvent"), QStringLiteral("getDownloadInfo")}));
        QCOMPARE(data(0), (QVariantMap {{QStringLiteral("phase"), 1}, {QStringLiteral("locationX"), 0.25},
                                        {QStringLiteral("locationY"), 0.75}, {QStringLiteral("touchId"), 32},
                                        {QStringLiteral("type"), 2}, {QStringLiteral("controlState"), QStringLiteral("control")},
                                        {QStringLiteral("width"), 4.5}, {QStringLiteral("color"), QStringLiteral("#80ff0000")}}));
        QCOMPARE(data(1).value(QStringLiteral("color")).toString(), QStringLiteral("#0000ff"));
        QVERIFY(!data(2).contains(QStringLiteral("behavior")));
        QCOMPARE(data(3).value(QStringLiteral("behavior")).toString(), QStringLiteral("pinned"));
        QCOMPARE(data(4), (QVariantMap {{QStringLiteral("deltaX"), 0.01}, {QStringLiteral("deltaY"), -0.02}}));
        QCOMPARE(data(5), (QVariantMap {{QStringLiteral("locationX"), 0.3}, {QStringLiteral("locationY"), 0.4}}));
    }

    // The mode: a write of the current mode says nothing; the previous mode names the one before
    // the last change and is announced only when it changes, before the mode itself.
    void controlState()
    {
        AccessModuleController controller;
        QStringList order;
        connect(&controller, &AccessModuleController::controlStateChanged, this, [&] { order << QStringLiteral("state"); });
        connect(&controller, &AccessModuleController::previousControlStateChanged, this,
                [&](AccessControlType::Value value) { order << QStringLiteral("previous %1").arg(int(value)); });
        controller.setControlState(AccessControlType::View);
        QVERIFY(order.isEmpty());
        controller.setControlState(AccessControlType::Draw);
        QCOMPARE(order, QStringList {QStringLiteral("state")});
        controller.setControlState(AccessControlType::View);
        QCOMPARE(order, (QStringList {QStringLiteral("state"), QStringLiteral("previous 3"), QStringLiteral("state")}));
        QCOMPARE(controller.previousControlState(), AccessControlType::Draw);
    }

    // Items inside the view read and write the mode of the nearest controller above them; a
    // controller with none above it has no attached object. Both go without a QML warning.
    void attachedController()
    {
        QmlWarningCapture warnings;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick 2.15
            import AccessModuleController 1.0
            import AccessControlType 1.0
            AccessModuleController {
                objectName: "outer"
                Item {
                    Item {
                        objectName: "inner"
                        property int mode: AccessModuleController.controlState
                        function draw() { AccessModuleController.controlState = AccessControlType.Draw }
                    }
                }
            })", QUrl(QStringLiteral("inline.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *outer = qobject_cast<AccessModuleController *>(root.get());
        QVERIFY(outer);
        QObject *inner = root->findChild<QObject *>(QStringLiteral("inner"));
        QVERIFY(inner);
        QCOMPARE(qmlAttachedPropertiesObject<AccessModuleController>(inner), static_cast<QObject *>(outer));
        QVERIFY(!AccessModuleController::qmlAttachedProperties(outer));
        QVERIFY(QMetaObject::invokeMethod(inner, "draw"));
        QCOMPARE(outer->controlState(), AccessControlType::Draw);
        QCOMPARE(inner->property("mode").toInt(), int(AccessControlType::Draw));
        delete inner;
        QCOMPARE(outer->controlState(), AccessControlType::Draw);
        QCOMPARE(warnings.take(), QStringList());
    }
};

ORBICASTER_TEST_MAIN(TestAccess, QGuiApplication)

#include "tst_access.moc"
