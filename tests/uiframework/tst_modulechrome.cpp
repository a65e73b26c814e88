// The main module's popup base and module chrome from the compiled-in bundles, in real windows on
// the test display: each loads without a QML warning, popups unfold and fold with their content
// hidden in between, the window shows blurred behind a popup, and the themed icon buttons take
// the theme's colours. Any QML warning fails the test.

#include "MainModuleSetup.h"
#include "ModifiedSVGImageProvider.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

bool closeTo(const QColor &seen, const QColor &expected, int tolerance = 10)
{
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance
        && qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// The QML sources are plain literals with single quotes: moc misreads raw strings holding
// quotes or '#'. The window is 400 x 400, its left half red and its right half blue under a
// root item named "windowContent". Windows driven by the mouse never take the focus (another
// test's window would take it away mid-press); the keyboard cases ask for it.
QString windowWith(const QString &body, bool acceptsFocus = false)
{
    return QString::fromUtf8("\n"
        "import QtQuick 2.15\n"
        "import QtQuick.Window 2.15\n"
        "import QtQuick.Controls 2.15\n"
        "import uiframework 1.0\n"
        "import orbicasterbase 1.0\n"
        "import 'qrc:/orbicasterbase/MainBoard'\n"
        "Window {\n"
        "    flags: %2\n"
        "    width: 400\n"
        "    height: 400\n"
        "    visible: true\n"
        "    Item {\n"
        "        objectName: 'windowContent'\n"
        "        anchors.fill: parent\n"
        "        Rectangle { width: 200; height: 400; color: '#ff0000' }\n"
        "        Rectangle { x: 200; width: 200; height: 400; color: '#0000ff' }\n"
        "        %1\n"
        "    }\n"
        "}\n")
        .arg(body, acceptsFocus ? QStringLiteral("Qt.Window") : QStringLiteral("Qt.Window | Qt.WindowDoesNotAcceptFocus"));
}

}

class TestModuleChrome : public QObject
{
    Q_OBJECT

private:
    QQuickWindow *showWindow(const QString &source)
    {
        QQmlComponent component(m_engine.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tst_modulechrome/probe.qml")));
        m_root.reset(component.create());
        if (!m_root) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        if (window && !QTest::qWaitForWindowExposed(window, 20000))
            return nullptr;
        return window;
    }

    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }

    // Items made by repeaters and split views have no QObject parent, so look through the item
    // tree as well.
    QQuickItem *item(const QString &name) const
    {
        if (auto *found = m_root->findChild<QQuickItem *>(name))
            return found;
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        return window ? findItem(window->contentItem(), name) : nullptr;
    }

    static QQuickItem *findItem(QQuickItem *parent, const QString &name)
    {
        const QList<QQuickItem *> children = parent->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    static bool pressEscapeWhenActive(QQuickWindow *window, QObject *popup)
    {
        if (!popup->property("contentShown").toBool())
            return true;
        if (!window->isActive()) {
            window->requestActivate();
            return false;
        }
        QTest::keyClick(window, Qt::Key_Escape);
        return !popup->property("contentShown").toBool();
    }

    static QPoint scenePoint(QQuickItem *item, qreal x, qreal y) { return item->mapToScene(QPointF(x, y)).toPoint(); }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

private Q_SLOTS:
    void initTestCase()
    {
        registerMainModule();
        QCOMPARE(initUiFrameworkResources(), 1);
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        registerModifiedSVGImageProvider(m_engine.get());
        m_warnings->take();
    }

    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void componentsLoad_data()
    {
        QTest::addColumn<QString>("body");

        QTest::newRow("OCPopup") << "OCPopup { visible: true; implicitWidth: 200; implicitHeight: 100 }";
        QTest::newRow("SessionDialogPopup") << "SessionDialogPopup { visible: true; message: 'Bye' }";
        QTest::newRow("ModuleBacking") << "ModuleBacking { x: 20; y: 20; width: 100; height: 60 }";
        QTest::newRow("ThemedSVGImage") << "ThemedSVGImage { width: 40; height: 40; source: OrbicasterTheme.settingsPath;"
                                           " style: ({'primary': {'fill': 'red'}}); resize: SVGImage.AspectFitHeight }";
        QTest::newRow("ThemedSVGButton") << "ThemedSVGButton { width: 40; height: 40; imageSource: OrbicasterTheme.playButtonPath;"
                                            " checkable: true; checked: true }";
        QTest::newRow("BaseModule in a split view")
            << "SplitView { anchors.fill: parent; handle: ModuleSeparator {}"
               " BaseModule { preferredSize: 100; canResize: false; fadeEnabled: true }"
               " BaseModule { SplitView.fillWidth: true } }";
        QTest::newRow("ModuleHeaderMenu") << "ModuleHeaderMenu { x: 20; y: 20 }";
        QTest::newRow("DrawingOptionsDropdownMenu") << "DrawingOptionsDropdownMenu { x: 20; y: 20 }";
        QTest::newRow("EraserOptionsDropdownMenu") << "EraserOptionsDropdownMenu { x: 20; y: 20 }";
    }

    // Every component is there under its name and draws a frame without a complaint.
    void componentsLoad()
    {
        QFETCH(QString, body);
        QQuickWindow *window = showWindow(windowWith(body));
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        QCoreApplication::processEvents();
    }

    void popupOpensAndCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("click outside") << false;
    }

    // The popup unfolds to its full height with the content hidden until it stands, closes on
    // Escape or a click beside it, and unfolds to the same height when opened again.
    void popupOpensAndCloses()
    {
        QFETCH(bool, byEscape);
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; implicitWidth: 200; implicitHeight: 120;"
            " Rectangle { objectName: 'content'; anchors.fill: parent; color: 'green' } }"), byEscape));
        QVERIFY(window);
        if (byEscape)
            window->requestActivate();
        QObject *popup = object("popup");
        QQuickItem *content = item("content");
        QVERIFY(popup && content);
        QSignalSpy opened(popup, SIGNAL(opened()));
        QSignalSpy closed(popup, SIGNAL(closed()));

        for (int round = 0; round < 2; ++round) {
            QMetaObject::invokeMethod(popup, "open");
            QVERIFY(popup->property("visible").toBool());
            QVERIFY(!popup->property("contentShown").toBool());
            QVERIFY(!content->isVisible());
            QVERIFY(opened.wait(20000));
            QVERIFY(popup->property("contentShown").toBool());
            QVERIFY(content->isVisible());
            QCOMPARE(popup->property("height").toReal(), 120.0);
            QCOMPARE(popup->property("width").toReal(), 200.0);

            if (byEscape) {
                // The key reaches the focused window only, and another test's window may take the
                // focus at any moment: win it back until the key has landed.
                QTRY_VERIFY_WITH_TIMEOUT(pressEscapeWhenActive(window, popup), 20000);
            } else {
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("contentShown").toBool(), 20000);
            QVERIFY(closed.wait(20000));
            QVERIFY(!popup->property("visible").toBool());
            QCOMPARE(closed.count(), round + 1);
        }
    }

    // At most 600 by 700 and 80 % of the window, whatever the content asks for.
    void popupKeepsWithinItsLimits()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; visible: true; implicitWidth: 1000; implicitHeight: 300 }")));
        QVERIFY(window);
        QObject *popup = object("popup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("contentShown").toBool(), 20000);
        QCOMPARE(popup->property("width").toReal(), 320.0);
        QCOMPARE(popup->property("height").toReal(), 300.0);
        window->resize(1000, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(popup->property("width").toReal(), 600.0, 20000);
    }

    // Behind the popup the window shows blurred: far from the colour edge the red is washed
    // toward the white backing, and across the edge red and blue run into each other.
    void popupBlursTheWindowBehind()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; visible: true; implicitWidth: 100; implicitHeight: 60 }")));
        QVERIFY(window);
        QObject *popup = object("popup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("contentShown").toBool(), 20000);
        // Red at 0.6 over white.
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(window->grabWindow().pixelColor(40, 40), QColor(255, 102, 102)), 20000);
        const QColor edge = window->grabWindow().pixelColor(198, 40);
        QVERIFY2(edge.blue() > 130 && edge.red() > 130, qPrintable(edge.name()));
    }

    void moduleBackingTakesInput_data()
    {
        QTest::addColumn<bool>("byTouch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }

    // Presses on a module's backing stay there: the board behind gets only those beside it.
    void moduleBackingTakesInput()
    {
        QFETCH(bool, byTouch);
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "MouseArea { objectName: 'board'; anchors.fill: parent; property int presses: 0; onPressed: presses++ }\n"
            "ModuleBacking { x: 100; y: 100; width: 100; height: 100 }")));
        QVERIFY(window);
        QQuickItem *board = item("board");
        QVERIFY(board);
        static QTouchDevice *touchScreen = QTest::createTouchDevice();
        const auto tap = [&](const QPoint &point) {
            if (byTouch) {
                QTest::touchEvent(window, touchScreen).press(0, point, window);
                QTest::touchEvent(window, touchScreen).release(0, point, window);
            } else {
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
            }
        };

        tap(QPoint(150, 150));
        tap(QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(board->property("presses").toInt(), 1, 20000);
        tap(QPoint(150, 150));
        QCoreApplication::processEvents();
        QCOMPARE(board->property("presses").toInt(), 1);
    }

    // The dialog shows its message and reports its closing by its button.
    void sessionDialogClosesByItsButton()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "SessionDialogPopup { objectName: 'dialog'; visible: true; message: 'The host ended this session.' }")));
        QVERIFY(window);
        QObject *dialog = object("dialog");
        QVERIFY(dialog);
        QSignalSpy dialogClosed(dialog, SIGNAL(dialogClosed()));
        // Room for the whole dialog within the popups' limit of 80 % of the window.
        window->resize(600, 600);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->property("width").toReal(), 350.0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->property("height").toReal(), 150.0, 20000);
        QQuickItem *button = item("sessionDialogCloseButton");
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 20000);
        QCOMPARE(item("sessionDialogMessage")->property("text").toString(), QStringLiteral("The host ended this session."));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(button, button->width() / 2, button->height() / 2));
        QVERIFY(dialogClosed.wait(20000));
        QVERIFY(!dialog->property("visible").toBool());
    }

    // A themed button draws its icon's classes in the theme's colours, follows the theme when it
    // changes, and takes its own style over the theme's while checked.
    void themedButtonFollowsThemeAndChecked()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "ThemedSVGButton { objectName: 'button'; x: 100; y: 100; width: 100; height: 100; checkable: true;"
            " imageSource: OrbicasterTheme.closeCanvasButton;"
            " style: checked ? ({'primary': {'fill': '#ff00ff'}}) : ({}) }\n"
            "property QtObject theme: OrbicasterTheme")));
        QVERIFY(window);
        QQuickItem *button = item("button");
        QVERIFY(button);
        // Inside the round backing of the icon, clear of its cross.
        const QPoint disc = scenePoint(button, 50, 12);
        const auto pixel = [window, disc]() { return window->grabWindow().pixelColor(disc); };

        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(), QColor("#06a5d5")), 20000);
        QObject *theme = item("windowContent")->property("theme").value<QObject *>();
        QVERIFY(theme);
        theme->setProperty("primaryColor", QColor("#00ff00"));
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(), QColor("#00ff00")), 20000);

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, disc);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("checked").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(), QColor("#ff00ff")), 20000);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, disc);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(pixel(), QColor("#00ff00")), 20000);
    }

    void sketchMenuSizes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("largeButton");
        QTest::addColumn<int>("startWidth");
        QTest::addColumn<int>("largeWidth");
        QTest::addColumn<QString>("image");

        QTest::newRow("drawing") << "DrawingOptionsDropdownMenu" << "largePenButton" << 10 << 20
                                 << "qrc:/ui_assets/Orbicaster3/btn-canvas-annotate.svg";
        QTest::newRow("eraser") << "EraserOptionsDropdownMenu" << "largeEraserButton" << 96 << 192
                                << "qrc:/ui_assets/Orbicaster3/btn-canvas-erase.svg";
    }

    // A menu starts at the medium size; a click on the large button selects it, marks it checked
    // in the primary colour and unchecks the medium one.
    void sketchMenuSizes()
    {
        QFETCH(QString, type);
        QFETCH(QString, largeButton);
        QFETCH(int, startWidth);
        QFETCH(int, largeWidth);
        QFETCH(QString, image);
        QQuickWindow *window = showWindow(windowWith(QStringLiteral("%1 { objectName: 'menu'; x: 50; y: 50 }").arg(type)));
        QVERIFY(window);
        QObject *menu = object("menu");
        QVERIFY(menu);
        QCOMPARE(menu->property("selectedWidth").toInt(), startWidth);
        QCOMPARE(menu->property("uiWidth").toInt(), 4);
        QCOMPARE(menu->property("selectedWidthImage").toUrl(), QUrl(image));

        QQuickItem *large = item(largeButton);
        QVERIFY(large);
        QVERIFY(!large->property("checked").toBool());
        const QPoint corner = scenePoint(large, 2, large->height() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(window->grabWindow().pixelColor(corner), QColor("#ffffff")), 20000);

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(large, large->width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(menu->property("selectedWidth").toInt(), largeWidth, 20000);
        QCOMPARE(menu->property("uiWidth").toInt(), 5);
        QCOMPARE(menu->property("selectedWidthImage").toUrl(), QUrl(image));
        QVERIFY(large->property("checked").toBool());
        QCOMPARE(large->property("bar").value<QQuickItem *>()->height(), 5.0);
        int checkedButtons = 0;
        for (QQuickItem *button : large->parentItem()->childItems())
            checkedButtons += button->property("checked").toBool() ? 1 : 0;
        QCOMPARE(checkedButtons, 1);
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(window->grabWindow().pixelColor(corner), QColor("#06a5d5")), 20000);
    }

    // Picking a colour sets the pen's colour and asks for the menu to close; the size bars take
    // the colour.
    void drawingMenuColourClosesIt()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral("DrawingOptionsDropdownMenu { objectName: 'menu'; x: 50; y: 50 }")));
        QVERIFY(window);
        QObject *menu = object("menu");
        QVERIFY(menu);
        QSignalSpy closeRequests(menu, SIGNAL(closeDrawSubmenu()));
        QQuickItem *swatch = item("colorPickerButton2");
        QVERIFY(swatch);
        const QColor swatchColor = swatch->property("color").value<QColor>();
        QVERIFY(menu->property("selectedColor").value<QColor>() != swatchColor);

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(swatch, swatch->width() / 2, swatch->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 20000);
        QCOMPARE(menu->property("selectedColor").value<QColor>(), swatchColor);
        QQuickItem *bar = item("mediumPenButton")->property("bar").value<QQuickItem *>();
        QCOMPARE(bar->property("color").value<QColor>(), swatchColor);
    }

    // The header buttons report what they ask for.
    void headerMenuButtons()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral("ModuleHeaderMenu { objectName: 'menu'; x: 50; y: 50 }")));
        QVERIFY(window);
        QObject *menu = object("menu");
        QVERIFY(menu);
        QSignalSpy closes(menu, SIGNAL(close()));
        QSignalSpy fullScreens(menu, SIGNAL(toggleFullScreen()));
        QQuickItem *maximize = item("maximizeButton");
        QQuickItem *close = item("closeButton");
        QVERIFY(maximize && close);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(maximize, 10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(fullScreens.count(), 1, 20000);
        QCOMPARE(closes.count(), 0);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(close, 10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(closes.count(), 1, 20000);
        QCOMPARE(fullScreens.count(), 1);
    }

    // A module dragged to a new width comes back at that width after hiding; pinned, the handle
    // no longer moves it. The handle's grip stands upright and darkens while dragged.
    void baseModuleHidesAndRemembersItsSize()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "SplitView { anchors.fill: parent; handle: ModuleSeparator {}"
            " BaseModule { objectName: 'module'; preferredSize: 150; minimumSize: 50; fadeEnabled: true }"
            " BaseModule { objectName: 'rest'; SplitView.fillWidth: true } }")));
        QVERIFY(window);
        QQuickItem *module = item("module");
        QQuickItem *rest = item("rest");
        QQuickItem *grip = item("separatorGrip");
        QVERIFY(module && rest && grip);
        QTRY_COMPARE_WITH_TIMEOUT(module->width(), 150.0, 20000);
        QVERIFY(grip->height() > grip->width());
        const QColor restingGrip = grip->property("color").value<QColor>();

        const QPoint handle = scenePoint(grip, grip->width() / 2, grip->height() / 2);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, handle);
        QTRY_VERIFY_WITH_TIMEOUT(grip->property("color").value<QColor>() != restingGrip, 20000);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window, handle + QPoint(10 * step, 0));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, handle + QPoint(50, 0));
        QTRY_COMPARE_WITH_TIMEOUT(module->width(), 200.0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(grip->property("color").value<QColor>(), restingGrip, 20000);

        module->setProperty("shown", false);
        QTRY_VERIFY_WITH_TIMEOUT(!module->isVisible(), 20000);
        QCOMPARE(module->opacity(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(rest->width() > 380, 20000);

        module->setProperty("shown", true);
        QVERIFY(module->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!module->property("animating").toBool(), 20000);
        // The split lays its items out at the next frame.
        QTRY_COMPARE_WITH_TIMEOUT(module->width(), 200.0, 20000);
        QCOMPARE(module->opacity(), 1.0);

        module->setProperty("canResize", false);
        const QPoint pinnedHandle = scenePoint(grip, grip->width() / 2, grip->height() / 2);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pinnedHandle);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window, pinnedHandle + QPoint(-10 * step, 0));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pinnedHandle + QPoint(-50, 0));
        // A moved handle would show in the layout of the next frame.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        QVERIFY(frames.wait(20000));
        QCOMPARE(module->width(), 200.0);
    }

    // Every picture the themes and the sketch menus name is in the bundle: none is missing or
    // fails to render.
    void themeImagesLoad()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "property var themes: [OrbicasterTheme, Theme, RoomDeckTheme]\n"
            "DrawingOptionsDropdownMenu { objectName: 'drawingMenu'; visible: false }\n"
            "EraserOptionsDropdownMenu { objectName: 'eraserMenu'; visible: false }")));
        QVERIFY(window);
        QStringList sources;
        QList<QObject *> holders;
        const QVariantList themes = item("windowContent")->property("themes").toList();
        for (const QVariant &theme : themes)
            holders.append(theme.value<QObject *>());
        holders << object("drawingMenu") << object("eraserMenu");
        for (QObject *holder : holders) {
            QVERIFY(holder);
            const QMetaObject *meta = holder->metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QString value = meta->property(i).read(holder).toString();
                if (value.startsWith(QLatin1String("qrc:")) && value.endsWith(QLatin1String(".svg")))
                    sources.append(value);
            }
        }
        // The twenty icons of the main theme, the framework themes' eight and the menus' two.
        QVERIFY2(sources.size() >= 30, qPrintable(sources.join(QLatin1Char(' '))));

        for (const QString &source : qAsConst(sources)) {
            QQmlComponent component(m_engine.get());
            component.setData(QStringLiteral("import QtQuick 2.15\nImage { source: '%1' }").arg(source).toUtf8(),
                              QUrl(QStringLiteral("qrc:/tst_modulechrome/image.qml")));
            std::unique_ptr<QObject> image(component.create());
            QVERIFY2(image, qPrintable(component.errorString()));
            QTRY_VERIFY2_WITH_TIMEOUT(image->property("status").toInt() != 2, qPrintable(source), 20000);
            QVERIFY2(image->property("status").toInt() == 1, qPrintable(source));
            QVERIFY2(image->property("implicitWidth").toReal() > 0, qPrintable(source));
        }
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestModuleChrome tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnvironment::exec(&tc, argc, argv);
}
#include "tst_modulechrome.moc"
