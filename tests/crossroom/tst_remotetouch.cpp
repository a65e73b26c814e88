// Remote touch and keys on the hub: where a laptop's touch lands, which touches and keys reach the
// hub's window (an event-recording item in a real window on the test display), the markers that
// show who touches, and the small QML helpers beside them (device notifications, the forwarders).
// Any QML warning fails the test.

#include "CaptureInfo.h"
#include "DeviceHandler.h"
#include "DeviceNotificationController.h"
#include "LogCapture.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "RemoteTouch.h"
#include "RemoteTouchItemController.h"
#include "RemoteTouchManager.h"
#include "TestEnvironment.h"
#include "TouchForwarder.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Keeps the touch and key events that reach it.
class Recorder : public QQuickItem
{
    Q_OBJECT
public:
    // One touch event as it was delivered. The values are copied out because Qt owns the event and
    // it is gone once the handler returns.
    struct Touch
    {
        QEvent::Type type;
        QList<QTouchEvent::TouchPoint> points;
        // Kept so that two events can be compared by device; it is not owned here and the tests do
        // not read through it.
        const QTouchDevice *device;
    };
    // One key event, press or release, in the order of arrival. The modifiers are those Qt
    // reports, which for a modifier key's own event differ from those it was sent with.
    struct Key
    {
        QEvent::Type type;
        int code;
        QString text;
        Qt::KeyboardModifiers modifiers;
    };

    // The flag is set outright, so touch delivery to this item does not hang on the default of the
    // Qt version in use.
    Recorder() { setAcceptTouchEvents(true); }

    // Both lists only grow while a test runs, apart from the marker key that keys() takes off
    // again; each call of showWindow() brings a new recorder with empty lists.
    QList<Touch> touches;
    QList<Key> keys;

    // "begin 1024:pressed 1124:stationary": the event type and each point's id and state.
    QString describe(int i) const
    {
        // A type that is not in this table, such as a cancelled touch, shows up as "other", so a
        // comparison fails with a readable text instead of passing unnoticed.
        static const QMap<int, QString> types {{QEvent::TouchBegin, QStringLiteral("begin")},
                                               {QEvent::TouchUpdate, QStringLiteral("update")},
                                               {QEvent::TouchEnd, QStringLiteral("end")}};
        static const QMap<int, QString> states {{Qt::TouchPointPressed, QStringLiteral("pressed")},
                                                {Qt::TouchPointMoved, QStringLiteral("moved")},
                                                {Qt::TouchPointStationary, QStringLiteral("stationary")},
                                                {Qt::TouchPointReleased, QStringLiteral("released")}};
        // The points keep the order of the event, so the expected strings depend on that order as
        // well as on the ids and states.
        QStringList parts {types.value(touches.at(i).type, QStringLiteral("other"))};
        for (const QTouchEvent::TouchPoint &point : touches.at(i).points)
            parts.append(QStringLiteral("%1:%2").arg(point.id()).arg(states.value(point.state())));
        return parts.join(QLatin1Char(' '));
    }
    // One string for each event, so a single comparison checks the number of events, their order
    // and which fingers each one carried.
    QStringList describeAll() const
    {
        QStringList all;
        for (int i = 0; i < touches.size(); ++i)
            all.append(describe(i));
        return all;
    }

protected:
    void touchEvent(QTouchEvent *event) override
    {
        // A touch event carries the fingers that merely rest as well as the one that changed, so
        // the whole point list is kept.
        touches.append({event->type(), event->touchPoints(), event->device()});
        // Accepting the begin makes this item the grabber of the points. Ignored, it would get no
        // updates and no end for them.
        event->accept();
    }
    // For a modifier key's own event, modifiers() flips that key's bit: a Shift press sent with no
    // modifiers is kept here as Shift. The expectations in keys() and modifiersPerClient() count
    // on this.
    void keyPressEvent(QKeyEvent *event) override { keys.append({event->type(), event->key(), event->text(), event->modifiers()}); }
    void keyReleaseEvent(QKeyEvent *event) override { keys.append({event->type(), event->key(), event->text(), event->modifiers()}); }
};

// A laptop's touch request.
QVariantMap touch(int phase, double x, double y, const QString &controlState = QStringLiteral("control"), int type = 0,
                  int touchId = 0)
{
    // In the tests below phase 0 puts a finger down, 1 moves it and 3 lifts it. Locations are
    // fractions of the shared area, with y measured upwards: on an area of 800 x 600, (0.5, 0.25)
    // is the pixel (400, 450). Width and colour are constant here, as no test looks at them.
    return {{QStringLiteral("request"), QStringLiteral("remoteTouchEvent")},
            {QStringLiteral("data"),
             QVariantMap {{QStringLiteral("phase"), phase},
                          {QStringLiteral("touchId"), touchId},
                          {QStringLiteral("locationX"), x},
                          {QStringLiteral("locationY"), y},
                          {QStringLiteral("type"), type},
                          {QStringLiteral("controlState"), controlState},
                          {QStringLiteral("width"), 4},
                          {QStringLiteral("color"), QStringLiteral("#ff0000")}}}};
}

// A laptop's key request. A true phase is a press and a false one a release; with no phase given
// the field is left out of the request altogether, which the hub must take as a release.
QVariantMap key(const QString &name, const QVariant &phase = QVariant())
{
    QVariantMap data {{QStringLiteral("key"), name}};
    // An invalid variant means "no phase", while QVariant(false) is valid and is sent. Testing the
    // value instead of its validity would mix up the two cases.
    if (phase.isValid())
        data.insert(QStringLiteral("phase"), phase);
    return {{QStringLiteral("request"), QStringLiteral("remoteKeyboardEvent")}, {QStringLiteral("data"), data}};
}

// A registry device without frames.
class FakeDevice : public DeviceObject
{
    Q_OBJECT
public:
    // The parameters hide the inherited members of the same names, so the assignments need
    // "this->".
    FakeDevice(const QString &name, const QString &displayName)
    {
        this->name = name;
        this->displayName = displayName;
    }
};

// The expected log line in noTargetWindow() spells this name out, so the two have to change
// together.
const QString laptopA = QStringLiteral("laptop-a");
const QString laptopB = QStringLiteral("laptop-b");

}

// Each test function, and each row of a data-driven one, runs between init() and cleanup(), so it
// starts with a new engine, a new manager and no window. Tests that need to see events call
// showWindow() first and then give the window to the manager, either directly or through a
// RemoteTouchItemController.
class TestRemoteTouch : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run, unlike the members after it. It is emptied at the start of a test
    // and read at its end.
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine and before the manager: members are destroyed in reverse order, so
    // the manager goes first and the window goes while the engine that made it still exists.
    // cleanup() keeps to the same order.
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<RemoteTouchManager> m_manager;
    // Owned by the window and null until showWindow() has run. It must not be used after m_window
    // is reset.
    Recorder *m_recorder = nullptr;
    // The test's own touch screen for touches that do not come from a laptop. It is made once for
    // the run, because Qt keeps registered touch devices until the process ends.
    QTouchDevice *m_fingers = nullptr;

    // Builds an object from QML text with the current engine. The result is null if the text does
    // not compile; the reason is then logged, and the caller has to check. The object must be gone
    // before the engine is.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        QQmlComponent component(m_engine.get());
        // The text has no file of its own; this address names it in error messages and is the base
        // for relative addresses.
        component.setData(qml, QUrl(QStringLiteral("qrc:/tst_remotetouch/probe.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        return object;
    }

    // The hub's window, covering the screen's first 800 x 600 pixels, with the recorder filling it.
    bool showWindow()
    {
        // With no frame and its corner at (0, 0), the window's content covers the same pixels as
        // area(), so a shared-area position and a window position agree. The recorder has the
        // focus because key events go to the active window's focus item.
        std::unique_ptr<QObject> root = create(R"(
            import QtQuick 2.15
            import QtQuick.Window 2.15
            import RemoteTouchTest 1.0
            Window {
                flags: Qt.Window | Qt.FramelessWindowHint
                x: 0
                y: 0
                width: 800
                height: 600
                visible: true
                color: "white"
                property Item recorderItem: recorder
                Recorder {
                    id: recorder
                    anchors.fill: parent
                    focus: true
                }
            }
        )");
        // Ownership passes from the generic pointer to m_window. If create() failed, the released
        // pointer is null, the cast gives null and the function reports false.
        m_window.reset(qobject_cast<QQuickWindow *>(root.release()));
        if (!m_window)
            return false;
        m_recorder = qobject_cast<Recorder *>(m_window->property("recorderItem").value<QQuickItem *>());
        // Keys reach only an active window, so activation is requested and then waited for. Both
        // waits end early on success; the 20 seconds are an upper limit for a slow display.
        m_window->requestActivate();
        return m_recorder && QTest::qWaitForWindowExposed(m_window.get(), 20000)
            && QTest::qWaitForWindowActive(m_window.get(), 20000);
    }

    // The window's local point for a global one.
    QPointF local(const QPointF &global) const { return m_recorder->mapFromGlobal(global); }

    // Must stay equal to the window's geometry in showWindow(); the expected pixel positions in
    // the tests are worked out from 800 x 600.
    static QRect area() { return QRect(0, 0, 800, 600); }

private Q_SLOTS:
    void initTestCase()
    {
        // Registrations hold for the whole process, so they are made once here, before the first
        // engine loads a QML text that imports them.
        registerCrossroomQmlTypes();
        registerResources();
        qmlRegisterType<Recorder>("RemoteTouchTest", 1, 0, "Recorder");
        m_fingers = QTest::createTouchDevice();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_manager = std::make_unique<RemoteTouchManager>();
        // Without an area a touch maps to (0, 0), so the tests start with the one that the window
        // covers.
        m_manager->setScreenSharingRect(area());
        // Throws away what was captured before this test, so that cleanup() blames a test only for
        // its own warnings.
        m_warnings->take();
    }

    void cleanup()
    {
        // The manager goes first, while its target window still exists, then the window with its
        // items, and the engine last.
        m_manager.reset();
        m_window.reset();
        m_recorder = nullptr;
        m_engine.reset();
        // Objects handed to deleteLater() would otherwise live on into the next test. Deleting
        // them here also brings any warning from their destruction into this test's list, which is
        // read just below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // "locationY" counts from the bottom; the point always stays on the shared area.
    void mapping_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QVariant>("x");
        QTest::addColumn<QVariant>("y");
        QTest::addColumn<QPointF>("global");
        // The last pixels of this area are 1919 and 1079, not 1920 and 1080, which is what the
        // corner rows check.
        const QRect hd(0, 0, 1920, 1080);
        // x is 0.5 * 1920 = 960. y counts from the bottom, so it is (1 - 0.25) * 1080 = 810.
        QTest::newRow("middle, a quarter up") << hd << QVariant(0.5) << QVariant(0.25) << QPointF(960, 810);
        // A y of 0 would give 1080, one pixel below the area, and is held at 1079.
        QTest::newRow("bottom-left corner") << hd << QVariant(0) << QVariant(0) << QPointF(0, 1079);
        QTest::newRow("top-right corner") << hd << QVariant(1) << QVariant(1) << QPointF(1919, 0);
        // The area's own corner is added: 1920 + 0.25 * 1280 = 2240 and 100 + 0.5 * 1024 = 612.
        QTest::newRow("offset area") << QRect(1920, 100, 1280, 1024) << QVariant(0.25) << QVariant(0.5) << QPointF(2240, 612);
        // Unclamped this would be (2880, 1296); each coordinate is held at its own edge.
        QTest::newRow("beyond the edges") << hd << QVariant(1.5) << QVariant(-0.2) << QPointF(1919, 1079);
        // A value that cannot be read as a number counts as 0, so the touch lands in the
        // bottom-left corner.
        QTest::newRow("not numbers") << hd << QVariant(QStringLiteral("left")) << QVariant(QVariantList {1}) << QPointF(0, 1079);
        // An empty area has no last pixel to clamp to, so the result has to be the plain origin.
        QTest::newRow("no area yet") << QRect() << QVariant(0.5) << QVariant(0.5) << QPointF(0, 0);
    }

    void mapping()
    {
        QFETCH(QRect, rect);
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QFETCH(QPointF, global);
        m_manager->setScreenSharingRect(rect);
        // The caller owns the parsed touch, hence the smart pointer. Only the two locations are
        // sent: the mapping must not need the other fields.
        const std::unique_ptr<RemoteTouch> parsed(m_manager->parseRemoteTouch(
            {{QStringLiteral("locationX"), x}, {QStringLiteral("locationY"), y}}, laptopA));
        QCOMPARE(parsed->globalPosition, global);
    }

    // Each present client holds its own block of ids; a leaving client's block goes to the next
    // newcomer, and an id outside a block belongs to nobody.
    void touchIdsOfClients()
    {
        // Parsing alone gives an unknown client its block, so the order of the calls below decides
        // who gets which one.
        const auto idOf = [this](const QString &client, const QVariant &sent) {
            const std::unique_ptr<RemoteTouch> parsed(
                m_manager->parseRemoteTouch({{QStringLiteral("touchId"), sent}}, client));
            return parsed->touchId;
        };
        // Blocks are 100 ids wide and start at 1024: the first client's finger 32 is 1024 + 32 =
        // 1056, and the second client's is 1124 + 32 = 1156.
        QCOMPARE(idOf(laptopA, 32), 1056);
        QCOMPARE(idOf(laptopB, 32), 1156);
        QCOMPARE(idOf(laptopA, 5), 1029);
        // 99 is the last id of a block, 1024 + 99 = 1123. One more would be 1124, the second
        // client's first finger, so 100 is refused with -1.
        QCOMPARE(idOf(laptopA, 99), 1123);
        QCOMPARE(idOf(laptopA, 100), -1);
        QCOMPARE(idOf(laptopB, -1), -1);
        QCOMPARE(idOf(laptopB, QStringLiteral("x")), -1);
        QCOMPARE(m_manager->touchClients(), (QStringList {laptopA, laptopB}));

        m_manager->releaseClient(laptopA);
        // The freed place stays in the list as an empty name. If the list closed up, laptop B
        // would move to the first block and its fingers would change their ids while they are
        // down.
        QCOMPARE(m_manager->touchClients(), (QStringList {QString(), laptopB}));
        QCOMPARE(idOf(QStringLiteral("laptop-c"), 32), 1056);
        m_manager->releaseClient(laptopB);
        m_manager->releaseClient(QStringLiteral("laptop-c"));
        // Empty places at the end are dropped, so the list does not grow with the number of past
        // visitors.
        QVERIFY(m_manager->touchClients().isEmpty());
    }

    // Every touch is announced; only control touches of a client with the control right reach
    // the window.
    void whatIsInjected_data()
    {
        QTest::addColumn<QString>("controlState");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("injected");
        // The one row that gets through. Each row after it changes a single value, so a failure
        // points to the condition that was not checked.
        QTest::newRow("control") << "control" << 0 << 0 << true << true;
        QTest::newRow("control without the right") << "control" << 0 << 0 << false << false;
        QTest::newRow("point") << "point" << 0 << 0 << true << false;
        QTest::newRow("view") << "view" << 0 << 0 << true << false;
        // The control state is compared exactly, upper and lower case included.
        QTest::newRow("control, other case") << "Control" << 0 << 0 << true << false;
        QTest::newRow("draw") << "control" << 2 << 0 << true << false;
        QTest::newRow("erase") << "control" << 3 << 0 << true << false;
        QTest::newRow("phase 2") << "control" << 0 << 2 << true << false;
        // A move or an end without a begin must not start a sequence in the window, though it is
        // still announced.
        QTest::newRow("move of a finger not down") << "control" << 0 << 1 << true << false;
        QTest::newRow("end of a finger not down") << "control" << 0 << 3 << true << false;
    }

    void whatIsInjected()
    {
        QFETCH(QString, controlState);
        QFETCH(int, type);
        QFETCH(int, phase);
        QFETCH(bool, granted);
        QFETCH(bool, injected);
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        m_manager->setControlRight(laptopA, granted);
        QSignalSpy announced(m_manager.get(), &RemoteTouchManager::remoteTouchEvent);
        // The spy keeps only the pointer to the touch. The fields are copied while the signal is
        // being delivered, when the object is sure to exist.
        int announcedPhase = -1;
        QString announcedName;
        connect(m_manager.get(), &RemoteTouchManager::remoteTouchEvent, this, [&](RemoteTouch *touch) {
            announcedPhase = touch->phase;
            announcedName = touch->userName;
        });

        m_manager->handleRemoteTouchEvent(touch(phase, 0.5, 0.25, controlState, type, 7), laptopA, QStringLiteral("Ada"));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announcedPhase, phase);
        QCOMPARE(announcedName, QStringLiteral("Ada"));
        // Read without waiting, so this relies on the press having been delivered by the time
        // handleRemoteTouchEvent() returns.
        QCOMPARE(m_recorder->touches.size(), injected ? 1 : 0);
        if (injected) {
            // Touch id 7 in the first client's block is 1024 + 7 = 1031.
            QCOMPARE(m_recorder->describe(0), QStringLiteral("begin 1031:pressed"));
            const QTouchEvent::TouchPoint point = m_recorder->touches.first().points.first();
            // On the 800 x 600 area, (0.5, 0.25) is 0.5 * 800 = 400 across and 0.75 * 600 = 450
            // down.
            QCOMPARE(point.scenePos(), local(QPointF(400, 450)));
            QCOMPARE(point.screenPos(), QPointF(400, 450));
            QCOMPARE(point.pressure(), 1.0);
        }
    }

    // Two clients' fingers at once: Qt Quick sees one touch screen, so each event carries every
    // finger that is down, and only the first down and the last up begin and end the sequence.
    // A client's conference identity acts under the client's right.
    void fingersOfTwoClients()
    {
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        m_manager->setControlRight(laptopA, true);
        m_manager->setControlRight(laptopB, true);
        // No right is granted under this longer name. Its touches get through only because the
        // right of laptop B covers it.
        const QString conferenceB = laptopB + QStringLiteral("-conference");
        m_manager->handleRemoteTouchEvent(touch(0, 0.25, 0.5), laptopA, QString());
        m_manager->handleRemoteTouchEvent(touch(0, 0.75, 0.5), conferenceB, QString());
        m_manager->handleRemoteTouchEvent(touch(1, 0.3, 0.5), laptopA, QString());
        m_manager->handleRemoteTouchEvent(touch(3, 0.75, 0.5), conferenceB, QString());
        m_manager->handleRemoteTouchEvent(touch(3, 0.3, 0.5), laptopA, QString());
        // Laptop A has ids from 1024 and the conference identity from 1124. When one of them acts,
        // the other's finger is listed as stationary. The lift of 1124 is still an update because
        // 1024 is down; only the lift of 1024 ends the sequence. The check is repeated because Qt
        // Quick may hold a move back until the next frame.
        QTRY_COMPARE(m_recorder->describeAll(),
                     (QStringList {QStringLiteral("begin 1024:pressed"), QStringLiteral("update 1024:stationary 1124:pressed"),
                                   QStringLiteral("update 1024:moved 1124:stationary"),
                                   QStringLiteral("update 1024:stationary 1124:released"), QStringLiteral("end 1024:released")}));
        // The third event is laptop A's move to (0.3, 0.5): 0.3 * 800 = 240 and 0.5 * 600 = 300.
        QCOMPARE(m_recorder->touches.at(2).points.first().scenePos(), local(QPointF(240, 300)));
    }

    // Qt Quick keeps a record of each touch device it meets until the process ends: managers
    // made one after another (a hub role started again, a test after another) all send through
    // one device, so they leave no records behind.
    void oneTouchDeviceForAllManagers()
    {
        QVERIFY(showWindow());
        // Exists alongside the first manager, so the device has to be shared between living
        // managers too, not just handed on.
        RemoteTouchManager second;
        second.setScreenSharingRect(area());
        // Each manager lifts its finger before the next one starts, which gives two complete
        // sequences of a begin and an end.
        for (RemoteTouchManager *manager : {m_manager.get(), &second}) {
            manager->setTargetTouchWindow(m_window.get());
            manager->setControlRight(laptopA, true);
            manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopA, QString());
            manager->handleRemoteTouchEvent(touch(3, 0.5, 0.5), laptopA, QString());
        }
        QTRY_COMPARE(m_recorder->touches.size(), 4);
        // Without this check two null devices would pass the comparison below. Events 0 and 2 are
        // the begins of the first and the second manager.
        QVERIFY(m_recorder->touches.at(0).device);
        QCOMPARE(m_recorder->touches.at(2).device, m_recorder->touches.at(0).device);
    }

    // A leaving client's fingers are lifted, its right and block go, and its keys stop.
    void leavingClientLetsGo()
    {
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        m_manager->setControlRight(laptopA, true);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopA, QString());
        QSignalSpy released(m_manager.get(), &RemoteTouchManager::clientReleased);
        m_manager->releaseClient(laptopA);
        // The laptop never sent an end; the manager made up the release from the finger it knew to
        // be down.
        QTRY_COMPARE(m_recorder->describeAll(), (QStringList {QStringLiteral("begin 1024:pressed"), QStringLiteral("end 1024:released")}));
        QCOMPARE(released.count(), 1);
        QVERIFY(!m_manager->hasControlRight(laptopA));
        QVERIFY(m_manager->touchClients().isEmpty());
        // Both requests come from a client that no longer has the right. The touch is not
        // injected, but parsing it claims a block of ids again.
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("a"), true), laptopA);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopA, QString());
        // Nothing is expected here, so there is no condition to wait for; the pause gives a
        // wrongly sent event time to arrive.
        QTest::qWait(100);
        QCOMPARE(m_recorder->keys.size(), 0);
        QCOMPARE(m_recorder->touches.size(), 2);

        // A right taken back while a finger is down lifts it too. (The touch above took the
        // first block again, so this client has the second.)
        m_manager->setControlRight(laptopB, true);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopB, QString());
        m_manager->setControlRight(laptopB, false);
        QTRY_COMPARE(m_recorder->touches.size(), 4);
        // The id 1124 is the first of the second block. Events 0 and 1 are laptop A's from above.
        QCOMPARE(m_recorder->describe(2), QStringLiteral("begin 1124:pressed"));
        QCOMPARE(m_recorder->describe(3), QStringLiteral("end 1124:released"));
    }

    // Without a window nothing is sent anywhere, and nothing breaks.
    void noTargetWindow()
    {
        LogCapture log;
        m_manager->setControlRight(laptopA, true);
        QSignalSpy announced(m_manager.get(), &RemoteTouchManager::remoteTouchEvent);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopA, QString());
        m_manager->handleRemoteTouchEvent(touch(3, 0.5, 0.5), laptopA, QString());
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("a"), true), laptopA);
        m_manager->releaseClient(laptopA);
        // Announcing does not depend on a window: the begin and the end are both reported, though
        // neither could be injected.
        QCOMPARE(announced.count(), 2);
        QVERIFY(log.lines().contains(QStringLiteral("RemoteTouchManager: key of laptop-a dropped: no target window")));

        // A window that goes is let go of.
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        QSignalSpy target(m_manager.get(), &RemoteTouchManager::targetTouchWindowChanged);
        // Setting the same window again must not emit the change signal; the spy is made after the
        // first call to see just this one.
        m_manager->setTargetTouchWindow(m_window.get());
        QCOMPARE(target.count(), 0);
        // The manager is not told. It has to notice the destruction by itself, or it would keep a
        // dangling pointer and the touch below would use it.
        m_window.reset();
        QCOMPARE(m_manager->targetTouchWindow(), nullptr);
        // Needed again because releaseClient() above took the right away. Without it the last
        // touch would stop at the missing right and never get as far as the missing window.
        m_manager->setControlRight(laptopA, true);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5), laptopA, QString());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("phase");
        // The expected event type; 0 means that no event may arrive, and the remaining columns are
        // then not looked at.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Space pressed") << "Space" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Space) << " " << 0;
        // The key code is that of the capital letter in either case; only the text tells "a" from
        // "A".
        QTest::newRow("letter without phase is released") << "a" << QVariant() << int(QEvent::KeyRelease) << int(Qt::Key_A) << "a" << 0;
        QTest::newRow("capital letter") << "Q" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Q) << "Q" << 0;
        // 0xc9 is the capital É. As with plain letters, the code is taken from the upper case
        // while the text stays as typed.
        QTest::newRow("accented letter") << QStringLiteral("é") << QVariant(true) << int(QEvent::KeyPress) << 0xc9 << QStringLiteral("é") << 0;
        QTest::newRow("digit") << "7" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_7) << "7" << 0;
        // The name becomes the Return key of the main keyboard, not Qt::Key_Enter, which Qt uses
        // for the keypad.
        QTest::newRow("Enter") << "Enter" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Return) << "\r" << 0;
        QTest::newRow("Backspace") << "Backspace" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Backspace) << "\b" << 0;
        QTest::newRow("Tab") << "Tab" << QVariant(false) << int(QEvent::KeyRelease) << int(Qt::Key_Tab) << "\t" << 0;
        QTest::newRow("Escape") << "Escape" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Escape) << "\x1b" << 0;
        QTest::newRow("ArrowLeft") << "ArrowLeft" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Left) << "" << 0;
        QTest::newRow("Clear") << "Clear" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Clear) << "" << 0;
        QTest::newRow("CapsLock") << "CapsLock" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_CapsLock) << "" << 0;
        // Sent with no modifiers, as Alt was not down before; Qt adds the key's own bit when the
        // event is read.
        QTest::newRow("Alt is a modifier key") << "Alt" << QVariant(true) << int(QEvent::KeyPress) << int(Qt::Key_Alt) << "" << int(Qt::AltModifier);
        // This character takes two UTF-16 units in a QString. It has to be read as one code point,
        // 0x1f600, and not be taken for a two-letter key name.
        QTest::newRow("character beyond 16 bits") << QStringLiteral("😀") << QVariant(true) << int(QEvent::KeyPress) << 0x1f600 << QStringLiteral("😀") << 0;
        QTest::newRow("Dead: nothing") << "Dead" << QVariant(true) << 0 << 0 << "" << 0;
        // A name of several characters that is not known is dropped; it must not be typed out or
        // cut down to its first letter.
        QTest::newRow("unknown name: nothing") << "F13" << QVariant(true) << 0 << 0 << "" << 0;
        QTest::newRow("empty: nothing") << "" << QVariant(true) << 0 << 0 << "" << 0;
    }

    void keys()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, phase);
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        m_manager->setControlRight(laptopA, true);
        m_manager->handleRemoteKeyboardEvent(key(name, phase), laptopA);
        // Posted: a marker key after it shows the queue has been delivered.
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("Z"), true), laptopA);
        // Only the marker's code is compared, since in the Alt row it arrives with Alt still held.
        // No row may use the letter Z itself.
        QTRY_VERIFY(!m_recorder->keys.isEmpty() && m_recorder->keys.last().code == Qt::Key_Z);
        m_recorder->keys.removeLast();
        // The marker has arrived and was the only event, so the tested key was dropped and is not
        // merely late.
        if (type == 0) {
            QCOMPARE(m_recorder->keys.size(), 0);
            return;
        }
        QCOMPARE(m_recorder->keys.size(), 1);
        const Recorder::Key seen = m_recorder->keys.first();
        QCOMPARE(int(seen.type), type);
        QCOMPARE(seen.code, code);
        QCOMPARE(seen.text, text);
        // Qt reports a modifier key's own event with the state after it.
        QCOMPARE(int(seen.modifiers), modifiers);
    }

    // Modifiers are held per client. A modifier's own event carries the state before it, as a
    // keyboard's does, which Qt reports as the state after it.
    void modifiersPerClient()
    {
        QVERIFY(showWindow());
        m_manager->setTargetTouchWindow(m_window.get());
        m_manager->setControlRight(laptopA, true);
        m_manager->setControlRight(laptopB, true);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("Shift"), true), laptopA);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("Control"), true), laptopA);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("A"), true), laptopA);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("b"), true), laptopB);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("Shift"), false), laptopA);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("c"), true), laptopA);
        // Both laptops' keys go through one queue, so they arrive in the order in which they were
        // handled.
        QTRY_COMPARE(m_recorder->keys.size(), 6);
        const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
        // Shift is sent with nothing held and read as Shift; Control is sent with Shift and read
        // as both. The A carries both, while laptop B's b carries none. The Shift release is sent
        // with both and read as Control alone, which is what the c then carries.
        const QList<QPair<int, Qt::KeyboardModifiers>> expected {
            {Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_Control, both},          {Qt::Key_A, both},
            {Qt::Key_B, Qt::NoModifier},        {Qt::Key_Shift, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(m_recorder->keys.at(i).code, expected.at(i).first);
            QCOMPARE(m_recorder->keys.at(i).modifiers, expected.at(i).second);
        }
        // A client that leaves lets its modifiers go: the one it still held comes up in the window.
        m_manager->releaseClient(laptopA);
        // Shift was already released above, so Control is the only key to come up. Its release is
        // sent with Control held and read as no modifiers.
        QTRY_COMPARE(m_recorder->keys.size(), 7);
        QCOMPARE(m_recorder->keys.last().type, QEvent::KeyRelease);
        QCOMPARE(m_recorder->keys.last().code, int(Qt::Key_Control));
        QCOMPARE(m_recorder->keys.last().modifiers, Qt::KeyboardModifiers());
        m_manager->setControlRight(laptopA, true);
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("d"), true), laptopA);
        QTRY_COMPARE(m_recorder->keys.size(), 8);
        // Proves that the held state was forgotten with the visit: the returning client's d would
        // otherwise still carry Control.
        QCOMPARE(m_recorder->keys.last().modifiers, Qt::KeyboardModifiers());

        // So does one whose right is withdrawn; laptop B held nothing and sends nothing.
        m_manager->handleRemoteKeyboardEvent(key(QStringLiteral("Alt"), true), laptopA);
        QTRY_COMPARE(m_recorder->keys.size(), 9);
        m_manager->setControlRight(laptopA, false);
        m_manager->releaseClient(laptopB);
        QTRY_COMPARE(m_recorder->keys.size(), 10);
        QCOMPARE(m_recorder->keys.last().type, QEvent::KeyRelease);
        QCOMPARE(m_recorder->keys.last().code, int(Qt::Key_Alt));
        // The count of 10 was already reached by the Alt release. The pause would show an extra
        // event caused by the release of laptop B.
        QTest::qWait(100);
        QCOMPARE(m_recorder->keys.size(), 10);
    }

    // One marker per touching client, centred on the touch, in the client's lasting colour, with
    // the name as plain text; it goes at the end touch, after a silence, or when its client leaves,
    // which takes the colour along.
    void markers()
    {
        QVERIFY(showWindow());
        // Works on the test's manager and is destroyed at the end of this function, before
        // cleanup() destroys the manager.
        RemoteTouchItemController controller(m_manager.get());
        QSignalSpy containerChanged(&controller, &RemoteTouchItemController::containerItemChanged);
        controller.setContainerItem(m_recorder);
        controller.setContainerItem(m_recorder);
        // The second call with the same item changes nothing and must stay silent.
        QCOMPARE(containerChanged.count(), 1);
        // The controller passes the container's window on to the manager, so this test does not
        // set a target itself.
        QCOMPARE(m_manager->targetTouchWindow(), m_window.get());

        // Looks like rich text on purpose: if it were shown as such, a user name could bring its
        // own formatting into the hub's window.
        const QString markup = QStringLiteral("<b>Ada</b> & co");
        m_manager->handleRemoteTouchEvent(touch(0, 0.25, 0.5, QStringLiteral("point")), laptopA, markup);
        m_manager->handleRemoteTouchEvent(touch(1, 0.3, 0.6, QStringLiteral("point")), laptopA, markup);
        const QString longName = QStringLiteral("Bartholomew Featherstonex");
        QCOMPARE(longName.size(), 25);
        m_manager->handleRemoteTouchEvent(touch(0, 0.75, 0.5, QStringLiteral("view")), laptopB, longName);
        QQuickItem *a = controller.marker(laptopA);
        QQuickItem *b = controller.marker(laptopB);
        QVERIFY(a && b);
        QCOMPARE(a->parentItem(), m_recorder);
        // The marker's middle is compared, not its corner. The move to (0.3, 0.6) is 0.3 * 800 =
        // 240 across and 0.4 * 600 = 240 down, so the marker has left the place of the first
        // touch.
        QCOMPARE(a->position() + QPointF(a->width() / 2, a->height() / 2), local(QPointF(240, 240)));
        QVERIFY(controller.clientColor(laptopA) != controller.clientColor(laptopB));
        QCOMPARE(a->property("color").value<QColor>(), controller.clientColor(laptopA));
        QCOMPARE(controller.clientColor(laptopA).alpha(), 255);
        auto *nameA = a->findChild<QQuickItem *>(QStringLiteral("remoteTouchUserName"));
        auto *nameB = b->findChild<QQuickItem *>(QStringLiteral("remoteTouchUserName"));
        QVERIFY(nameA && nameB);
        QCOMPARE(nameA->property("text").toString(), markup);
        QCOMPARE(nameA->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(nameB->property("text").toString(), longName);
        // A long name is cut off at this width, so the label of one user cannot spread over the
        // window.
        QCOMPARE(nameB->width(), 220.0);
        QVERIFY(nameB->property("truncated").toBool());

        // With the variable set, a picture of both markers is saved in that folder for a look by
        // eye; otherwise nothing is written.
        const QByteArray folder = qgetenv("ORBICASTER_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            m_window->grabWindow().save(QString::fromLocal8Bit(folder) + QStringLiteral("/remote-touch-markers.png"));

        // The end touch removes the marker; the same client later has the same colour.
        const QColor colourA = controller.clientColor(laptopA);
        // The marker is deleted within the call, not later, so the guarded pointer is null at
        // once. The plain pointers a and nameA must not be used from here on.
        QPointer<QQuickItem> goneA(a);
        m_manager->handleRemoteTouchEvent(touch(3, 0.3, 0.6, QStringLiteral("point")), laptopA, markup);
        QVERIFY(!goneA);
        QVERIFY(!controller.marker(laptopA));
        // A late move after the end must not bring the marker back; only a new begin makes one.
        m_manager->handleRemoteTouchEvent(touch(1, 0.3, 0.6, QStringLiteral("point")), laptopA, markup);
        QVERIFY(!controller.marker(laptopA));
        m_manager->handleRemoteTouchEvent(touch(0, 0.1, 0.1, QStringLiteral("point")), laptopA, markup);
        QVERIFY(controller.marker(laptopA));
        QCOMPARE(controller.marker(laptopA)->property("color").value<QColor>(), colourA);

        // A client that leaves takes its marker and its colour with it (its conference identity's
        // too): the hub keeps nothing of a visit that is over.
        QPointer<QQuickItem> goneB(b);
        m_manager->handleRemoteTouchEvent(touch(0, 0.6, 0.5, QStringLiteral("point")), laptopB + QStringLiteral("-conference"),
                                          longName);
        QVERIFY(controller.clientColor(laptopB + QStringLiteral("-conference")).isValid());
        // The colours of laptop A, laptop B and laptop B's conference identity.
        QCOMPARE(controller.colourCount(), 3);
        // Releasing the plain name clears the conference identity as well, so of the three colours
        // only laptop A's is left.
        m_manager->releaseClient(laptopB);
        QVERIFY(!goneB);
        QVERIFY(!controller.marker(laptopB + QStringLiteral("-conference")));
        QVERIFY(!controller.clientColor(laptopB).isValid());
        QCOMPARE(controller.colourCount(), 1);

        // A lost end: the marker goes after a silence.
        controller.setMarkerTimeoutMs(100);
        // Laptop A's marker comes from the begin further up, so a move is enough to keep it. It
        // follows the new timeout, so the silence is counted from a touch made under 100 ms.
        m_manager->handleRemoteTouchEvent(touch(1, 0.2, 0.1, QStringLiteral("point")), laptopA, markup);
        QVERIFY(controller.marker(laptopA));
        QTRY_VERIFY(!controller.marker(laptopA));
    }

    // Touches before there is a container show nothing; a container outside any QML scene neither.
    void markersWithoutContainer()
    {
        RemoteTouchItemController controller(m_manager.get());
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5, QStringLiteral("point")), laptopA, QString());
        QVERIFY(!controller.marker(laptopA));
        // An item made in C++ belongs to no window and no QML context, so there is neither a
        // target window nor a place to create a marker.
        QQuickItem bare;
        controller.setContainerItem(&bare);
        QCOMPARE(m_manager->targetTouchWindow(), nullptr);
        m_manager->handleRemoteTouchEvent(touch(0, 0.5, 0.5, QStringLiteral("point")), laptopA, QString());
        QVERIFY(!controller.marker(laptopA));
        // The item was declared after the controller and is destroyed before it, so the controller
        // is made to let go of it first.
        controller.setContainerItem(nullptr);
    }

    // Registry additions and removals by name; with notifyOnCreation the devices registered
    // before completion are announced then, in order.
    void deviceNotifications()
    {
        FakeDevice one(QStringLiteral("one"), QStringLiteral("One")), two(QStringLiteral("two"), QStringLiteral("Two")),
            three(QStringLiteral("three"), QStringLiteral("Three"));
        // This registry is shared by the whole process. The three devices live on the stack and
        // are removed again below, before they go out of scope.
        DeviceHandler *registry = DeviceHandler::Shared();
        for (FakeDevice *device : {&one, &two, &three})
            registry->addDeviceObject(device);
        // Creates a controller in QML and gives back the names it announced. The handler is part
        // of the QML text, so it is connected before creation completes and catches what is
        // announced then.
        const auto announced = [this](bool notify) {
            std::unique_ptr<QObject> root = create(QByteArray(R"(
                import QtQuick 2.15
                import DeviceNotificationController 1.0
                DeviceNotificationController {
                    property string names: ""
                    notifyOnCreation: )") + (notify ? "true" : "false") + R"(
                    onAddDeviceObjectName: function(deviceName, displayName) { names += deviceName + "/" + displayName + ";" }
                }
            )");
            if (!root)
                return QStringList {QStringLiteral("no component")};
            // Each announcement ends with a semicolon, so the empty piece after the last one is
            // skipped; no announcements give an empty list.
            return root->property("names").toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        };
        QCOMPARE(announced(true), (QStringList {"one/One", "two/Two", "three/Three"}));
        QCOMPARE(announced(false), QStringList());
        for (FakeDevice *device : {&one, &two, &three})
            registry->removeDeviceObject(device);

        // A separate registry, so the counts below cannot be disturbed by devices in the shared
        // one.
        DeviceHandler own;
        DeviceNotificationController controller(&own);
        QSignalSpy added(&controller, &DeviceNotificationController::addDeviceObjectName);
        QSignalSpy removed(&controller, &DeviceNotificationController::removeDeviceObjectName);
        own.addDeviceObject(&one);
        own.addDeviceObject(&one);
        own.removeDeviceObject(&one);
        // The same object added twice is announced twice, but one removal is announced once.
        QCOMPARE(added.count(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("one"));
        // A removal of an object never seen here names nothing (it may be gone already).
        own.removeDeviceObject(&two);
        QCOMPARE(removed.count(), 1);
        // Setting the flag after completion only changes the property.
        QSignalSpy flag(&controller, &DeviceNotificationController::notifyOnCreationChanged);
        controller.setNotifyOnCreation(true);
        controller.setNotifyOnCreation(true);
        QCOMPARE(flag.count(), 1);
        // The flag was turned on after construction, so the devices are not announced a second
        // time.
        QCOMPARE(added.count(), 2);
    }

    // The forwarder picks a screen by index or by a desktop capture, and touches end in it.
    void touchForwarder()
    {
        QVERIFY(showWindow());
        // The window's content item is the parent and deletes the forwarder with the window. Being
        // added after the recorder, it lies on top of it.
        auto *forwarder = new TouchForwarder(m_window->contentItem());
        forwarder->setSize(QSizeF(400, 300));
        QCOMPARE(forwarder->touchAreaSize(), QSizeF(400, 300));
        QSignalSpy indexChanged(forwarder, &TouchForwarder::displayIndexChanged);
        forwarder->setDisplayIndex(0);
        // Index 0 counts as a change, so a new forwarder does not start out with screen 0 chosen.
        QCOMPARE(indexChanged.count(), 1);
        QCOMPARE(forwarder->targetScreen(), QGuiApplication::screens().first());

        LogCapture log;
        const int screens = QGuiApplication::screens().size();
        // Valid indexes run from 0 to the number of screens less one, so the number itself is the
        // first one that is too large. The message names the index and the number, which are equal
        // here.
        forwarder->setDisplayIndex(screens);
        QVERIFY(log.contains(QStringLiteral("TouchForwarder: Display index %1 is larger than the number of screens (%1)").arg(screens)));
        forwarder->setDisplayIndex(-1);
        // Both refused values leave the earlier choice in place and emit nothing.
        QCOMPARE(indexChanged.count(), 1);
        QCOMPARE(forwarder->displayIndex(), 0);

        QSignalSpy captureChanged(forwarder, &TouchForwarder::captureInfoChanged);
        // A description always has one owner, made by itself.
        const QSharedPointer<CaptureInfo> window =
            (new CaptureInfo(QStringLiteral("123"), QStringLiteral("A window"), CaptureInfo::Window))->sharedPointer();
        forwarder->setCaptureInfo(window.data());
        forwarder->setCaptureInfo(window.data());
        // Unlike the display index, setting the same description again is signalled again.
        QCOMPARE(captureChanged.count(), 2);
        QCOMPARE(forwarder->captureInfo(), window.data());
        // A window capture says nothing about a screen, so the chosen index stays as it was.
        QCOMPARE(indexChanged.count(), 1);
        forwarder->setCaptureInfo(nullptr);
        QCOMPARE(forwarder->captureInfo(), nullptr);

        // On top of the recorder: the touch ends in the forwarder; disabled, it lets it through.
        QTest::touchEvent(m_window.get(), m_fingers).press(0, QPoint(100, 100), m_window.get());
        QTest::touchEvent(m_window.get(), m_fingers).release(0, QPoint(100, 100), m_window.get());
        QCOMPARE(m_recorder->touches.size(), 0);
        // Qt Quick passes over disabled items, so the same touch now reaches the recorder as a
        // begin and an end.
        forwarder->setEnabled(false);
        QTest::touchEvent(m_window.get(), m_fingers).press(0, QPoint(100, 100), m_window.get());
        QTest::touchEvent(m_window.get(), m_fingers).release(0, QPoint(100, 100), m_window.get());
        QTRY_COMPARE(m_recorder->touches.size(), 2);
    }
};

ORBICASTER_TEST_MAIN(TestRemoteTouch, QGuiApplication)
#include "tst_remotetouch.moc"
