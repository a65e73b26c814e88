// The canvas view's screens as a person uses them, in a window on the test display, against the
// hub role in a process of its own: what the mouse and keys do in each mode reaches the hub as
// its remote-control messages (or nothing, in View mode), the modes that act on the hub need its
// permission, and the right-click menu offers the downloads of the item the hub reports. Any QML
// warning fails the test.

#include "AccessControlType.h"
#include "AccessTouchControls.h"
#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "ConnectionSettings.h"
#include "HubSession.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "Permissions.h"
#include "ProcessCastingHub.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "QuickItems.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-271828");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

QVariantMap dataOf(const QVariantMap &request)
{
    return request.value(QStringLiteral("data")).toMap();
}

}

class TestCanvasViewScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<ProcessCastingHub> m_hub;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    OrbicasterClientManager *m_manager = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_module = nullptr;
    QQuickItem *m_view = nullptr;
    QString m_shots;

    QQuickItem *find(const char *name) const { return QuickItems::byName(m_module, QLatin1String(name)); }

    int mode() const { return m_view->property("controlState").toInt(); }

    QPoint centreOf(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(const char *name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), name);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
    }

    // A point of the hub's picture, given as the fractions the hub counts in (y up).
    QPoint onPicture(double fx, double fy) const
    {
        QQuickItem *video = find("deviceFeedVideo");
        return video->mapToScene(QPointF(fx * video->width(), (1 - fy) * video->height())).toPoint();
    }

    void permit(bool state)
    {
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("permissionUpdate")},
                                {QStringLiteral("state"), state}});
        WAIT_COMPARE(m_manager->permissions()->permission(), state, sessionPatience);
    }

    // The hub's requests of this name from now on: the count before an action.
    int sent(const char *request) const { return m_hub->peerRequests(QLatin1String(request)).size(); }

    QList<QVariantMap> sentSince(const char *request, int before) const
    {
        return m_hub->peerRequests(QLatin1String(request)).mid(before);
    }

    // Something the laptop sends after the touches lets a test tell that nothing came before it:
    // the data channel keeps the order.
    void waitForMarker()
    {
        const int before = sent("permissionUpdate");
        m_manager->permissions()->updatePermission();
        WAIT_VERIFY(sent("permissionUpdate") > before, sessionPatience);
    }

    void checkNoWarnings()
    {
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // What changed so far is laid out and drawn: a frame of the window has gone out since.
    void waitForFrame()
    {
        QSignalSpy framed(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        WAIT_VERIFY(framed.count() >= 1, 20000);
    }

    void shoot(const char *name)
    {
        QVERIFY(m_window->grabWindow().save(m_shots + QLatin1Char('/') + QLatin1String(name)));
    }

    // A person's drag of `distance` pixels to the left on the zoomed view, from `start`: the
    // pointer comes to rest there, the button goes down, the pointer moves in small even steps,
    // holds still a moment and the button comes up, so that it is neither a click nor a flick.
    // Returns how far the content went between the press and the release.
    double dragLeft(QQuickItem *zooming, QPoint start, int distance)
    {
        constexpr int step = 6;
        QTest::mouseMove(m_window, start);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, start, 50);
        const double atPress = zooming->property("contentX").toDouble();
        for (int moved = step; moved <= distance; moved += step)
            QTest::mouseMove(m_window, start - QPoint(moved, 0), 16);
        // Still for longer than a flick may pause before it lets go.
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, start - QPoint(distance, 0), 250);
        const double moved = zooming->property("contentX").toDouble() - atPress;
        qInfo("dragged %d px: the content went %.1f px, from %.1f", distance, moved, atPress);
        return moved;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        BrokerTest::attachLogAndConfigure();
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("accessHotKeysEnabled"), true);
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("accessDebugPanelEnabled"), true);
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();
        m_shots = QuickItems::screenshotFolder();

        m_hub = std::make_unique<ProcessCastingHub>(hubPassword, true, hubAddress());
        HubSession::open(m_manager, *m_hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;

        m_engine = std::make_unique<QQmlEngine>();
        registerModifiedSVGImageProvider(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick 2.15
            import QtQuick.Window 2.15
            import orbicasterbase 1.0
            Window {
                width: 800
                height: 560
                visible: true
                color: OrbicasterTheme.accessBackingColor
                AccessModule {
                    objectName: "accessModuleUnderTest"
                    anchors.fill: parent
                    anchors.margins: 10
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/canvasviewscreens-test.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
        m_module = m_root->findChild<QQuickItem *>(QStringLiteral("accessModuleUnderTest"));
        QVERIFY(m_module);
        m_view = find("accessItem");
        QVERIFY(m_view);
        QVERIFY(find("deviceFeedVideo"));
        // The local zoom settles a second after the view opens, a second of the animation clock,
        // which on a loaded machine stood still until the window was first drawn, many seconds
        // in: a zoom made before it settled would be undone under the test's hands.
        QObject *settling = m_module->findChild<QObject *>(QStringLiteral("zoomSettleTimer"));
        QVERIFY(settling);
        WAIT_VERIFY(!settling->property("running").toBool(), sessionPatience);
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_engine.reset();
        if (m_manager)
            m_manager->disconnectConnection();
        m_hub.reset();
        BrokerTest::settle();
        ApplicationSettingsManager::instance()->remove(QStringLiteral("accessHotKeysEnabled"));
        ApplicationSettingsManager::instance()->remove(QStringLiteral("accessDebugPanelEnabled"));
    }

    // View mode only looks: a press and drag send no touch (the drag pans the zoomed picture),
    // while a right click still asks the hub about the item there. The hub's answer makes the
    // menu; its entries send their requests, and "Copy URL" copies the item's address.
    void viewModeSendsNoTouchButRightClickAsksForInfo()
    {
        permit(true);
        QCOMPARE(mode(), int(AccessControlType::View));
        const int touchesBefore = sent("remoteTouchEvent");
        const int infoBefore = sent("getDownloadInfo");

        // Zoomed in, a drag pans the local view.
        QQuickItem *zooming = find("zoomingItem");
        QMetaObject::invokeMethod(zooming, "zoomAction",
                                  Q_ARG(QVariant, QVariant::fromValue(QPointF(zooming->width() / 2, zooming->height() / 2))),
                                  Q_ARG(QVariant, 1.0), Q_ARG(QVariant, 1.0));
        WAIT_VERIFY(zooming->property("contentWidth").toDouble() > zooming->width() * 1.5, 20000);
        WAIT_VERIFY(!zooming->property("moving").toBool(), 20000);
        // The view holds the picture where the pointer took it: the content follows the pointer
        // point for point, and a drag that ends still does not flick on. The drag's events come
        // in the test's own process, one after the other, whatever the load: a drag the view did
        // not follow is a fault, never tried again.
        const int distance = 150;
        const double moved = dragLeft(zooming, centreOf(zooming), distance);
        QVERIFY2(qAbs(moved - distance) < 1,
                 qPrintable(QStringLiteral("dragged %1 px, the content went %2 px").arg(distance).arg(moved)));
        QVERIFY(!zooming->property("flicking").toBool());
        const double released = zooming->property("contentX").toDouble();
        waitForFrame();
        WAIT_VERIFY(!zooming->property("moving").toBool(), 20000);
        QCOMPARE(zooming->property("contentX").toDouble(), released);
        QMetaObject::invokeMethod(zooming, "fitToScreen");
        QMetaObject::invokeMethod(zooming, "zoomAction",
                                  Q_ARG(QVariant, QVariant::fromValue(QPointF(zooming->width() / 2, zooming->height() / 2))),
                                  Q_ARG(QVariant, -8.0), Q_ARG(QVariant, 1.0));
        WAIT_COMPARE(zooming->property("zoom").toDouble(), 1.0, 20000);

        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, onPicture(0.25, 0.75));
        WAIT_VERIFY(sent("getDownloadInfo") > infoBefore, sessionPatience);
        const QVariantMap where = dataOf(sentSince("getDownloadInfo", infoBefore).constFirst());
        QVERIFY2(qAbs(where.value(QStringLiteral("locationX")).toDouble() - 0.25) < 0.01, qPrintable(where.value(QStringLiteral("locationX")).toString()));
        QVERIFY2(qAbs(where.value(QStringLiteral("locationY")).toDouble() - 0.75) < 0.01, qPrintable(where.value(QStringLiteral("locationY")).toString()));
        waitForMarker();
        QCOMPARE(sent("remoteTouchEvent"), touchesBefore);

        // The hub's answer: a note in a group with an address. Its title is shown as it is.
        QObject *menu = m_module->findChild<QObject *>(QStringLiteral("rightClickMenuPopup"));
        QVERIFY(menu);
        WAIT_VERIFY(menu->property("opened").toBool(), 20000);
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("downloadInfoResponse")},
                                {QStringLiteral("uuid"), QStringLiteral("{6f1c-note}")},
                                {QStringLiteral("className"), QStringLiteral("WBTextNotesView")},
                                {QStringLiteral("headerViewTitle"), QStringLiteral("<b>Plan</b>")},
                                {QStringLiteral("url"), QStringLiteral("https://example.org/plan")},
                                {QStringLiteral("groupName"), QStringLiteral("Ideas")}});
        QObject *title = m_module->findChild<QObject *>(QStringLiteral("rightClickMenuTitle"));
        WAIT_COMPARE(title->property("text").toString(), QStringLiteral("<b>Plan</b>"), sessionPatience);
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        // A note has no file of its own.
        QVERIFY(!m_module->findChild<QQuickItem *>(QStringLiteral("saveFileEntry")));
        QQuickItem *copyUrl = m_module->findChild<QQuickItem *>(QStringLiteral("copyUrlEntry"));
        QQuickItem *groupPdf = m_module->findChild<QQuickItem *>(QStringLiteral("saveGroupPdfEntry"));
        QVERIFY(copyUrl && groupPdf && m_module->findChild<QQuickItem *>(QStringLiteral("savePdfEntry"))
                && m_module->findChild<QQuickItem *>(QStringLiteral("saveGroupNotesEntry")));
        waitForFrame();
        shoot("canvas-view-menu.png");

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(copyUrl));
        WAIT_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/plan"), 20000);
        WAIT_VERIFY(!menu->property("visible").toBool(), 20000);

        // Again, and this time the group's PDF.
        const int filesBefore = sent("getFile");
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, onPicture(0.25, 0.75));
        WAIT_VERIFY(menu->property("opened").toBool(), 20000);
        waitForFrame();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(groupPdf));
        WAIT_VERIFY(sent("getFile") > filesBefore, sessionPatience);
        const QVariantMap file = dataOf(sentSince("getFile", filesBefore).constFirst());
        QCOMPARE(file.value(QStringLiteral("uuid")).toString(), QStringLiteral("{6f1c-note}"));
        QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("pdf"));
        QCOMPARE(file.value(QStringLiteral("groupName")).toString(), QStringLiteral("Ideas"));
        checkNoWarnings();
    }

    // Held, a press in Draw mode is one began touch, moves for as long as it is held and one
    // ended touch, each at its place on the hub's picture, with the pen's type. The moves
    // keep to the touch update rate (30 a second): however late one comes, the next one does not
    // follow it sooner than the interval, nor does the first follow the began touch sooner. A busy
    // machine may make them later and fewer, never closer together.
    void drawingPressSendsMovesAtTheRate()
    {
        permit(true);
        click("accessDrawButton");
        WAIT_COMPARE(mode(), int(AccessControlType::Draw), 20000);
        // The pen's options open under the buttons, clear of the picture's middle.
        WAIT_VERIFY(find("accessPenMenu")->isVisible(), 20000);
        const qint64 intervalNs = qint64(find("touchControlItem")->property("touchInterval").toInt()) * 1000000;
        QCOMPARE(intervalNs, qint64(1000 / 30) * 1000000);

        // When each touch left the program, on the monotonic clock, as it went.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> sentAt;
        QList<int> sentPhases;
        const QMetaObject::Connection watch = connect(
            m_manager->accessTouchControls(), &OCC::AccessTouchControls::sendMessage, this, [&](const QVariantMap &msg) {
                if (msg.value(QStringLiteral("request")).toString() != QLatin1String("remoteTouchEvent"))
                    return;
                sentAt.append(clock.nsecsElapsed());
                sentPhases.append(dataOf(msg).value(QStringLiteral("phase")).toInt());
            });
        const int before = sent("remoteTouchEvent");
        QTest::mouseMove(m_window, onPicture(0.5, 0.5));
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, onPicture(0.5, 0.5));
        // Held in a whole event loop, as the program's own: it sleeps until its next timer is due.
        // A second, and on a machine too busy for two moves in it, until two went.
        QEventLoop held;
        QTimer::singleShot(1000, &held, &QEventLoop::quit);
        held.exec();
        WAIT_VERIFY2(sentPhases.count(1) >= 2, qPrintable(QString::number(sentPhases.count(1))), sessionPatience);
        QTest::mouseMove(m_window, onPicture(0.6, 0.4));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, onPicture(0.6, 0.4));
        waitForMarker();
        disconnect(watch);

        // Everything sent reached the hub, in order: a began touch, its moves, its end.
        const QList<QVariantMap> touches = sentSince("remoteTouchEvent", before);
        QList<int> phases;
        for (const QVariantMap &touch : touches) {
            const QVariantMap data = dataOf(touch);
            QCOMPARE(data.value(QStringLiteral("type")).toInt(), 2);
            QCOMPARE(data.value(QStringLiteral("controlState")).toString(), QStringLiteral("control"));
            QVERIFY(data.value(QStringLiteral("width")).toDouble() > 0);
            phases.append(data.value(QStringLiteral("phase")).toInt());
        }
        QCOMPARE(phases, sentPhases);
        QList<int> expectedPhases;
        for (int i = 0; i < phases.size(); ++i)
            expectedPhases.append(i == 0 ? 0 : i == phases.size() - 1 ? 3 : 1);
        QCOMPARE(phases, expectedPhases);
        QVERIFY2(phases.count(1) >= 2, qPrintable(QString::number(phases.count(1))));
        const QVariantMap first = dataOf(touches.constFirst());
        const QVariantMap last = dataOf(touches.constLast());
        QVERIFY(qAbs(first.value(QStringLiteral("locationX")).toDouble() - 0.5) < 0.01);
        QVERIFY(qAbs(first.value(QStringLiteral("locationY")).toDouble() - 0.5) < 0.01);
        QVERIFY(qAbs(last.value(QStringLiteral("locationX")).toDouble() - 0.6) < 0.01);
        QVERIFY(qAbs(last.value(QStringLiteral("locationY")).toDouble() - 0.4) < 0.01);

        // The began touch and every move, each from the one before; the end goes at the release.
        QStringList gaps;
        qint64 closest = std::numeric_limits<qint64>::max();
        for (int i = 1; i < sentAt.size() - 1; ++i) {
            const qint64 gap = sentAt.at(i) - sentAt.at(i - 1);
            closest = qMin(closest, gap);
            gaps.append(QString::number(gap / 1000000.0, 'f', 2));
        }
        qInfo("%d moves %s ms apart", int(phases.count(1)), qPrintable(gaps.join(QLatin1Char(' '))));
        QVERIFY2(closest >= intervalNs, qPrintable(QStringLiteral("moves %1 ms apart").arg(gaps.join(QLatin1Char(' ')))));

        // The debug overlay shows what went; the hub's version text is shown as it is.
        m_manager->connectionSettings()->setZkdeckVersion(QStringLiteral("<i>7.1</i>"));
        QQuickItem *version = find("debugDeviceVersion");
        QVERIFY(version && version->isVisible());
        QQuickItem *versionValue = QuickItems::byName(version, QStringLiteral("debugValue"));
        QCOMPARE(versionValue->property("text").toString(), QStringLiteral("<i>7.1</i>"));
        QCOMPARE(versionValue->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(find("debugTouchEnd")->isVisible());
        QCOMPARE(QuickItems::byName(find("debugTouchBegin"), QStringLiteral("debugValue"))->property("text").toString(),
                 QStringLiteral("(%1, %2)")
                     .arg(first.value(QStringLiteral("locationX")).toDouble(), 0, 'f', 3)
                     .arg(first.value(QStringLiteral("locationY")).toDouble(), 0, 'f', 3));
        checkNoWarnings();
    }

    // Without the hub's permission the acting modes stay shut: Point leaves the view in View and
    // says why. With it Control opens, and the hub taking it back returns the view to View.
    void permissionGatesTheActingModes()
    {
        click("accessViewButton");
        WAIT_COMPARE(mode(), int(AccessControlType::View), 20000);
        permit(false);
        click("accessPointButton");
        QObject *popup = m_module->findChild<QObject *>(QStringLiteral("accessPermissionPopup"));
        QVERIFY(popup);
        WAIT_VERIFY(popup->property("opened").toBool(), 20000);
        QCOMPARE(mode(), int(AccessControlType::View));
        QVERIFY(find("accessViewButton")->property("checked").toBool());
        QVERIFY(!find("accessPointButton")->property("checked").toBool());
        QMetaObject::invokeMethod(popup, "close");
        WAIT_VERIFY(!popup->property("visible").toBool(), 20000);

        // Nor do the keys get round it.
        QTest::mouseMove(m_window, onPicture(0.5, 0.5));
        WAIT_VERIFY(find("accessContentContainer")->hasActiveFocus(), 20000);
        QTest::keyClick(m_window, Qt::Key_Tab);
        WAIT_VERIFY(popup->property("opened").toBool(), 20000);
        QCOMPARE(mode(), int(AccessControlType::View));
        QMetaObject::invokeMethod(popup, "close");
        WAIT_VERIFY(!popup->property("visible").toBool(), 20000);

        permit(true);
        click("accessControlButton");
        WAIT_COMPARE(mode(), int(AccessControlType::Control), 20000);
        permit(false);
        WAIT_COMPARE(mode(), int(AccessControlType::View), 20000);
        QVERIFY(find("accessViewButton")->property("checked").toBool());
        permit(true);
        checkNoWarnings();
    }

    // With the shortcuts on: holding the previous-mode key goes back to the mode before for as
    // long as it is held; the next-mode key steps round, from Erase to View. In Control mode
    // other keys go to the hub.
    void keysSwitchModes()
    {
        permit(true);
        click("accessViewButton");
        WAIT_COMPARE(mode(), int(AccessControlType::View), 20000);
        click("accessDrawButton");
        WAIT_COMPARE(mode(), int(AccessControlType::Draw), 20000);
        QTest::mouseMove(m_window, onPicture(0.5, 0.5));
        WAIT_VERIFY(find("accessContentContainer")->hasActiveFocus(), 20000);

        QTest::keyPress(m_window, Qt::Key_Control);
        WAIT_COMPARE(mode(), int(AccessControlType::View), 20000);
        QVERIFY(find("accessViewButton")->property("checked").toBool());
        QTest::keyRelease(m_window, Qt::Key_Control);
        WAIT_COMPARE(mode(), int(AccessControlType::Draw), 20000);
        QVERIFY(find("accessDrawButton")->property("checked").toBool());

        QTest::keyClick(m_window, Qt::Key_Tab);
        WAIT_COMPARE(mode(), int(AccessControlType::Erase), 20000);
        QTest::keyClick(m_window, Qt::Key_Tab);
        WAIT_COMPARE(mode(), int(AccessControlType::View), 20000);

        // Tab steps on to Control, where a typed key goes to the hub.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTest::keyClick(m_window, Qt::Key_Tab);
        WAIT_COMPARE(mode(), int(AccessControlType::Control), 20000);
        const int before = sent("remoteKeyboardEvent");
        QTest::keyClick(m_window, Qt::Key_Q);
        WAIT_VERIFY(sent("remoteKeyboardEvent") > before, sessionPatience);
        QCOMPARE(dataOf(sentSince("remoteKeyboardEvent", before).constFirst()).value(QStringLiteral("key")).toString(),
                 QStringLiteral("q"));
        click("accessViewButton");
        checkNoWarnings();
    }
};

ORBICASTER_TEST_MAIN(TestCanvasViewScreens, QGuiApplication)
#include "tst_canvasviewscreens.moc"
