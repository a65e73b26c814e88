// The touch helpers in a real window on the test display: fingers put down with QTest's touch
// events on an empty touch area that a MouseEventsFactory watches, and the mouse events that
// arrive at the control beneath it; and a TouchNotifier watching a part of a screen.

#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "TouchEventsController.h"
#include "UiFrameworkRegistration.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTouchDevice>
#include <QtTest>

#include <memory>

namespace {

// A control that only understands the mouse, writing down what it gets.
class MouseRecorder : public QQuickItem
{
    Q_OBJECT

public:
    explicit MouseRecorder(QQuickItem *parent = nullptr)
        : QQuickItem(parent)
    {
        // A QQuickItem accepts no mouse button by default, and the window's own mouse delivery
        // passes over such an item.
        setAcceptedMouseButtons(Qt::LeftButton);
    }

    // One line per event, in order of arrival. Nothing clears it: each test loads a new scene and
    // so starts with an empty record.
    QStringList events;

protected:
    void mousePressEvent(QMouseEvent *event) override { record(QStringLiteral("press"), event); }
    void mouseMoveEvent(QMouseEvent *event) override { record(QStringLiteral("move"), event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record(QStringLiteral("release"), event); }

private:
    void record(const QString &name, QMouseEvent *event)
    {
        // Positions are in the item's own coordinates: a press at 100,100 in the window, with the
        // item at 50,40, reads "press 50,60 button=1 buttons=1". Whole positions print without
        // decimals, so the text can equal the one inTarget builds from integers.
        events.append(QStringLiteral("%1 %2,%3 button=%4 buttons=%5")
                          .arg(name)
                          .arg(event->localPos().x())
                          .arg(event->localPos().y())
                          .arg(int(event->button()))
                          .arg(int(event->buttons())));
        // An accepted press makes this item the mouse grabber, so the moves and the release that
        // follow a press from the window come here too.
        event->accept();
    }
};

// The empty touch area lies over the control, inset by 10 on each side, as a list view's does.
const char factoryScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import UIEventsFramework 1.0
import TouchTest 1.0

Window {
    width: 400
    height: 300
    visible: true
    property int sourcePresses: 0
    property int otherPresses: 0

    MouseRecorder { id: target; objectName: "target"; x: 50; y: 40; width: 200; height: 150 }
    MultiPointTouchArea {
        id: source
        objectName: "source"
        x: 60; y: 50; width: 180; height: 130
        onPressed: sourcePresses++
    }
    MultiPointTouchArea {
        id: other
        objectName: "other"
        x: 260; y: 50; width: 100; height: 130
        onPressed: otherPresses++
    }
    MouseEventsFactory {
        objectName: "factory"
        targetMouseItem: target
        sourceTouchItem: source
    }
}
)";

// The watched item fills the left half of the window and the sibling lies in the right half. Both
// touch areas have mouseEnabled off, so a mouse press cannot raise a touch counter. The test
// points fit this layout: 100,70 is in the child touch area, 100,200 in the MouseArea and 300,100
// in the sibling. The key receiver has no size and gets its events through focus alone.
const char notifierScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QmlUiFramework 1.0

Window {
    width: 400
    height: 300
    visible: true
    property int notices: 0
    property int childTouches: 0
    property int childMousePresses: 0
    property int siblingTouches: 0
    property int keys: 0

    Item {
        id: watched
        objectName: "watched"
        width: 200
        height: 300

        MultiPointTouchArea {
            x: 20; y: 20; width: 160; height: 100
            mouseEnabled: false
            onPressed: childTouches++
        }
        MouseArea {
            x: 20; y: 150; width: 160; height: 100
            onPressed: childMousePresses++
        }
        Item {
            objectName: "keyReceiver"
            focus: true
            Keys.onPressed: keys++
        }
    }
    MultiPointTouchArea {
        x: 220; y: 20; width: 160; height: 260
        mouseEnabled: false
        onPressed: siblingTouches++
    }
    TouchNotifier {
        objectName: "notifier"
        target: watched
        onDidReciveTouch: notices++
    }
}
)";

// Where the control sees a point of the window.
QString inTarget(const QString &name, QPoint windowPoint)
{
    // The offset repeats the target's x and y in factoryScene, and the two must change together.
    // Window point 100,100 becomes 50,60.
    const QPoint local = windowPoint - QPoint(50, 40);
    // Qt's mouse conventions: a move names no button as its cause, while buttons still shows the
    // left one held. A release names the left button, but buttons no longer contains it.
    const int button = name == QLatin1String("move") ? 0 : int(Qt::LeftButton);
    const int buttons = name == QLatin1String("release") ? 0 : int(Qt::LeftButton);
    return QStringLiteral("%1 %2,%3 button=%4 buttons=%5")
        .arg(name)
        .arg(local.x())
        .arg(local.y())
        .arg(button)
        .arg(buttons);
}

// Reads "x,y". A missing or unreadable number becomes 0, because value() gives an empty string
// past the end of the list and toInt() gives 0 for text that is no number.
QPoint parsePoint(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return QPoint(parts.value(0).toInt(), parts.value(1).toInt());
}

}

// Each test loads one of the two scenes, sends input to the window and reads the result from the
// recorder or from the counters on the window. The QML warnings are checked in cleanup, so a test
// can also fail after its own checks have passed.
class TestTouchHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The types must be registered before a scene that imports them is compiled. "TouchTest"
        // 1.0 has to match the import line in factoryScene.
        registerUiFrameworkQmlTypes();
        qmlRegisterType<MouseRecorder>("TouchTest", 1, 0, "MouseRecorder");
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void cleanup()
    {
        // The scene's objects belong to the engine's world, so the window goes first and the
        // engine after it.
        m_window.reset();
        m_engine.reset();
        // Taken after the teardown, so that warnings from bindings that break while the scene is
        // being destroyed count as well.
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // Frames are separated by "|"; in a frame, pN / mN / rN put finger N down, move it or lift
    // it at x,y (fingers that are not named stay where they are), and "cancel" is the system
    // taking the touch away. The mouse events are P, M and R at window points.
    void touchBecomesMouse_data()
    {
        // One frame gives at most one mouse event, so the two columns can be read side by side.
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("mouse");

        QTest::newRow("tap") << "p0:100,100 | r0:100,100"
                             << "P:100,100 R:100,100";
        QTest::newRow("drag") << "p0:100,100 | m0:120,110 | m0:150,130 | r0:150,130"
                              << "P:100,100 M:120,110 M:150,130 R:150,130";
        // The finger lifts somewhere else than where it last moved to.
        QTest::newRow("release elsewhere") << "p0:100,100 | m0:120,110 | r0:125,112"
                                           << "P:100,100 M:120,110 R:125,112";
        // A cancel carries no position, so the release is expected where the finger was last seen,
        // at 130,100.
        QTest::newRow("cancel") << "p0:100,100 | m0:130,100 | cancel"
                                << "P:100,100 M:130,100 R:130,100";
        // The mouse follows the finger that came first, whatever the second one does.
        QTest::newRow("two fingers, first lifts last")
            << "p0:100,100 | p1:200,150 | m1:210,160 | m0:110,105 | r1:210,160 | r0:110,105"
            << "P:100,100 M:100,100 M:100,100 M:110,105 M:110,105 R:110,105";
        // Lifting the first finger does not end the press. The five frames give five events, all
        // at 100,100, and the release comes when the second finger lifts, at the place where the
        // first one was last seen.
        QTest::newRow("two fingers, first lifts first")
            << "p0:100,100 | p1:200,150 | r0:100,100 | m1:220,160 | r1:220,160"
            << "P:100,100 M:100,100 M:100,100 M:100,100 R:100,100";
        // Both fingers go down in the same frame, so here the lower finger number is the one
        // expected to lead.
        QTest::newRow("two fingers at once")
            << "p0:100,100 p1:200,150 | m0:105,100 m1:205,150 | r0:105,100 r1:205,150"
            << "P:100,100 M:105,100 R:105,100";
    }

    void touchBecomesMouse()
    {
        QFETCH(QString, frames);
        QFETCH(QString, mouse);
        QVERIFY(loadScene(factoryScene));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));
        QVERIFY(target);

        // A device of its own per row: a cancelled touch stays open in the device's record.
        QTouchDevice *device = QTest::createTouchDevice();
        // Automatic commit is off, so a frame can gather several fingers before it is sent. The
        // same sequence object serves the whole row because it remembers the points of the last
        // frame, which stationary() needs.
        QTest::QTouchEventSequence sequence = QTest::touchEvent(m_window.get(), device, false);
        // Fingers now on the screen. A cancel does not empty the set, so "cancel" has to be the
        // last frame of its row.
        QSet<int> down;
        for (const QString &frame : frames.split(QLatin1Char('|'))) {
            // Splitting at "|" leaves blanks around the frames. Skipping empty parts turns "
            // r0:100,100" into the single action "r0:100,100".
            const QStringList actions = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The cancel must stand alone in its frame. Beside a finger action it would reach the
            // switch below and fail as an unknown action.
            if (actions == QStringList{QStringLiteral("cancel")}) {
                // What the window gets when the system takes a touch away.
                QTouchEvent cancel(QEvent::TouchCancel, device);
                // Sent straight to the window, since the sequence can press, move, hold and
                // release but has no call for a cancel.
                QCoreApplication::sendEvent(m_window.get(), &cancel);
                continue;
            }
            QSet<int> named;
            for (const QString &action : actions) {
                // In "p0:100,100" the colon is at index 2, so one character is taken from index 1,
                // which gives finger 0. The rest after the colon is the point. A finger number of
                // several digits works too.
                const int finger = action.mid(1, action.indexOf(QLatin1Char(':')) - 1).toInt();
                const QPoint at = parsePoint(action.section(QLatin1Char(':'), 1));
                named.insert(finger);
                switch (action.at(0).toLatin1()) {
                case 'p':
                    sequence.press(finger, at, m_window.get());
                    down.insert(finger);
                    break;
                case 'm':
                    sequence.move(finger, at, m_window.get());
                    break;
                case 'r':
                    sequence.release(finger, at, m_window.get());
                    down.remove(finger);
                    break;
                default:
                    QFAIL(qPrintable(QStringLiteral("unknown action %1").arg(action)));
                }
            }
            // A touch event describes all fingers on the screen. Those that are down but not named
            // in this frame are added as stationary, at their place in the frame before.
            for (int finger : qAsConst(down)) {
                if (!named.contains(finger))
                    sequence.stationary(finger);
            }
            // Sends the frame as one touch event and lets pending events run, so the record can be
            // compared after the loop without waiting.
            sequence.commit();
        }

        QStringList expected;
        const QHash<QChar, QString> names = {{QLatin1Char('P'), QStringLiteral("press")},
                                             {QLatin1Char('M'), QStringLiteral("move")},
                                             {QLatin1Char('R'), QStringLiteral("release")}};
        // "M:120,110" becomes "move 70,70 button=0 buttons=1": the first letter picks the name,
        // and the text from index 2 on is the point.
        for (const QString &event : mouse.split(QLatin1Char(' ')))
            expected.append(inTarget(names.value(event.at(0)), parsePoint(event.mid(2))));
        // Compared as one joined text, so that a failure prints both complete series and not just
        // the first entry that differs.
        QCOMPARE(target->events.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
        // The touch area itself never saw the fingers.
        QCOMPARE(m_window->property("sourcePresses").toInt(), 0);
    }

    void touchWithoutTargetIsStillTaken()
    {
        QVERIFY(loadScene(factoryScene));
        auto *factory = m_window->findChild<TouchEventsController *>(QStringLiteral("factory"));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));
        // With no control to pass the mouse events to, the touch must still not fall through to
        // the touch area: both records stay empty.
        factory->setTargetMouseItem(nullptr);

        QTouchDevice *device = QTest::createTouchDevice();
        // Each temporary sequence commits when it is destroyed at the end of its statement, so the
        // press and the release are two separate frames.
        QTest::touchEvent(m_window.get(), device).press(0, QPoint(100, 100), m_window.get());
        QTest::touchEvent(m_window.get(), device).release(0, QPoint(100, 100), m_window.get());
        QVERIFY(target->events.isEmpty());
        QCOMPARE(m_window->property("sourcePresses").toInt(), 0);
    }

    // Only touches are taken from the watched item: a mouse on it still reaches it, and it can
    // still be deleted.
    void otherEventsReachTheSource()
    {
        QVERIFY(loadScene(factoryScene));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));
        QPointer<QQuickItem> source = m_window->findChild<QQuickItem *>(QStringLiteral("source"));
        QVERIFY(source);

        // A MultiPointTouchArea treats the mouse as a touch point unless mouseEnabled is turned
        // off, so a click that gets through raises sourcePresses.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property("sourcePresses").toInt(), 1, 20000);
        QVERIFY(target->events.isEmpty());

        // Deferred deletion reaches the item as an event of its own. A watcher that swallowed more
        // than touches would keep the item alive, and the QPointer would never turn null.
        source->deleteLater();
        QTRY_VERIFY_WITH_TIMEOUT(source.isNull(), 20000);
    }

    void replacedSourceGetsItsTouchesBack()
    {
        QVERIFY(loadScene(factoryScene));
        auto *factory = m_window->findChild<TouchEventsController *>(QStringLiteral("factory"));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));
        auto *other = m_window->findChild<QQuickItem *>(QStringLiteral("other"));
        QSignalSpy sourceChanged(factory, &TouchEventsController::sourceTouchItemChanged);
        factory->setSourceTouchItem(other);
        // Setting the same item again must be silent, hence one signal for two calls.
        factory->setSourceTouchItem(other);
        QCOMPARE(sourceChanged.count(), 1);

        QTouchDevice *device = QTest::createTouchDevice();
        QTest::touchEvent(m_window.get(), device).press(0, QPoint(100, 100), m_window.get());
        QTest::touchEvent(m_window.get(), device).release(0, QPoint(100, 100), m_window.get());
        // The old source is an ordinary touch area again: it counts the press, and the control
        // hears nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property("sourcePresses").toInt(), 1, 20000);
        QVERIFY(target->events.isEmpty());

        // This point lies in the new source but outside the control, which ends at x 250. The
        // event still arrives there, at 250,60 in the control's coordinates, because the position
        // is converted and not tested against the control's bounds.
        QTest::touchEvent(m_window.get(), device).press(0, QPoint(300, 100), m_window.get());
        QTest::touchEvent(m_window.get(), device).release(0, QPoint(300, 100), m_window.get());
        QCOMPARE(target->events.join(QStringLiteral(" | ")),
                 QStringList({inTarget(QStringLiteral("press"), QPoint(300, 100)),
                              inTarget(QStringLiteral("release"), QPoint(300, 100))})
                     .join(QStringLiteral(" | ")));
        QCOMPARE(m_window->property("otherPresses").toInt(), 0);
    }

    // Replacing the watched item in the middle of a touch lets go of the control.
    void replacingSourceMidTouchReleasesTarget()
    {
        QVERIFY(loadScene(factoryScene));
        auto *factory = m_window->findChild<TouchEventsController *>(QStringLiteral("factory"));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));

        QTouchDevice *device = QTest::createTouchDevice();
        QTest::QTouchEventSequence sequence = QTest::touchEvent(m_window.get(), device, false);
        sequence.press(0, QPoint(100, 100), m_window.get()).commit();
        sequence.move(0, QPoint(110, 100), m_window.get()).commit();
        // The switch itself must end the press, at the last known place 110,100. Otherwise the
        // control would stay pressed with no source left to release it.
        factory->setSourceTouchItem(m_window->findChild<QQuickItem *>(QStringLiteral("other")));
        // The real lift, at 120,100, now belongs to nobody the factory watches and must add no
        // second release.
        sequence.release(0, QPoint(120, 100), m_window.get()).commit();
        QCOMPARE(target->events.join(QStringLiteral(" | ")),
                 QStringList({inTarget(QStringLiteral("press"), QPoint(100, 100)),
                              inTarget(QStringLiteral("move"), QPoint(110, 100)),
                              inTarget(QStringLiteral("release"), QPoint(110, 100))})
                     .join(QStringLiteral(" | ")));
    }

    void setFocusItemFocusesTarget()
    {
        QVERIFY(loadScene(factoryScene));
        auto *target = m_window->findChild<MouseRecorder *>(QStringLiteral("target"));
        // Checked beforehand, so that the focus seen at the end can only come from the call.
        QVERIFY(!target->hasActiveFocus());
        // Called by name, as QML would do it. invokeMethod returns false when no such method can
        // be invoked, which fails the test here.
        QVERIFY(QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("factory")), "setFocusItem"));
        QTRY_VERIFY_WITH_TIMEOUT(target->hasActiveFocus(), 20000);
    }

    void notifierSeesPressesOnTarget_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("notices");
        // The name of the window's counter that must reach 1, which shows that the event arrived
        // at its real receiver.
        QTest::addColumn<QString>("receiverCount");

        QTest::newRow("touch on a child") << true << QPoint(100, 70) << 1 << "childTouches";
        QTest::newRow("touch on a sibling") << true << QPoint(300, 100) << 0 << "siblingTouches";
        QTest::newRow("mouse press on a child") << false << QPoint(100, 200) << 1 << "childMousePresses";
    }

    // The receiver gets its event either way: the notifier only looks.
    void notifierSeesPressesOnTarget()
    {
        QFETCH(bool, touch);
        QFETCH(QPoint, at);
        QFETCH(int, notices);
        QFETCH(QString, receiverCount);
        QVERIFY(loadScene(notifierScene));

        if (touch) {
            QTouchDevice *device = QTest::createTouchDevice();
            QTest::touchEvent(m_window.get(), device).press(0, at, m_window.get());
            QTest::touchEvent(m_window.get(), device).release(0, at, m_window.get());
        } else {
            QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, at);
        }
        // The receiver is awaited first. For the sibling, zero notices mean something only once
        // the touch has surely been delivered.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property(qPrintable(receiverCount)).toInt(), 1, 20000);
        QCOMPARE(m_window->property("notices").toInt(), notices);
    }

    void notifierPassesOtherEventsThrough()
    {
        QVERIFY(loadScene(notifierScene));
        auto *keyReceiver = m_window->findChild<QQuickItem *>(QStringLiteral("keyReceiver"));
        // Key events go to the item with active focus, and that exists only once the window is
        // active, so the test waits before typing.
        QTRY_VERIFY_WITH_TIMEOUT(keyReceiver->hasActiveFocus(), 20000);

        QTest::keyClick(m_window.get(), Qt::Key_A);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property("keys").toInt(), 1, 20000);
        // A release or a move over the target is no new touch.
        QTest::mouseMove(m_window.get(), QPoint(100, 200));
        // No press came before this release, so a notifier that reacted to more than presses would
        // show up in the count below.
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
        QCOMPARE(m_window->property("notices").toInt(), 0);

        QPointer<QQuickItem> watched = m_window->findChild<QQuickItem *>(QStringLiteral("watched"));
        // The deletion event, too, has to pass through the notifier to the item it watches.
        watched->deleteLater();
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 20000);
        // With its target gone it watches nothing.
        QCOMPARE(m_window->findChild<QObject *>(QStringLiteral("notifier"))->property("target").value<QObject *>(),
                 nullptr);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
        QCOMPARE(m_window->property("notices").toInt(), 0);
    }

private:
    bool loadScene(const char *qml)
    {
        // A new engine per scene, so nothing is carried over between rows. The cleanup of the
        // previous row has already emptied both pointers.
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        // The source is inline text. The URL gives messages a place to name and relative
        // references a base.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/scene.qml")));
        // The root object has no parent, so m_window owns it, and it outlives the local component.
        // A root that is not a window leaves the pointer null, which is handled like a failed
        // load.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!m_window) {
            qWarning("%s", qPrintable(component.errorString()));
            return false;
        }
        // Input is sent only once the window is on the display. False after 20 seconds, and the
        // QVERIFY around the call then ends the test.
        return QTest::qWaitForWindowExposed(m_window.get(), 20000);
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    // Declared before the window: members are destroyed in reverse order, so the window goes first
    // even without a cleanup.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// The moc output is included below because the classes with Q_OBJECT are defined in this source
// file and not in a header.
ORBICASTER_TEST_MAIN(TestTouchHelpers, QGuiApplication)

#include "tst_touchhelpers.moc"
