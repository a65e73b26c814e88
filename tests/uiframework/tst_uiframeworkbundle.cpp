// The framework's QML bundle as the screens meet it: every component the screens use, imported
// as "uiframework 1.0" through the "qrc:/" import path and shown in a real window on the test
// display. Any QML warning fails the test; pictures are checked in the window's pixels.

#include "ModifiedSVGImageProvider.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "UiFrameworkRegistration.h"

#include <QColor>
#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVector2D>
#include <QtTest>

#include <memory>

namespace {

// Compares channel by channel and ignores alpha. The tolerance absorbs small rendering
// differences: with the default 8, (250,3,0) passes as red, while (240,0,0) misses it by 15.
bool near(const QColor &actual, const QColor &expected, int tolerance = 8)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QString colorName(const QColor &color)
{
    // Alpha is included in the failure messages, although near() does not look at it.
    return color.name(QColor::HexArgb);
}

// The item under test is "subject", in a black 300 x 200 window. The QML snippets of this file
// quote with single quotes: moc does not understand raw strings and trips over a '#' it takes
// for a directive.
QByteArray windowAround(const QByteArray &body)
{
    // The body is pasted in at the level of the window, so it must contain an item with the id
    // subject, and a property written after that item becomes a property of the window. The
    // closing brace is added here.
    return QByteArray(R"(
        import QtQuick 2.15
        import QtQuick.Window 2.15
        import QtQuick.Controls 2.15
        import uiframework 1.0
        Window {
            // Never focused: another test's window would take the focus, and a control that
            // loses it lets go of its press.
            flags: Qt.Window | Qt.WindowDoesNotAcceptFocus
            width: 300
            height: 200
            visible: true
            color: 'black'
            property Item subjectItem: subject
        )") + body + "\n}\n";
}

}

// A test calls show() with a QML snippet, waits for properties or pixels of the subject and ends
// with expectNoWarnings(). Each data row gets its own engine. The window is a local of the test
// function, so it is gone before cleanup() destroys the engine it depends on.
class TestUiFrameworkBundle : public QObject
{
    Q_OBJECT

private:
    // The window made from body; null (and a test failure) when it does not load.
    std::unique_ptr<QQuickWindow> show(const QByteArray &body)
    {
        // The component may end with this function: the object it created lives on, but the engine
        // has to outlive that object.
        QQmlComponent component(m_engine.get());
        component.setData(windowAround(body), QUrl(QStringLiteral("qrc:/tst_uiframeworkbundle/probe.qml")));
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            qWarning("%s", qPrintable(component.errorString()));
            return {};
        }
        // Ownership moves from the general pointer to the typed one. The cast holds because
        // windowAround() makes a Window the root.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(root.release()));
        // A window that is not exposed in time is still returned; this only leaves a hint in the
        // log beside the checks that follow.
        if (window && !QTest::qWaitForWindowExposed(window.get(), 20000))
            qWarning("window not exposed");
        return window;
    }

    // Goes through the window's subjectItem property, because an id cannot be looked up from C++.
    QQuickItem *subject(QQuickWindow *window) { return window->property("subjectItem").value<QQuickItem *>(); }

    // A failing QVERIFY2 returns from this helper but not from the test that called it, so the
    // call belongs at the end of a test.
    void expectNoWarnings()
    {
        const QStringList lines = m_warnings->take();
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;

private Q_SLOTS:
    void initTestCase()
    {
        registerUiFrameworkQmlTypes();
        // The bundle must be in the resource system before an engine looks for the module under
        // "qrc:/".
        QCOMPARE(initUiFrameworkResources(), 1);
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        // A new engine also means new QML singletons, so a mode that one test sets on
        // ScreenModeProperty is not seen by the next.
        m_engine = std::make_unique<QQmlEngine>();
        // Lets "import uiframework 1.0" find its module directory inside the resources.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        // An image provider belongs to one engine, so it has to be registered again for each new
        // one.
        registerModifiedSVGImageProvider(m_engine.get());
        // Warnings from the setup are dropped, so that a test answers only for its own.
        m_warnings->take();
    }

    void cleanup()
    {
        // The engine goes first and the warnings are taken after it, so messages from the teardown
        // are not charged to the next test.
        m_engine.reset();
        m_warnings->take();
    }

    void everyComponentLoadsWithoutWarnings_data()
    {
        // The body is the QML to show. The check is a QML expression that must become true; it can
        // use subject and whatever else the body declares.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("check");

        QTest::newRow("SVGImage") << QByteArray(R"(SVGImage { id: subject; width: 100; height: 50;
            source: 'qrc:/svgmodifier/icon.svg'; resize: SVGImage.AspectFitWidth })")
                                  << QByteArray("subject.status === Image.Ready");
        // Screens bind the source, which may still be empty when the image appears.
        QTest::newRow("SVGImage without source") << QByteArray(R"(SVGImage { id: subject; width: 100; height: 50 })")
                                                 << QByteArray("subject.status === Image.Null");
        // The style object stands in parentheses because QML would read a bare brace after the
        // colon as a block of statements.
        QTest::newRow("SVGButton") << QByteArray(R"(SVGButton { id: subject; width: 60; height: 30;
            imageSource: 'qrc:/svgmodifier/icon.svg'; style: ({'st1': {'fill': '#ff0000'}});
            resize: SVGButton.AspectFitHeight })")
                                   << QByteArray("subject.image.status === Image.Ready && !subject.hovered");
        QTest::newRow("RoundedRectangle") << QByteArray(R"(RoundedRectangle { id: subject; width: 100; height: 50;
            side: 'right'; color: 'red'; radius: 8 })")
                                          << QByteArray("subject.validSide");
        // The rectangles are written straight into the view, and the check shows that they end up
        // as children of its inner column.
        QTest::newRow("ColumnScrollView") << QByteArray(R"(ColumnScrollView { id: subject; width: 200; height: 100;
            Rectangle { width: parent.width; height: 80; color: 'red' }
            Rectangle { width: parent.width; height: 80; color: 'blue' } })")
                                          << QByteArray("subject.column.children.length === 2");
        QTest::newRow("ImageButton") << QByteArray(R"(ImageButton { id: subject; imageWidth: 40; imageHeight: 20;
            checkable: true; unselectedImageSource: 'qrc:/svgmodifier/icon.svg';
            selectedImageSource: 'qrc:/svgmodifier/icon.svg'; selectedImageColor: 'red';
            unselectedImageColor: 'blue'; highlightImageColor: 'green' })")
                                     << QByteArray("subject.image.status === Image.Ready");
        // The overlay is visible only for a fully transparent colour, so this row also holds the
        // first drawing colour of the theme to being transparent.
        QTest::newRow("ColorOptionButton") << QByteArray(R"(ColorOptionButton { id: subject; color: Theme.drawingColors[0] })")
                                           << QByteArray("subject.transparentOverlay.visible");
        QTest::newRow("ColorPickerButton") << QByteArray(R"(ColorPickerButton { id: subject; color: 'red'; checked: true })")
                                           << QByteArray("subject.width === 60");
        // Four buttons to a row with three gaps between them: 4 * 22 + 3 * 5 = 103.
        QTest::newRow("ColorPickerSubmenu") << QByteArray(R"(ColorPickerSubmenu { id: subject; buttonSize: 22; spacing: 5 })")
                                            << QByteArray("subject.width === 4 * 22 + 3 * 5");
        // The backslashes are doubled for C++, and QML gets \d. One or two digits, a colon and two
        // digits match, as in "9:05" or "12:30"; the half of the day is a text of its own.
        QTest::newRow("ClockItem") << QByteArray(R"(ClockItem { id: subject; fontColor: 'white'; fontScale: 0.5;
            fontFamily: Theme.mainFont.name })")
                                   << QByteArray("/^\\d{1,2}:\\d\\d$/.test(subject.timeText) && subject.amPmText.length > 0");
        QTest::newRow("DateItem") << QByteArray(R"(DateItem { id: subject; fontScale: 0.5 })")
                                  << QByteArray("subject.dayText === String(new Date().getDate()) && subject.monthText.length > 0");
        QTest::newRow("SlideShowView") << QByteArray(R"(SlideShowView { id: subject; width: 300; height: 60;
            interval: 45; pixelSize: 14; textColor: 'white';
            swipeViewModel: ListModel { ListElement { name: 'one' } ListElement { name: 'two' } } })")
                                       << QByteArray("subject.slides.length === 2 && subject.currentText !== ''");
        // The backing is declared first and so lies underneath. The blurred item must take exactly
        // the part it covers, from x 50 and 100 wide.
        QTest::newRow("FastBlurBacking") << QByteArray(R"(Rectangle { id: backing; anchors.fill: parent; color: 'red' }
            FastBlurBacking { id: subject; x: 50; y: 50; width: 100; height: 80; backingItem: backing;
            color: '#40000000' })")
                                         << QByteArray("subject.sourceRect.x === 50 && subject.sourceRect.width === 100");
        // An animation is no item and cannot be the subject itself, so it hangs on a rectangle as
        // a property. The next row does the same.
        QTest::newRow("DecayAnimation") << QByteArray(R"(Rectangle { id: subject; width: 50; height: 50
            property DecayAnimation animation: DecayAnimation { target: subject } })")
                                        << QByteArray("subject.animation.controller.deceleration > 0.99");
        QTest::newRow("MomentumAnimation") << QByteArray(R"(Rectangle { id: subject; width: 50; height: 50
            property MomentumAnimation animation: MomentumAnimation { target: subject } })")
                                           << QByteArray("subject.animation.duration === 200");
        // Screens pick drawing colours by index, so the length of the list is checked along with
        // the font.
        QTest::newRow("Theme") << QByteArray(R"(Text { id: subject; text: 'Join'; font.family: Theme.mainFont.name;
            color: Theme.joinMeetingTextColor })")
                               << QByteArray("Theme.drawingColors.length === 18 && subject.font.family === 'Montserrat'");
        QTest::newRow("RoomDeckTheme") << QByteArray(R"(Rectangle { id: subject; width: 10; height: 10;
            color: RoomDeckTheme.color1 })")
                                       << QByteArray("RoomDeckTheme.colors.length > 0");
        // The item is visible only if the flag is off in a fresh engine, so the check covers the
        // default value.
        QTest::newRow("ScreenModeProperty") << QByteArray(R"(Item { id: subject;
            visible: !ScreenModeProperty.zoomWebAppEnabled })")
                                            << QByteArray("subject.visible");
    }

    void everyComponentLoadsWithoutWarnings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, check);
        // Written after the subject, the property lands on the window. As a binding it is
        // evaluated again when something it reads changes, so the test can simply wait for it to
        // turn true.
        body += "\nproperty bool ready: " + check;
        std::unique_ptr<QQuickWindow> window = show(body);
        QVERIFY(window);
        QVERIFY(subject(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(window->property("ready").toBool(), 20000);
        // A frame drawn, so that warnings of the scene graph (shaders, textures) show up too.
        QVERIFY(!window->grabWindow().isNull());
        expectNoWarnings();
    }

    // The rendered size follows resize; the picture is 2:1.
    void svgImageResize_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QSize>("itemSize");
        QTest::addColumn<QSize>("pixmapSize");

        // The width limits a 2:1 picture in a square: 80 wide makes it 40 high. The item keeps its
        // 80 by 80, and only the picture is smaller.
        QTest::newRow("AspectFit") << QByteArray("width: 80; height: 80; resize: SVGImage.AspectFit")
                                   << QSize(80, 80) << QSize(80, 40);
        // Only the width is given, and the item takes its height from the picture: 120 / 2 = 60.
        QTest::newRow("AspectFitWidth") << QByteArray("width: 120; resize: SVGImage.AspectFitWidth")
                                        << QSize(120, 60) << QSize(120, 60);
        // The other way round, the width follows from the height: 30 * 2 = 60.
        QTest::newRow("AspectFitHeight") << QByteArray("height: 30; resize: SVGImage.AspectFitHeight")
                                         << QSize(60, 30) << QSize(60, 30);
        // With no size and no fitting, both sizes are the picture's own.
        QTest::newRow("None") << QByteArray("resize: SVGImage.None") << QSize(200, 100) << QSize(200, 100);
    }

    void svgImageResize()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QSize, itemSize);
        QFETCH(QSize, pixmapSize);
        std::unique_ptr<QQuickWindow> window = show("SVGImage { id: subject; source: \"qrc:/svgmodifier/icon.svg\"; " + setup + " }");
        QVERIFY(window);
        QQuickItem *image = subject(window.get());
        // The component wraps the real image. The item's size and the picture's size are checked
        // separately because they differ for AspectFit.
        auto *picture = image->property("image").value<QQuickItem *>();
        // The enum arrives in C++ as a number, and 1 is Image.Ready.
        QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1, 20000);
        // QML sizes are reals, so they are rounded before the comparison. The wait is needed
        // because they may settle after the picture has loaded.
        QTRY_COMPARE_WITH_TIMEOUT(QSize(qRound(image->width()), qRound(image->height())), itemSize, 20000);
        // An image's implicit size is that of the picture it loaded. It shows whether the icon was
        // rendered at the wanted size and not merely stretched to it.
        QTRY_COMPARE_WITH_TIMEOUT(QSize(qRound(picture->implicitWidth()), qRound(picture->implicitHeight())), pixmapSize,
                                  20000);
        expectNoWarnings();
    }

    // The fixture's left half is class st1 (blue), its right half st10 (green).
    void svgImageShowsTheRestyledIcon()
    {
        // At 200 by 100 the halves meet at x 100, so 50,50 samples class st1 and 150,50 samples
        // st10.
        std::unique_ptr<QQuickWindow> window = show(R"(SVGImage { id: subject; width: 200; height: 100;
            source: 'qrc:/svgmodifier/icon.svg'; style: ({'st1': {'fill': '#ff0000'}}) })");
        QVERIFY(window);
        // Each attempt grabs a new frame, because the picture may not be there when the window is
        // first shown.
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(50, 50), Qt::red), 20000);
        QImage shot = window->grabWindow();
        // The style names only st1, so the other class must keep the colour from the file.
        QVERIFY2(near(shot.pixelColor(150, 50), Qt::green), qPrintable(colorName(shot.pixelColor(150, 50))));

        // A new style reaches the screen; baseStyle gives way to style where both set a class.
        subject(window.get())->setProperty("baseStyle", QVariantMap{
            {QStringLiteral("st1"), QVariantMap{{QStringLiteral("fill"), QStringLiteral("#ffff00")}}},
            {QStringLiteral("st10"), QVariantMap{{QStringLiteral("fill"), QStringLiteral("#ffffff")}}}});
        // Only baseStyle sets st10, so its white gets through. Once it shows, the new style has
        // been rendered and the other half can be checked without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(150, 50), Qt::white), 20000);
        shot = window->grabWindow();
        // Both styles set st1, and the red of style must win. The yellow of baseStyle would fail
        // here through its green channel.
        QVERIFY2(near(shot.pixelColor(50, 50), Qt::red), qPrintable(colorName(shot.pixelColor(50, 50))));
        expectNoWarnings();
    }

    void svgButtonShowsItsIconAndClicks()
    {
        // The blue background tells the cases apart: a missing icon would show blue at the sampled
        // point, an unstyled one green.
        std::unique_ptr<QQuickWindow> window = show(R"(SVGButton { id: subject; width: 200; height: 100;
            imageSource: 'qrc:/svgmodifier/icon.svg'; style: ({'st10': {'fill': '#ff00ff'}});
            background: Rectangle { color: 'blue' } })");
        QVERIFY(window);
        QQuickItem *button = subject(window.get());
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(150, 50), Qt::magenta), 20000);
        // The button is known here only as a QQuickItem, so the signal is named by text and found
        // at run time.
        QSignalSpy clicked(button, SIGNAL(clicked()));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 20000);
        expectNoWarnings();
    }

    void colorPickerSubmenuClickEmitsTheColor()
    {
        std::unique_ptr<QQuickWindow> window = show(R"(ColorPickerSubmenu { id: subject; buttonSize: 40; spacing: 10;
            colors: ['#ff0000', '#00ff00', '#0000ff', '#ffff00', '#00ffff'] })");
        QVERIFY(window);
        QQuickItem *menu = subject(window.get());
        // The first colour of the list is selected from the start, before any click.
        QCOMPARE(menu->property("selectedColor").value<QColor>(), QColor(Qt::red));
        // A QML signal: its parameter's C++ type is the engine's choice, so look it up by name.
        const QMetaObject *meta = menu->metaObject();
        QMetaMethod colorSelected;
        // Starting at methodOffset() searches only what the most derived type adds. If nothing
        // matches, the QMetaMethod stays invalid and the check below ends the test before the spy
        // is built.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).name() == "colorSelected")
                colorSelected = meta->method(i);
        }
        QVERIFY(colorSelected.isValid());
        QSignalSpy selected(menu, colorSelected);

        // Second button of the first row, then the first of the second row (four to a row).
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50 + 20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(selected.count(), 1, 20000);
        QCOMPARE(selected.at(0).at(0).value<QColor>(), QColor(Qt::green));
        QCOMPARE(menu->property("selectedColor").value<QColor>(), QColor(Qt::green));
        // Searches the visual children. findChild() follows QObject parents, which need not be the
        // same for items that QML creates from a model.
        auto button = [menu](const QString &name) -> QQuickItem * {
            const QList<QQuickItem *> items = menu->childItems();
            for (QQuickItem *item : items) {
                if (item->objectName() == name)
                    return item;
            }
            return nullptr;
        };
        QQuickItem *second = button(QStringLiteral("colorPickerButton1"));
        QQuickItem *first = button(QStringLiteral("colorPickerButton0"));
        // Both must be found before their properties are read, or a renamed button would crash the
        // test.
        QVERIFY(second && first);
        // The selection is exclusive: the clicked button is checked and the one selected at the
        // start no longer is.
        QVERIFY(second->property("checked").toBool());
        QVERIFY(!first->property("checked").toBool());

        // The fifth colour opens the second row. Its button covers y 50 to 90, so its centre is at
        // 20,70, and the signal must carry cyan.
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50 + 20));
        QTRY_COMPARE_WITH_TIMEOUT(selected.count(), 2, 20000);
        QCOMPARE(selected.at(1).at(0).value<QColor>(), QColor(Qt::cyan));
        QVERIFY(!second->property("checked").toBool());
        expectNoWarnings();
    }

    void colorOptionButtonCrossesOutTransparent_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("crossed");
        // In eight-digit colours the first two digits are alpha. Only an alpha of 0 counts as
        // transparent, so the half transparent row with alpha 80 must not be crossed out.
        QTest::newRow("transparent") << QStringLiteral("#00000000") << true;
        QTest::newRow("transparent by name") << QStringLiteral("transparent") << true;
        QTest::newRow("half transparent") << QStringLiteral("#80ffffff") << false;
        QTest::newRow("opaque") << QStringLiteral("#0000ff") << false;
    }

    void colorOptionButtonCrossesOutTransparent()
    {
        QFETCH(QString, color);
        QFETCH(bool, crossed);
        std::unique_ptr<QQuickWindow> window = show("ColorOptionButton { id: subject; width: 100; height: 100; color: \""
                                                    + color.toUtf8() + "\" }");
        QVERIFY(window);
        auto *overlay = subject(window.get())->property("transparentOverlay").value<QQuickItem *>();
        QVERIFY(overlay);
        // isVisible() is the effective visibility, which also depends on the parents, so a hidden
        // button could not pass as crossed.
        QCOMPARE(overlay->isVisible(), crossed);
        // The diagonal runs from corner to corner, through the centre.
        const QImage shot = window->grabWindow();
        bool red = false;
        // Looks at the 5 by 5 pixels around the centre, and one red pixel is enough: a thin,
        // smoothed line need not hit the exact middle. The colours of the uncrossed rows are grey
        // and blue here, so they cannot be taken for the line.
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy)
                red = red || near(shot.pixelColor(50 + dx, 50 + dy), Qt::red);
        }
        QCOMPARE(red, crossed);
        expectNoWarnings();
    }

    // The image keeps its shape and takes the colour of the button's state.
    void imageButtonTintsItsImage()
    {
        // Selected and unselected use the same file, so a difference in the picture comes from the
        // tint alone.
        std::unique_ptr<QQuickWindow> window = show(R"(ImageButton { id: subject; imageWidth: 200; imageHeight: 100;
            checkable: true; unselectedImageSource: 'qrc:/svgmodifier/icon.svg';
            selectedImageSource: 'qrc:/svgmodifier/icon.svg'; unselectedImageColor: '#ff0000';
            selectedImageColor: '#00ff00'; highlightImageColor: '#ffffff' })");
        QVERIFY(window);
        QQuickItem *button = subject(window.get());
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(50, 50), Qt::red), 20000);
        // The icon itself is green on this side. Red here too shows that the tint replaces the
        // picture's colours and does not just recolour one class.
        QVERIFY(near(window->grabWindow().pixelColor(150, 50), Qt::red));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QTRY_VERIFY_WITH_TIMEOUT(button->property("checked").toBool(), 20000);
        // This pixel was red a moment ago, so green means that the tint followed the checked
        // state.
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(150, 50), Qt::green), 20000);
        expectNoWarnings();
    }

    void roundedRectangleRoundsOneSide_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QPoint>("roundCorner");
        QTest::addColumn<QPoint>("squareCorner");
        // The corner pixels of a 200 by 100 rectangle run from 0,0 to 199,99. Each row names one
        // corner on the rounded side and one on the opposite side.
        QTest::newRow("top") << QStringLiteral("top") << QPoint(0, 0) << QPoint(0, 99);
        QTest::newRow("bottom") << QStringLiteral("bottom") << QPoint(199, 99) << QPoint(199, 0);
        QTest::newRow("left") << QStringLiteral("left") << QPoint(0, 99) << QPoint(199, 99);
        QTest::newRow("right") << QStringLiteral("right") << QPoint(199, 0) << QPoint(0, 0);
    }

    void roundedRectangleRoundsOneSide()
    {
        QFETCH(QString, side);
        QFETCH(QPoint, roundCorner);
        QFETCH(QPoint, squareCorner);
        std::unique_ptr<QQuickWindow> window = show("RoundedRectangle { id: subject; width: 200; height: 100; radius: 30;"
                                                    " color: \"#ff0000\"; side: \"" + side.toUtf8() + "\" }");
        QVERIFY(window);
        const QImage shot = window->grabWindow();
        // With a radius of 30 the arc passes about 12 pixels from the corner, so the outermost
        // pixel shows the black window behind.
        QVERIFY2(near(shot.pixelColor(roundCorner), Qt::black), qPrintable(colorName(shot.pixelColor(roundCorner))));
        QVERIFY2(near(shot.pixelColor(squareCorner), Qt::red), qPrintable(colorName(shot.pixelColor(squareCorner))));
        // The middle must be filled, so that an item that draws nothing cannot pass on its black
        // corner alone.
        QVERIFY(near(shot.pixelColor(100, 50), Qt::red));
        expectNoWarnings();
    }

    void roundedRectangleWarnsOfAnUnknownSide()
    {
        std::unique_ptr<QQuickWindow> window = show(R"(RoundedRectangle { id: subject; width: 200; height: 100;
            radius: 30; color: '#ff0000'; side: 'middle' })");
        QVERIFY(window);
        // The warning is expected here, so the lines are taken and examined instead of going
        // through expectNoWarnings().
        const QStringList lines = m_warnings->take();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("unknown side \"middle\"")), qPrintable(lines.first()));
        const QImage shot = window->grabWindow();
        // Rounding any single side would leave one of these two opposite corners square and red.
        // Both black means that an unknown side rounds the top and the bottom alike.
        QVERIFY(near(shot.pixelColor(0, 0), Qt::black) && near(shot.pixelColor(199, 99), Qt::black));
    }

    void columnScrollViewScrollsVertically()
    {
        std::unique_ptr<QQuickWindow> window = show(R"(ColumnScrollView { id: subject; width: 200; height: 100;
            Rectangle { width: parent.width; height: 80; color: '#ff0000' }
            Rectangle { width: parent.width; height: 80; color: '#0000ff' } })");
        QVERIFY(window);
        QQuickItem *view = subject(window.get());
        // Two rectangles of 80 without a gap make 160, in a view of 100, so there are 60 pixels to
        // scroll.
        QCOMPARE(view->property("contentHeight").toReal(), 160.0);
        // Unscrolled, the second rectangle starts at y 80, so y 90 is already blue.
        QVERIFY(near(window->grabWindow().pixelColor(100, 90), Qt::blue));
        // The column fills the width; nothing scrolls sideways.
        auto *column = view->property("column").value<QQuickItem *>();
        // Measured against availableWidth and not the view's width, as the view may keep room for
        // padding.
        QCOMPARE(column->width(), view->property("availableWidth").toReal());
        QCOMPARE(view->property("contentWidth").toReal(), view->property("availableWidth").toReal());
        // A wheel turn brings the second rectangle up.
        QWheelEvent wheel(QPointF(100, 50), window->mapToGlobal(QPoint(100, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A delta of -120 is one notch downwards. Blue at y 30 needs a scroll of at least 50 of
        // the 60 pixels, so several notches are sent.
        for (int turn = 0; turn < 5; ++turn)
            QGuiApplication::sendEvent(window.get(), &wheel);
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(100, 30), Qt::blue), 20000);
        expectNoWarnings();
    }

    void slideShowShowsEveryTextInTurn_data()
    {
        QTest::addColumn<QByteArray>("model");
        // Both kinds of model must give the same texts: a ListModel through its name role, a plain
        // array through its values.
        QTest::newRow("list model") << QByteArray(
            R"(ListModel { ListElement { name: 'one' } ListElement { name: 'two' } ListElement { name: 'three' } })");
        QTest::newRow("list of texts") << QByteArray(R"(['one', 'two', 'three'])");
    }

    void slideShowShowsEveryTextInTurn()
    {
        QFETCH(QByteArray, model);
        // The interval is in seconds, so 0.05 changes the text every 50 ms, and the short fade
        // fits well inside it.
        std::unique_ptr<QQuickWindow> window = show("SlideShowView { id: subject; width: 300; height: 60;"
                                                    " interval: 0.05; fadeDuration: 10; swipeViewModel: " + model + " }");
        QVERIFY(window);
        QQuickItem *slideShow = subject(window.get());
        QTRY_COMPARE_WITH_TIMEOUT(slideShow->property("slides").toStringList().size(), 3, 20000);
        QStringList sorted = slideShow->property("slides").toStringList();
        // Sorted before comparing, so the test asks for the right texts but leaves their order
        // open.
        sorted.sort();
        QCOMPARE(sorted, (QStringList{"one", "three", "two"}));

        QSet<QString> seen;
        // Each attempt first notes the current text and then counts the different ones. A text
        // missed in one round is caught in a later one. The outer parentheses keep the macro from
        // splitting the expression at its comma.
        QTRY_VERIFY_WITH_TIMEOUT((seen.insert(slideShow->property("currentText").toString()), seen.size() == 3), 30000);

        // Stopped while disabled: a fade already under way may still bring the next text, however
        // late a busy machine lets it come; then the text stands, here for six intervals on end
        // (running, it would change every interval).
        slideShow->setEnabled(false);
        QString standing = slideShow->property("currentText").toString();
        QElapsedTimer standingFor;
        standingFor.start();
        // Called again and again by the wait below. A changed text restarts the clock, so the
        // result is true only after 300 ms without a change, which is six intervals of 50 ms.
        const auto stands = [&] {
            const QString now = slideShow->property("currentText").toString();
            if (now != standing) {
                standing = now;
                standingFor.restart();
            }
            return standingFor.elapsed() >= 300;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stands(), 30000);
        expectNoWarnings();
    }

    void slideShowFollowsItsModel()
    {
        // The model is reachable only by its id inside the QML, so the snippet brings its own
        // functions for changing it from outside.
        std::unique_ptr<QQuickWindow> window = show(R"(SlideShowView { id: subject; width: 300; height: 60;
            swipeViewModel: ListModel { id: tips; ListElement { name: 'one' } }
            function addTip(text) { tips.append({'name': text}) }
            function clearTips() { tips.clear() } })");
        QVERIFY(window);
        QQuickItem *slideShow = subject(window.get());
        QTRY_COMPARE_WITH_TIMEOUT(slideShow->property("currentText").toString(), QStringLiteral("one"), 20000);
        // Untyped parameters of a QML function are QVariants, and the argument has to be passed as
        // one or the method is not found.
        QMetaObject::invokeMethod(slideShow, "addTip", Q_ARG(QVariant, QStringLiteral("two")));
        QTRY_COMPARE_WITH_TIMEOUT(slideShow->property("slides").toStringList().size(), 2, 20000);
        QMetaObject::invokeMethod(slideShow, "clearTips");
        QTRY_COMPARE_WITH_TIMEOUT(slideShow->property("slides").toStringList().size(), 0, 20000);
        // An emptied model must also clear the text shown, not leave the last one standing.
        QCOMPARE(slideShow->property("currentText").toString(), QString());
        expectNoWarnings();
    }

    // The popup's area of a red/blue backing: red far from the border, a mixture on it.
    void fastBlurBackingBlursWhatIsBehind()
    {
        // The blurred item covers the whole backing, so the sampled pixels come from the blur and
        // not from the rectangles beneath it.
        std::unique_ptr<QQuickWindow> window = show(R"(
            Item { id: backing; anchors.fill: parent
                Rectangle { width: 150; height: 200; color: '#ff0000' }
                Rectangle { x: 150; width: 150; height: 200; color: '#0000ff' } }
            FastBlurBacking { id: subject; x: 0; y: 0; width: 300; height: 200; backingItem: backing })");
        QVERIFY(window);
        // The wider tolerance leaves room for what the blur does to the plain area, 130 pixels
        // away from the border.
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(20, 100), Qt::red, 24), 20000);
        // Unblurred, the pixel at x 150 would be pure blue with no red at all. A good share of
        // both channels proves the mixing.
        const QColor edge = window->grabWindow().pixelColor(150, 100);
        QVERIFY2(edge.red() > 40 && edge.blue() > 40, qPrintable(colorName(edge)));
        expectNoWarnings();
    }

    // Release velocities are per millisecond. The decay ends where its controller says; the
    // momentum keeps at least a tenth of the item in view.
    void flickAnimationsMoveTheirTarget_data()
    {
        QTest::addColumn<QByteArray>("animation");
        QTest::addColumn<QPointF>("velocity");
        // The expected end is a QML expression, evaluated with the item as its scope, which is how
        // the decay row can read its own controller.
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("decay") << QByteArray("DecayAnimation") << QPointF(0.5, -0.25)
                               << QByteArray("Qt.point(animation.controller.toValue.x, animation.controller.toValue.y)");
        // Both axes move by 500 times the velocity: 0.001 gives 0.5 and -0.01 gives -5.
        QTest::newRow("momentum within bounds") << QByteArray("MomentumAnimation") << QPointF(0.001, -0.01)
                                                << QByteArray("Qt.point(0.5, -5)");
        // By the same factor the item would land at 5000,-5000. The bounds stop it at 10,-90,
        // where 10 of its 100 pixels of height are still below the top edge.
        QTest::newRow("momentum clamped") << QByteArray("MomentumAnimation") << QPointF(10, -10)
                                          << QByteArray("Qt.point(0.1 * 100, -0.9 * 100)");
    }

    void flickAnimationsMoveTheirTarget()
    {
        QFETCH(QByteArray, animation);
        QFETCH(QPointF, velocity);
        QFETCH(QByteArray, expected);
        std::unique_ptr<QQuickWindow> window = show("Rectangle { id: subject; width: 100; height: 100;"
                                                    " property var animation: " + animation + " { target: subject }"
                                                    " property point expected }");
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        auto *runner = item->property("animation").value<QObject *>();
        QVERIFY(runner);
        // The QML method takes an untyped argument, so the vector travels inside a QVariant.
        QVERIFY(QMetaObject::invokeMethod(runner, "flick", Q_ARG(QVariant, QVariant::fromValue(QVector2D(velocity)))));
        QVERIFY(runner->property("running").toBool());
        // Evaluated after the flick has begun, since the decay row asks the controller where this
        // very flick will end.
        QQmlExpression target(m_engine->contextForObject(item), item, QString::fromUtf8(expected));
        const QPointF end = target.evaluate().toPointF();
        // The item starts at 0,0. An expected end there, which a failed expression would also
        // give, would let the test pass without any movement.
        QVERIFY(end != QPointF(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!runner->property("running").toBool(), 20000);
        // The distance is the sum of both axes. The small allowance covers rounding, as QVector2D
        // stores its velocities as floats.
        QVERIFY2((item->position() - end).manhattanLength() < 0.01,
                 qPrintable(QStringLiteral("%1,%2").arg(item->x()).arg(item->y())));
        expectNoWarnings();
    }

    void screenModeVideoConferenceEndsSingleMode()
    {
        // The singleton is reached through a property and a function of the snippet, since C++ has
        // no direct handle on it here.
        std::unique_ptr<QQuickWindow> window = show(R"(Item { id: subject
            property bool single: ScreenModeProperty.singleModeOn
            function startConference() { ScreenModeProperty.vcModeOn = true } })");
        QVERIFY(window);
        QQuickItem *item = subject(window.get());
        // Single mode must be on to begin with, or its end could not be observed.
        QVERIFY(item->property("single").toBool());
        QMetaObject::invokeMethod(item, "startConference");
        // No wait is needed: the call runs at once, and the binding follows the change before it
        // returns.
        QVERIFY(!item->property("single").toBool());
        expectNoWarnings();
    }
};

// As the test class is defined in this source file, its moc output has to be included after it.
ORBICASTER_TEST_MAIN(TestUiFrameworkBundle, QGuiApplication)
#include "tst_uiframeworkbundle.moc"
