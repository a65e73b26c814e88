// The sketch panel in a session, as a person uses it: the laptop connects to the hub role in a
// process of its own, the person draws on the panel's pad with the mouse, names the sketch and
// sends it; the hub receives "displaySketch" with the drawn strokes. Sending again updates the
// same sketch; NEW SKETCH empties the pad and the next send is a new sketch. Any QML warning
// fails the test.

#include "BrokerTest.h"
#include "HubSession.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "ProcessCastingHub.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-271828");

// A point text "{x,y}" within a pixel of a point.
bool near(const QString &text, QPointF point)
{
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    return text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')) && parts.size() == 2
        && qAbs(parts.at(0).toDouble() - point.x()) <= 1 && qAbs(parts.at(1).toDouble() - point.y()) <= 1;
}

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

}

class TestSketchPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    OrbicasterClientManager *m_manager = nullptr;

    static QQuickItem *find(QQuickItem *root, const char *name)
    {
        return root->findChild<QQuickItem *>(QLatin1String(name));
    }

    static void click(QQuickWindow *window, QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // A stroke across the pad with the mouse, as a hand draws it: press, moves, release.
    static void drawLine(QQuickWindow *window, QQuickItem *pad, QPointF from, QPointF to)
    {
        const auto at = [pad](QPointF point) { return pad->mapToScene(point).toPoint(); };
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(from));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, at(from + (to - from) * step / 10.0), 5);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(to));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        BrokerTest::attachLogAndConfigure();
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void cleanupTestCase()
    {
        if (m_manager)
            m_manager->disconnectConnection();
        BrokerTest::settle();
    }

    void drawSendUpdateAndStartAnew()
    {
        ProcessCastingHub hub(hubPassword, true, hubAddress());
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;

        QQmlEngine engine;
        registerModifiedSVGImageProvider(&engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick 2.15
            import QtQuick.Window 2.15
            import orbicasterbase 1.0
            Window {
                width: 360
                height: 600
                visible: true
                SendSketchPanel {
                    objectName: "panel"
                    anchors.fill: parent
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/sketchpanel-test.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        auto *panel = root->findChild<QQuickItem *>(QStringLiteral("panel"));
        QVERIFY(panel);
        QQuickItem *pad = find(panel, "sketchCanvas");
        QQuickItem *send = find(panel, "sendSketchButton");
        QQuickItem *fresh = find(panel, "newSketchButton");
        QVERIFY(pad && send && fresh);
        QVERIFY(!fresh->isEnabled());

        // One line across the pad; NEW SKETCH wakes up with the first stroke.
        drawLine(window, pad, QPointF(20, 40), QPointF(200, 120));
        WAIT_VERIFY(fresh->isEnabled(), 20000);
        QQuickItem *title = find(panel, "sketchTitleField");
        QVERIFY(title);
        title->forceActiveFocus();
        for (const QChar c : QStringLiteral("Floor plan"))
            QTest::keyClick(window, c.toLatin1());
        click(window, send);
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("displaySketch")).size(), 1, sessionPatience);
        const QVariantMap first = hub.peerRequests(QStringLiteral("displaySketch")).constFirst();
        QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("Floor plan"));
        const QVariantList strokes = first.value(QStringLiteral("drawingPaths")).toList();
        QCOMPARE(strokes.size(), 1);
        const QVariantMap stroke = strokes.constFirst().toMap();
        QCOMPARE(stroke.value(QStringLiteral("_keyedModelClassName")).toString(), QStringLiteral("ZKDrawingLine"));
        QCOMPARE(stroke.value(QStringLiteral("compositionMode")).toInt(), 0);
        // The pad's middle pen (10) at the default pen scale.
        QCOMPARE(stroke.value(QStringLiteral("pen")).toMap().value(QStringLiteral("width")).toInt(), 5);
        const QStringList points = stroke.value(QStringLiteral("points")).toStringList();
        QVERIFY(points.size() >= 2);
        // Where the line began and ended on the pad (within the pixel the mouse moved in).
        QVERIFY2(near(points.constFirst(), QPointF(20, 40)), qPrintable(points.constFirst()));
        QVERIFY2(near(points.constLast(), QPointF(200, 120)), qPrintable(points.constLast()));
        const QString guid = first.value(QStringLiteral("guid")).toString();
        QVERIFY(!guid.isEmpty());
        QCOMPARE(send->property("text").toString(), QStringLiteral("UPDATE SKETCH"));

        // A second stroke, sent again: the same sketch, now with both strokes.
        drawLine(window, pad, QPointF(30, 150), QPointF(120, 30));
        click(window, send);
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("displaySketch")).size(), 2, sessionPatience);
        const QVariantMap update = hub.peerRequests(QStringLiteral("displaySketch")).constLast();
        QCOMPARE(update.value(QStringLiteral("guid")).toString(), guid);
        QCOMPARE(update.value(QStringLiteral("drawingPaths")).toList().size(), 2);

        // The eraser button picks the eraser (its menu opens) and its middle width; the pen
        // button takes the pen back.
        click(window, find(panel, "sketchEraserButton"));
        WAIT_VERIFY(find(panel, "sketchEraserMenu")->isVisible(), 20000);
        QVERIFY(pad->property("eraseMode").toBool());
        drawLine(window, pad, QPointF(20, 40), QPointF(200, 120));
        click(window, send);
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("displaySketch")).size(), 3, sessionPatience);
        const QVariantMap erased =
            hub.peerRequests(QStringLiteral("displaySketch")).constLast().value(QStringLiteral("drawingPaths")).toList().constLast().toMap();
        QCOMPARE(erased.value(QStringLiteral("compositionMode")).toInt(), 2);
        QCOMPARE(erased.value(QStringLiteral("pen")).toMap().value(QStringLiteral("width")).toInt(), 48);
        click(window, find(panel, "sketchPenButton"));
        WAIT_VERIFY(find(panel, "sketchDrawingMenu")->isVisible(), 20000);
        QVERIFY(!find(panel, "sketchEraserMenu")->isVisible());
        QVERIFY(!pad->property("eraseMode").toBool());
        click(window, find(panel, "sketchPenButton"));
        WAIT_VERIFY(!find(panel, "sketchDrawingMenu")->isVisible(), 20000);

        // NEW SKETCH: an empty pad and title, and the next send is another sketch.
        click(window, fresh);
        WAIT_VERIFY(!fresh->isEnabled(), 20000);
        QCOMPARE(title->property("text").toString(), QString());
        QCOMPARE(send->property("text").toString(), QStringLiteral("SEND SKETCH"));
        drawLine(window, pad, QPointF(50, 50), QPointF(60, 90));
        click(window, send);
        WAIT_COMPARE(hub.peerRequests(QStringLiteral("displaySketch")).size(), 4, sessionPatience);
        const QVariantMap next = hub.peerRequests(QStringLiteral("displaySketch")).constLast();
        QVERIFY(next.value(QStringLiteral("guid")).toString() != guid);
        QCOMPARE(next.value(QStringLiteral("drawingPaths")).toList().size(), 1);

        root.reset();
        m_manager->disconnectConnection();
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }
};

ORBICASTER_TEST_MAIN(TestSketchPanel, QGuiApplication)
#include "tst_sketchpanel.moc"
