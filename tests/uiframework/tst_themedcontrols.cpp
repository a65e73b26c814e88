// The main module's themed controls from the compiled-in bundle, in real windows on the test
// display: each loads without a QML warning, buttons and switches change state and look under
// the mouse, and hover tips stand on the side they are anchored to with the arrow facing the
// parent. Any QML warning fails the test.

#include "MainModuleSetup.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// QColor reads these in the #rrggbb form. switchToggles compares them with grabbed pixels to tell
// knob from track, so they have to match what the controls paint to within closeTo()'s tolerance.
const QColor primaryColor("#06a5d5");
const QColor primaryTextColor("#1d2730");
const QColor neutralMediumLightColor("#d5d9dc");

// Compares channel by channel, so rendering may be off by a few steps without failing a test. With
// the default tolerance an expected 121 accepts 113 to 129. Alpha is ignored, since a grabbed
// pixel is already blended with what lies behind it.
bool closeTo(const QColor &seen, const QColor &expected, int tolerance = 8)
{
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance
        && qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// The QML sources are plain literals: Qt 5's moc misreads raw strings holding quotes and then
// misses the test class. The window never takes the focus: a window another test opens on the
// display would take it away, and a control that loses the focus lets go of its press.
QString windowWith(const QString &body)
{
    // The body replaces the %1 and becomes the window's content. Bodies that have a marker of
    // their own must fill it before they come here. The white background is part of the contract:
    // the tests blend translucent colours over it and take light pixels to mean that nothing is
    // drawn there.
    return QString::fromUtf8("\n"
        "import QtQuick 2.15\n"
        "import QtQuick.Window 2.15\n"
        "import orbicasterbase 1.0\n"
        "Window {\n"
        "    flags: Qt.Window | Qt.WindowDoesNotAcceptFocus\n"
        "    width: 400\n"
        "    height: 400\n"
        "    visible: true\n"
        "    color: \"white\"\n"
        "    %1\n"
        "}\n").arg(body);
}

}

// Each test, and each row of a data-driven one, builds its own engine and window through
// showWindow(), works on the items by objectName and leaves the teardown to cleanup(). A fresh
// engine also gives each test fresh QML singletons, so the hover tips' shared delay state does not
// leak from one test to the next.
class TestThemedControls : public QObject
{
    Q_OBJECT

private:
    // Returns the exposed window, or null if the QML does not load, its root is no window or it is
    // not exposed within 20 seconds. m_root keeps ownership, so callers must not delete the
    // result. Call it once per test: m_root has to be empty here, because replacing the engine
    // under live objects would leave them without it.
    QQuickWindow *showWindow(const QString &source)
    {
        m_engine = std::make_unique<QQmlEngine>();
        // The modules are compiled into the resources, so the engine finds "import orbicasterbase"
        // only with this path.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        // The URL names no real file. It gives the source a base for relative addresses and a name
        // to show in error messages.
        component.setData(source.toUtf8(), QUrl::fromLocalFile(QStringLiteral("probe.qml")));
        // The created object does not depend on the component, which may go out of scope at the
        // end of this method.
        m_root.reset(component.create());
        if (!m_root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        // Grabs and mouse events need a window that is really on the display, so the tests start
        // only after it is exposed.
        if (window && !QTest::qWaitForWindowExposed(window, 20000))
            return nullptr;
        return window;
    }

    // Both lookups search the whole object tree below m_root and give null if the name or the type
    // does not fit. They need a loaded root, so check showWindow()'s result first. Hover tips are
    // fetched with object(), as the tests read them through properties alone.
    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QLatin1String(name)); }
    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }

    // Turns a point in the item's own coordinates into window coordinates, rounded to whole
    // pixels: (5, 5) in a button at (100, 100) gives (105, 105). The result serves both as a mouse
    // position and as an index into the grabbed image, which agree at a device pixel ratio of 1.
    static QPoint scenePoint(QQuickItem *item, qreal x, qreal y)
    {
        return item->mapToScene(QPointF(x, y)).toPoint();
    }

    // The order of these members matters: they are destroyed in reverse, so the root goes before
    // its engine, and the warning capture outlasts both.
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QTemporaryDir m_folder;

private Q_SLOTS:
    // The types have to be registered before the first engine loads a source that imports them. If
    // a check fails here, Qt Test runs none of the tests, so init() can rely on m_warnings being
    // set.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        registerMainModule();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    // Drops what was gathered before this test, so that it answers only for its own warnings.
    void init() { m_warnings->take(); }

    // Runs after each test or data row, failed ones included. The root is destroyed before the
    // engine it depends on, and the warnings are taken last so that those raised during teardown
    // count as well.
    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void controlsLoad_data()
    {
        QTest::addColumn<QString>("body");

        QTest::newRow("OcButton") << "OcButton { buttonText: \"Go\" }";
        QTest::newRow("OcSwitchButton") << "OcSwitchButton {}";
        QTest::newRow("OcBusyIndicator") << "OcBusyIndicator { width: 40; height: 40 }";
        QTest::newRow("StandardSwitchButton") << "StandardSwitchButton {}";
        QTest::newRow("TextButton") << "TextButton {}";
        // The tip needs a parent item to stand beside, so it gets a rectangle with free space
        // around it.
        QTest::newRow("HoverTip") << "Rectangle { x: 150; y: 150; width: 40; height: 40;"
                                     " HoverTip { visible: true; anchorToRight: true; shortcutString: \"Ctrl+K\" } }";
        // HoverTipGlobal is a singleton and cannot be created like the others; reading one of its
        // properties makes the engine load it.
        QTest::newRow("HoverTipGlobal") << "property bool delayOff: HoverTipGlobal.disableHoverTipDelay";
        QTest::newRow("IconOnlyButton") << "IconOnlyButton { width: 30; height: 30 }";
        QTest::newRow("IconOverTextButton") << "IconOverTextButton { text: \"Files\"; enabled: false }";
        QTest::newRow("TextBackgroundButton") << "TextBackgroundButton {}";
    }

    // Every control is there under its name and builds its look without a complaint.
    void controlsLoad()
    {
        QFETCH(QString, body);
        QQuickWindow *window = showWindow(windowWith(body));
        QVERIFY(window);
        // A frame renders the controls' shaders and canvases, whose faults show only then.
        QVERIFY(!window->grabWindow().isNull());
        // Lets events queued by that frame run now, while a warning from them still counts for
        // this row.
        QCoreApplication::processEvents();
    }

    // Pressing swaps the background, the label and the icon to their highlighted looks; an icon
    // shows only its shape, in the overlay's colour.
    void ocButtonPressAndClick()
    {
        // The icon is a black square in the middle of a transparent image. Black appears nowhere
        // among the button's colours, so a green centre proves that the overlay colour replaced
        // the icon's own.
        const QString iconPath = m_folder.filePath(QStringLiteral("square.svg"));
        QFile icon(iconPath);
        QVERIFY(icon.open(QIODevice::WriteOnly));
        icon.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                   "<rect x='3' y='3' width='4' height='4' fill='#000000'/></svg>");
        // Closing flushes the data, so the button reads a complete file.
        icon.close();

        QQuickWindow *window = showWindow(windowWith(QString::fromUtf8("\n"
            "    OcButton {\n"
            "        objectName: \"button\"\n"
            "        x: 100; y: 100; width: 80; height: 60\n"
            "        property int clicks: 0\n"
            "        onClicked: clicks++\n"
            "        initialButtonColor: \"#204080\"\n"
            "        highlightedButtonColor: \"#ff0000\"\n"
            "        initialImageColor: \"#00ff00\"\n"
            "        highlightedImageTransparency: 1\n"
            "        sourcePath: \"%1\"\n"
            "    }").arg(QUrl::fromLocalFile(iconPath).toString())));
        QVERIFY(window);
        QQuickItem *button = item("button");
        QVERIFY(button);
        // The corner point shows the button's background and the centre point the icon, so the two
        // looks can be checked apart.
        const QPoint corner = scenePoint(button, 5, 5);
        const QPoint centre = scenePoint(button, 40, 30);
        // Grabs a new frame on each call, which lets the QTRY macros follow a change until it
        // arrives. The 20 seconds are only an upper limit: the wait ends as soon as the condition
        // holds.
        const auto pixel = [window](const QPoint &point) { return window->grabWindow().pixelColor(point); };

        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), QColor("#204080")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(centre), QColor("#00ff00")), 20000);

        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, corner);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("down").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), Qt::red), 20000);
        // No wait is needed, as the corner has already turned red. The icon has to keep its
        // overlay colour on the new background.
        QVERIFY(closeTo(pixel(centre), QColor("#00ff00")));
        // Holding the button down must not count as a click; the count goes up only after the
        // release below.
        QCOMPARE(button->property("clicks").toInt(), 0);

        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, corner);
        QTRY_COMPARE_WITH_TIMEOUT(button->property("clicks").toInt(), 1, 20000);
        QVERIFY(!button->property("down").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), QColor("#204080")), 20000);
    }

    void pressedBackground_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("released");
        QTest::addColumn<QColor>("pressed");

        // The window behind is white; the pressed grey is "#e0666666" over it.
        const QColor pressedGrey(0x79, 0x79, 0x79);
        QTest::newRow("TextBackgroundButton") << "TextBackgroundButton" << QColor("#02628c") << QColor("#ffffff");
        QTest::newRow("IconOnlyButton") << "IconOnlyButton" << QColor(Qt::white) << pressedGrey;
        QTest::newRow("IconOverTextButton") << "IconOverTextButton" << QColor(Qt::white) << pressedGrey;
    }

    // The filled and the image buttons show that they are held down, and click on release.
    void pressedBackground()
    {
        QFETCH(QString, type);
        QFETCH(QColor, released);
        QFETCH(QColor, pressed);
        QQuickWindow *window = showWindow(windowWith(
            QStringLiteral("%1 { objectName: \"button\"; x: 100; y: 100; width: 80; height: 80;"
                           " property int clicks: 0; onClicked: clicks++ }")
                .arg(type)));
        QVERIFY(window);
        QQuickItem *button = item("button");
        QVERIFY(button);
        // Three pixels in from the left and bottom edges of the 80 by 80 button, away from any
        // icon or label in the middle, so the pixel shows the background alone.
        const QPoint corner = scenePoint(button, 3, 77);
        const auto pixel = [window](const QPoint &point) { return window->grabWindow().pixelColor(point); };

        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), released), 20000);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, corner);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), pressed), 20000);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, corner);
        // Waiting for a count of exactly 1 also shows that the press itself did not click.
        QTRY_COMPARE_WITH_TIMEOUT(button->property("clicks").toInt(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(corner), released), 20000);
    }

    void switchToggles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("OcSwitchButton") << "OcSwitchButton";
        QTest::newRow("StandardSwitchButton") << "StandardSwitchButton";
    }

    // A click turns the switch on: the knob is in the pressed colour while held, then rests at the
    // right end on a track of the primary colour.
    void switchToggles()
    {
        QFETCH(QString, type);
        QQuickWindow *window = showWindow(windowWith(QStringLiteral("%1 { objectName: \"switch\"; x: 100; y: 100 }").arg(type)));
        QVERIFY(window);
        QQuickItem *control = item("switch");
        QVERIFY(control);
        // The body sets no size, so this is the control's own. The sample points below rely on it:
        // a knob in an 18 high track has its centre 9 from the end, so at x = 9 when off and at 36
        // - 9 = 27 when on.
        QCOMPARE(control->width(), 36.0);
        QCOMPARE(control->height(), 18.0);
        QVERIFY(!control->property("checked").toBool());
        const QPoint leftKnob = scenePoint(control, 9, 9);
        const QPoint rightKnob = scenePoint(control, 27, 9);
        const auto pixel = [window](const QPoint &point) { return window->grabWindow().pixelColor(point); };

        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(leftKnob), primaryTextColor), 20000);
        QVERIFY(closeTo(pixel(rightKnob), neutralMediumLightColor));

        // The press lands in the middle of the track, between the two sampled points, and so works
        // in either state of the switch.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, scenePoint(control, 18, 9));
        QTRY_VERIFY_WITH_TIMEOUT(control->property("pressed").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(leftKnob), neutralMediumLightColor), 20000);

        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, scenePoint(control, 18, 9));
        QTRY_VERIFY_WITH_TIMEOUT(control->property("checked").toBool(), 20000);
        // The knob may still be moving when "checked" changes, so wait until it shows at the right
        // end. Only then does the left point show bare track, which the next line checks without
        // waiting.
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(rightKnob), primaryTextColor), 20000);
        QVERIFY(closeTo(pixel(leftKnob), primaryColor));

        // A second full click has to turn the switch off again and bring the knob back to the
        // left.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(control, 18, 9));
        QTRY_VERIFY_WITH_TIMEOUT(!control->property("checked").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(leftKnob), primaryTextColor), 20000);
    }

    // A tip above its parent mirrors one below: the same gap, the arrow on the edge that faces
    // the parent. The second tip shows without the delay because the first has just shown.
    void hoverTipAboveMirrorsBelow()
    {
        QQuickWindow *window = showWindow(windowWith(QString::fromUtf8("\n"
            "    Rectangle {\n"
            "        objectName: \"anchor\"\n"
            "        x: 150; y: 170; width: 100; height: 60\n"
            "        color: \"white\"\n"
            "        HoverTip { objectName: \"below\"; anchorToBottom: true; anchorOffset: 8; tipString: \"Below\" }\n"
            "        HoverTip { objectName: \"above\"; anchorToTop: true; anchorOffset: 8; tipString: \"Above\" }\n"
            "    }")));
        QVERIFY(window);
        QQuickItem *anchor = item("anchor");
        QObject *below = object("below");
        QObject *above = object("above");
        QVERIFY(anchor && below && above);
        // Fetches the singleton the tips share. The probe must use m_engine, since another engine
        // would have an instance of its own. The singleton belongs to the engine and not to the
        // holder, so the pointer stays valid after this block.
        QObject *global = nullptr;
        {
            QQmlComponent probe(m_engine.get());
            probe.setData("import orbicasterbase 1.0\nimport QtQml 2.15\nQtObject { property QtObject global: HoverTipGlobal }",
                          QUrl::fromLocalFile(QStringLiteral("global.qml")));
            std::unique_ptr<QObject> holder(probe.create());
            QVERIFY2(holder, qPrintable(probe.errorString()));
            global = holder->property("global").value<QObject *>();
        }
        QVERIFY(global);
        QCOMPARE(global->property("disableHoverTipDelay").toBool(), false);
        // The starting point: the full delay of 1000 ms applies while no tip has shown. It drops
        // to 0 once the first tip is open and is back at 1000 at the end of the test.
        QCOMPARE(below->property("delay").toInt(), 1000);

        // setProperty() returns false if the tip declares no such property, so a renamed one fails
        // here and not in a long wait.
        QVERIFY(below->setProperty("visible", true));
        QTRY_VERIFY_WITH_TIMEOUT(below->property("opened").toBool(), 20000);
        QCOMPARE(global->property("disableHoverTipDelay").toBool(), true);
        QCOMPARE(above->property("delay").toInt(), 0);
        QVERIFY(above->setProperty("visible", true));
        QTRY_VERIFY_WITH_TIMEOUT(above->property("opened").toBool(), 20000);

        const qreal offset = 8;
        const qreal belowY = below->property("y").toReal();
        const qreal aboveY = above->property("y").toReal();
        const qreal aboveHeight = above->property("height").toReal();
        // Tip positions are relative to the parent, which is 60 high: the lower tip starts at 60 +
        // 8 = 68 and the upper one ends at -8. Both are centred on x = 50.
        QCOMPARE(belowY, anchor->height() + offset);
        QCOMPARE(aboveY + aboveHeight, -offset);
        QCOMPARE(below->property("x").toReal() + below->property("width").toReal() / 2, anchor->width() / 2);
        QCOMPARE(above->property("x").toReal() + above->property("width").toReal() / 2, anchor->width() / 2);

        const auto arrowOf = [](QObject *tip) {
            auto *background = tip->property("background").value<QQuickItem *>();
            return background ? background->findChild<QQuickItem *>(QStringLiteral("hoverTipArrow")) : nullptr;
        };
        QQuickItem *belowArrow = arrowOf(below);
        QQuickItem *aboveArrow = arrowOf(above);
        QVERIFY(belowArrow && aboveArrow);
        // Unrotated, the arrow points up, towards a parent above the tip. Turned by 180 degrees it
        // points down, towards a parent below.
        QCOMPARE(belowArrow->rotation(), 0.0);
        QCOMPARE(aboveArrow->rotation(), 180.0);

        // In the picture: each arrow's point sits in the gap on the parent's side, nothing on the
        // far side of the tip.
        const qreal centreX = anchor->width() / 2;
        // Two pixels outside a tip's edge is still inside the 8 pixel gap, where only the arrow
        // can be drawn. For the lower tip that is y = 66, between the parent's edge at 60 and the
        // tip at 68; for the upper one it is y = -6.
        const QPoint belowTip = scenePoint(anchor, centreX, belowY - 2);
        const QPoint belowFar = scenePoint(anchor, centreX, belowY + below->property("height").toReal() + 2);
        const QPoint aboveTip = scenePoint(anchor, centreX, aboveY + aboveHeight + 2);
        const QPoint aboveFar = scenePoint(anchor, centreX, aboveY - 2);
        // The window and the anchor are white, with a lightness of 255, so a value below 200 means
        // that something is painted there.
        const auto dark = [window](const QPoint &point) { return window->grabWindow().pixelColor(point).lightness() < 200; };
        // Both arrows have to be visible before the far sides are checked, or those would look
        // empty just because the tips were not drawn yet.
        QTRY_VERIFY_WITH_TIMEOUT(dark(belowTip) && dark(aboveTip), 20000);
        QVERIFY(!dark(belowFar));
        QVERIFY(!dark(aboveFar));

        // With no tip showing for a while, the delay applies again.
        QVERIFY(below->setProperty("visible", false));
        QVERIFY(above->setProperty("visible", false));
        QTRY_VERIFY_WITH_TIMEOUT(!global->property("disableHoverTipDelay").toBool(), 20000);
        QCOMPARE(below->property("delay").toInt(), 1000);
    }

    // Tips beside the parent stand entirely on their side of it, vertically centred, the arrow
    // on the edge that faces the parent.
    void hoverTipBesideParent()
    {
        QQuickWindow *window = showWindow(windowWith(QString::fromUtf8("\n"
            "    Rectangle {\n"
            "        objectName: \"anchor\"\n"
            "        x: 150; y: 170; width: 100; height: 60\n"
            "        color: \"white\"\n"
            "        HoverTip { objectName: \"left\"; anchorToLeft: true; anchorOffset: 8; tipString: \"Left\" }\n"
            "        HoverTip { objectName: \"right\"; anchorToRight: true; anchorOffset: 8; tipString: \"Right\" }\n"
            "    }")));
        QVERIFY(window);
        QQuickItem *anchor = item("anchor");
        QObject *left = object("left");
        QObject *right = object("right");
        QVERIFY(anchor && left && right);
        QVERIFY(left->setProperty("visible", true));
        QVERIFY(right->setProperty("visible", true));
        // Waits for both tips together, which also covers any delay before they open. Their sizes
        // and positions are read only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(left->property("opened").toBool() && right->property("opened").toBool(), 20000);

        const qreal offset = 8;
        const qreal leftX = left->property("x").toReal();
        const qreal leftWidth = left->property("width").toReal();
        const qreal rightX = right->property("x").toReal();
        // In the parent's coordinates the left tip ends at -8 and the right one starts at 100 + 8
        // = 108. Both have their middle at y = 30.
        QCOMPARE(leftX + leftWidth, -offset);
        QCOMPARE(rightX, anchor->width() + offset);
        for (QObject *tip : {left, right})
            QCOMPARE(tip->property("y").toReal() + tip->property("height").toReal() / 2, anchor->height() / 2);

        auto *leftBackground = left->property("background").value<QQuickItem *>();
        auto *rightBackground = right->property("background").value<QQuickItem *>();
        QVERIFY(leftBackground && rightBackground);
        QQuickItem *leftArrow = leftBackground->findChild<QQuickItem *>(QStringLiteral("hoverTipArrow"));
        QQuickItem *rightArrow = rightBackground->findChild<QQuickItem *>(QStringLiteral("hoverTipArrow"));
        QVERIFY(leftArrow && rightArrow);
        // Rotation runs clockwise from pointing up, so 90 degrees points right, from the left tip
        // to the parent, and 270 points left, from the right tip.
        QCOMPARE(leftArrow->rotation(), 90.0);
        QCOMPARE(rightArrow->rotation(), 270.0);

        const qreal centreY = anchor->height() / 2;
        const auto dark = [window](const QPoint &point) { return window->grabWindow().pixelColor(point).lightness() < 200; };
        // Samples the gaps at x = -6 and x = 106, two pixels outside each tip's inner edge. The
        // checks after it look two pixels beyond the outer edges, where no arrow may stand.
        QTRY_VERIFY_WITH_TIMEOUT(dark(scenePoint(anchor, leftX + leftWidth + 2, centreY))
                                     && dark(scenePoint(anchor, rightX - 2, centreY)),
                                 20000);
        QVERIFY(!dark(scenePoint(anchor, leftX - 2, centreY)));
        QVERIFY(!dark(scenePoint(anchor, rightX + right->property("width").toReal() + 2, centreY)));
    }
};

// Qt Quick windows need a QGuiApplication; no widgets are used here, so a QApplication is not
// required.
ORBICASTER_TEST_MAIN(TestThemedControls, QGuiApplication)

#include "tst_themedcontrols.moc"
