// The sketch surface in a real window on the test display: strokes drawn with QTest's mouse and
// touch input (one finger, two at once), checked on the window's pixels and on the exported
// stroke list; undo, redo, clearing and baking; and importing stroke lists, bad ones included.

#include "DrawingCanvas.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "LogCapture.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "UiFrameworkRegistration.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QtTest>

#include <memory>

namespace {

// A touch area lies under the canvas to see which touches the canvas lets through.
const char scene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QmlUiFramework 1.0

Window {
    width: 400
    height: 300
    color: "white"
    visible: true
    property int touchesBelow: 0

    MultiPointTouchArea {
        anchors.fill: parent
        mouseEnabled: false
        onPressed: touchesBelow++
    }
    DrawingCanvas {
        objectName: "canvas"
        anchors.fill: parent
        penHexColor: "#D01010"
        penWidth: 20
        eraseWidth: 96
    }
}
)";

const QColor white(Qt::white);
const QColor penColor(0xd0, 0x10, 0x10);

// The name has the form "#rrggbb" in lower case and without alpha, so a failed comparison prints
// both colours readably.
QString hexColor(const QImage &image, QPoint at)
{
    return image.pixelColor(at).name();
}

// Largest channel difference of two pictures of the same size.
int difference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // For a white pixel against one of penColor this gives 239, from 255 - 16 in green or
            // blue; the red channels differ by just 47.
            worst = qMax(worst, qMax(qAbs(p.red() - q.red()), qMax(qAbs(p.green() - q.green()), qAbs(p.blue() - q.blue()))));
        }
    }
    return worst;
}

// Builds one entry of a stroke list with the same four keys the canvas exports. The default width
// and colour differ from the scene's pen, so imported strokes can be told from drawn ones.
QVariantMap stroke(const QVariantList &points, int width = 4, const QString &color = QStringLiteral("#204080"),
                   int mode = 0)
{
    return {{QStringLiteral("pen"), QVariantMap{{QStringLiteral("width"), width}, {QStringLiteral("color"), color}}},
            {QStringLiteral("compositionMode"), mode},
            {QStringLiteral("points"), points},
            {QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKDrawingLine")}};
}

// An entry that is no map, or has no points, gives an empty list, so a size check fails instead of
// the test crashing.
QStringList pointsOf(const QVariant &strokeVariant)
{
    return strokeVariant.toMap().value(QStringLiteral("points")).toStringList();
}

// The point texts expected for a dot. QPainterPath makes an ellipse from a start point and four
// cubic curves of three elements each, so there are 13 texts, control points included. For centre
// (200, 150) and diameter 10 the first is "{205,150}". The default number format of arg() keeps
// six significant digits, as the export does.
QStringList circlePoints(QPointF centre, int diameter)
{
    QRectF square(0, 0, diameter, diameter);
    square.moveCenter(centre);
    QPainterPath path;
    path.addEllipse(square);
    QStringList texts;
    for (int i = 0; i < path.elementCount(); ++i)
        texts << QStringLiteral("{%1,%2}").arg(path.elementAt(i).x).arg(path.elementAt(i).y);
    return texts;
}

}

// Each test function, and each data row, starts with a new window and an empty canvas from init()
// and ends in cleanup(), which also fails the test on QML warnings. Strokes go in through
// mouseLine() or a touch sequence; results are read from getVariant() and from grab().
class TestDrawingCanvas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The types must be registered before the first window is created, because the scene
        // imports them. The touch device is made once and serves all tests.
        registerUiFrameworkQmlTypes();
        m_touch = QTest::createTouchDevice();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_window = createWindow();
        QVERIFY(m_window);
        m_canvas = m_window->findChild<DrawingCanvas *>(QStringLiteral("canvas"));
        QVERIFY(m_canvas);
    }

    void cleanup()
    {
        // The window goes first, so that warnings raised while the scene is torn down are still
        // collected for this test.
        m_window.reset();
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void properties()
    {
        // The scene sets 20 and 96, yet 10 and 48 are read back: the setters store half of what
        // they are given. Passing a value that was read back therefore halves it again, as the
        // next step does on purpose.
        QCOMPARE(m_canvas->penHexColor(), QStringLiteral("#D01010"));
        QCOMPARE(m_canvas->penWidth(), 10);
        QCOMPARE(m_canvas->eraseWidth(), 48);
        QVERIFY(m_canvas->drawingEnabled());

        QSignalSpy penWidthSpy(m_canvas, &DrawingCanvas::penWidthChanged);
        m_canvas->setPenWidth(10);
        QCOMPARE(m_canvas->penWidth(), 5);
        m_canvas->setPenWidth(10);
        m_canvas->setPenWidth(11); // 5.5, truncated to the stored 5
        // Of the three writes the first alone changes the stored value, from 10 to 5; the other
        // two also come to 5 and send nothing.
        QCOMPARE(penWidthSpy.count(), 1);

        QSignalSpy eraseWidthSpy(m_canvas, &DrawingCanvas::eraserWidthChanged);
        m_canvas->setEraseWidth(192);
        m_canvas->setEraseWidth(192);
        QCOMPARE(m_canvas->eraseWidth(), 96);
        QCOMPARE(eraseWidthSpy.count(), 1);

        QSignalSpy colorSpy(m_canvas, &DrawingCanvas::penHexColorChanged);
        m_canvas->setPenHexColor(QStringLiteral("#00ff00"));
        m_canvas->setPenHexColor(QStringLiteral("#00ff00"));
        QCOMPARE(colorSpy.count(), 1);

        QSignalSpy eraseModeSpy(m_canvas, &DrawingCanvas::eraseModeChanged);
        QQmlProperty eraseMode(m_canvas, QStringLiteral("eraseMode"));
        // Without a notify signal, QML bindings on eraseMode would not follow changes made from
        // C++.
        QVERIFY(eraseMode.hasNotifySignal());
        m_canvas->setEraseMode(true);
        m_canvas->setEraseMode(true);
        m_canvas->setEraseMode(false);
        // One signal for switching on and one for switching off; the repeated true is silent.
        QCOMPARE(eraseModeSpy.count(), 2);
    }

    void mouseStroke()
    {
        QSignalSpy started(m_canvas, &DrawingCanvas::drawingStarted);
        QSignalSpy updated(m_canvas, &DrawingCanvas::drawingUpdated);
        mouseLine({QPoint(50, 100), QPoint(150, 100), QPoint(250, 100)});
        mouseLine({QPoint(50, 200), QPoint(250, 200)});
        // drawingStarted marks the first stroke on an empty canvas, not the start of each stroke,
        // while drawingUpdated comes once per finished stroke.
        QCOMPARE(started.count(), 1);
        QCOMPARE(updated.count(), 2);

        const QImage picture = grab();
        for (int x = 60; x <= 240; x += 20) {
            QCOMPARE(hexColor(picture, QPoint(x, 100)), penColor.name());
            QCOMPARE(hexColor(picture, QPoint(x, 200)), penColor.name());
            // The row halfway between the lines must stay clear, which also shows that the two
            // strokes were not joined.
            QCOMPARE(hexColor(picture, QPoint(x, 150)), white.name());
        }
        const QVariantList strokes = m_canvas->getVariant().toList();
        QCOMPARE(strokes.size(), 2);
        // The press, the move and the release each give a point: with the mouse, the release
        // position is part of the stroke.
        QCOMPARE(pointsOf(strokes[0]), QStringList({"{50,100}", "{150,100}", "{250,100}"}));
    }

    void touchStrokes()
    {
        // The last argument turns off automatic commits, so what is chained before one commit()
        // reaches the window as a single touch event with both fingers in it.
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        QSignalSpy active(m_canvas, &DrawingCanvas::drawingActive);
        QSignalSpy done(m_canvas, &DrawingCanvas::drawingDone);
        QSignalSpy started(m_canvas, &DrawingCanvas::drawingStarted);

        // Two fingers at once; the second lifts first while the first goes on drawing.
        touch.press(0, QPoint(40, 80), m_window.get()).press(1, QPoint(40, 220), m_window.get()).commit();
        touch.move(0, QPoint(140, 80), m_window.get()).move(1, QPoint(140, 220), m_window.get()).commit();
        // The finger that does not move still has to be named as stationary, since the event
        // describes both touch points.
        touch.stationary(0).release(1, QPoint(140, 220), m_window.get()).commit();
        QCOMPARE(done.count(), 0);
        touch.move(0, QPoint(240, 80), m_window.get()).commit();
        touch.release(0, QPoint(240, 80), m_window.get()).commit();

        QCOMPARE(started.count(), 1);
        // The signal carries the number of fingers drawing: 2 at first, 1 after the second has
        // lifted. drawingDone waits for the last finger.
        QCOMPARE(active.first().first().toInt(), 2);
        QCOMPARE(active.last().first().toInt(), 1);
        QCOMPARE(done.count(), 1);
        const QVariantList strokes = m_canvas->getVariant().toList();
        QCOMPARE(strokes.size(), 2);
        // Strokes are listed in the order they were finished, so the finger that was pressed
        // second but lifted first comes first.
        QCOMPARE(pointsOf(strokes[0]), QStringList({"{40,220}", "{140,220}"}));
        QCOMPARE(pointsOf(strokes[1]), QStringList({"{40,80}", "{140,80}", "{240,80}"}));
        const QImage picture = grab();
        QCOMPARE(hexColor(picture, QPoint(230, 80)), penColor.name());
        QCOMPARE(hexColor(picture, QPoint(130, 220)), penColor.name());
    }

    // A long stroke is committed in joined pieces of at most 41 points.
    void touchSegments()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        touch.press(0, QPoint(10, 100), m_window.get()).commit();
        for (int i = 1; i <= 99; ++i)
            touch.move(0, QPoint(10 + 3 * i, 100), m_window.get()).commit();
        touch.release(0, QPoint(307, 100), m_window.get()).commit();

        const QVariantList strokes = m_canvas->getVariant().toList();
        // The press and 99 moves make 100 points, the last at x = 10 + 3 * 99 = 307. The first
        // piece takes 41. Each later piece repeats the last point of the one before, so the second
        // adds 40 and the third has the remaining 19 plus the shared one: 20.
        QCOMPARE(strokes.size(), 3);
        QCOMPARE(pointsOf(strokes[0]).size(), 41);
        QCOMPARE(pointsOf(strokes[1]).first(), pointsOf(strokes[0]).last());
        QCOMPARE(pointsOf(strokes[1]).size(), 41);
        // The release adds no point of its own.
        QCOMPARE(pointsOf(strokes[2]).size(), 20);
        QCOMPARE(pointsOf(strokes[2]).last(), QStringLiteral("{307,100}"));
    }

    // A tap and a click without movement both leave a dot as wide as the tool, and one undo step.
    void dots_data()
    {
        QTest::addColumn<bool>("byTouch");
        QTest::newRow("touch tap") << true;
        QTest::newRow("mouse click") << false;
    }

    void dots()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        QFETCH(bool, byTouch);
        const QPoint at(200, 150);
        if (byTouch) {
            touch.press(0, at, m_window.get()).commit();
            touch.release(0, at, m_window.get()).commit();
        } else {
            QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, at);
        }
        const QVariantList strokes = m_canvas->getVariant().toList();
        QCOMPARE(strokes.size(), 1);
        // The dot is exported as the outline points of a circle as wide as the stored pen width,
        // 10, and not as a single point.
        QCOMPARE(pointsOf(strokes[0]), circlePoints(at, 10));
        const QImage picture = grab();
        QCOMPARE(hexColor(picture, at), penColor.name());
        // The circle has radius 5 and its outline is 10 wide, so paint reaches about 10 pixels
        // from the centre: 8 is inside, 14 is outside.
        QCOMPARE(hexColor(picture, at + QPoint(8, 0)), penColor.name());
        QCOMPARE(hexColor(picture, at + QPoint(14, 0)), white.name());

        m_canvas->undoStroke();
        // A single undo has to take the whole dot away.
        QCOMPARE(hexColor(grab(), at), white.name());
    }

    void eraser()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        mouseLine({QPoint(20, 100), QPoint(380, 100)});
        mouseLine({QPoint(20, 200), QPoint(380, 200)});
        m_canvas->setEraseMode(true);

        // A tap of the eraser clears as far as the eraser's width reaches, not the pen's.
        touch.press(0, QPoint(100, 100), m_window.get()).commit();
        touch.release(0, QPoint(100, 100), m_window.get()).commit();
        mouseLine({QPoint(300, 150), QPoint(300, 250)});
        const QImage picture = grab();
        QCOMPARE(hexColor(picture, QPoint(100, 100)), white.name());
        // The eraser's circle has radius 24 and an outline 48 wide, so it clears about 48 pixels
        // around x = 100: 140 is cleared, 160 is not. A dot of the pen's size would have left 140
        // painted.
        QCOMPARE(hexColor(picture, QPoint(140, 100)), white.name());
        QCOMPARE(hexColor(picture, QPoint(160, 100)), penColor.name());
        QCOMPARE(hexColor(picture, QPoint(300, 200)), white.name());
        // A dragged eraser 48 wide clears 24 pixels to either side of x = 300, so the line is
        // still there at 340.
        QCOMPARE(hexColor(picture, QPoint(340, 200)), penColor.name());

        const QVariantList strokes = m_canvas->getVariant().toList();
        // Erasing removes no entry from the list. The two lines stay and the tap and the drag are
        // added after them as strokes of their own, so the order of the list matters for the
        // picture.
        QCOMPARE(strokes.size(), 4);
        const QVariantMap erased = strokes[3].toMap();
        QCOMPARE(erased.value(QStringLiteral("compositionMode")).toInt(), 2);
        QCOMPARE(erased.value(QStringLiteral("pen")).toMap(),
                 QVariantMap({{"width", 48}, {"color", "#000000"}}));
        QCOMPARE(pointsOf(strokes[2]), circlePoints(QPointF(100, 100), 48));
    }

    void undoRedoClear()
    {
        QSignalSpy updated(m_canvas, &DrawingCanvas::drawingUpdated);
        mouseLine({QPoint(20, 50), QPoint(380, 50)});
        mouseLine({QPoint(20, 100), QPoint(380, 100)});
        m_canvas->undoStroke();
        QCOMPARE(hexColor(grab(), QPoint(200, 100)), white.name());
        m_canvas->redoStroke();
        QCOMPARE(hexColor(grab(), QPoint(200, 100)), penColor.name());
        m_canvas->redoStroke(); // nothing left to redo
        // Two strokes, one undo and two redo calls make 5: the redo that finds nothing to do sends
        // the signal as well.
        QCOMPARE(updated.count(), 5);

        // A new stroke ends what can be redone: the undone one never lands on top of it.
        m_canvas->undoStroke();
        mouseLine({QPoint(20, 150), QPoint(380, 150)});
        m_canvas->redoStroke();
        QVariantList strokes = m_canvas->getVariant().toList();
        // The list holds the line at y = 50 and the new one at y = 150; the undone line at y = 100
        // is gone for good.
        QCOMPARE(strokes.size(), 2);
        QCOMPARE(pointsOf(strokes[1]).first(), QStringLiteral("{20,150}"));
        QCOMPARE(hexColor(grab(), QPoint(200, 100)), white.name());

        // Clearing the strokes leaves the redo list alone.
        m_canvas->undoStroke();
        // The undo has moved the line at y = 150 to the redo list, and clearing removes the one at
        // y = 50 that is left. The redo below then brings the first back as the only stroke.
        m_canvas->clearStrokes();
        QCOMPARE(m_canvas->getVariant().toList().size(), 0);
        m_canvas->redoStroke();
        QCOMPARE(pointsOf(m_canvas->getVariant().toList().value(0)).first(), QStringLiteral("{20,150}"));

        QSignalSpy started(m_canvas, &DrawingCanvas::drawingStarted);
        updated.clear();
        // Unlike clearStrokes(), this also empties the redo list, so the redo that follows has
        // nothing to bring back.
        m_canvas->clearImage();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(m_canvas->getVariant().toList(), QVariantList());
        m_canvas->redoStroke();
        QCOMPARE(m_canvas->getVariant().toList(), QVariantList());
        QCOMPARE(hexColor(grab(), QPoint(200, 150)), white.name());
        mouseLine({QPoint(20, 150), QPoint(380, 150)});
        // The canvas counts as empty again after clearImage(), so the next stroke is announced as
        // the start of a drawing.
        QCOMPARE(started.count(), 1);
    }

    // Beyond the undo level the oldest strokes are baked into the image: the picture stays the
    // same, erasers included, and they leave the undo list.
    void baking()
    {
        mouseLine({QPoint(10, 10), QPoint(390, 290)});
        m_canvas->setEraseMode(true);
        mouseLine({QPoint(200, 10), QPoint(200, 290)});
        m_canvas->setEraseMode(false);
        for (int i = 0; i < 38; ++i)
            mouseLine({QPoint(20 + 9 * i, 250), QPoint(20 + 9 * i, 280)});
        // One pen line, one eraser line and 38 short lines fill the undo level of 40 exactly, so
        // nothing has to be baked for the first picture.
        QCOMPARE(m_canvas->getVariant().toList().size(), 40);
        const QImage before = grab();

        // Strokes 41 and 42 push the two oldest, the diagonal and the eraser line across it, out
        // of the undo list.
        mouseLine({QPoint(380, 20), QPoint(380, 40)});
        mouseLine({QPoint(360, 20), QPoint(360, 40)});
        const QImage after = grab();
        QCOMPARE(hexColor(after, QPoint(100, 75)), penColor.name());
        QCOMPARE(hexColor(after, QPoint(200, 150)), white.name());
        // The cut at x = 340 keeps the two new lines, at 360 and 380, out of the comparison. A
        // difference of up to 3 per channel is allowed for rounding when the strokes are blended
        // by way of the image.
        QVERIFY(difference(before.copy(0, 0, 340, 300), after.copy(0, 0, 340, 300)) <= 3);

        // Forty undos use up the whole list: the two late lines and the 38 short ones.
        for (int i = 0; i < 40; ++i)
            m_canvas->undoStroke();
        QCOMPARE(hexColor(grab(), QPoint(20, 265)), white.name());
        // One undo more must change nothing, because the two strokes left are part of the image by
        // now.
        m_canvas->undoStroke();
        const QVariantList baked = m_canvas->getVariant().toList();
        // Baked strokes are out of reach for undo but are still exported, in their old order and
        // with the eraser's mode: 42 drawn less 40 undone leaves 2.
        QCOMPARE(baked.size(), 2);
        QCOMPARE(pointsOf(baked[0]).first(), QStringLiteral("{10,10}"));
        QCOMPARE(baked[1].toMap().value(QStringLiteral("compositionMode")).toInt(), 2);
        const QImage undone = grab();
        QCOMPARE(hexColor(undone, QPoint(100, 75)), penColor.name());
        QCOMPARE(hexColor(undone, QPoint(200, 150)), white.name());
    }

    // When the surface grows, strokes baked afterwards reach its new edges.
    void growingSurface()
    {
        m_window->resize(200, 150);
        QTRY_COMPARE_WITH_TIMEOUT(m_canvas->width(), 200.0, 20000);
        mouseLine({QPoint(20, 20), QPoint(60, 20)});
        // Painting once at the small size matters: it gives the canvas the chance to set up its
        // surface at 200 by 150 before the window grows.
        grab();
        m_window->resize(400, 300);
        QTRY_COMPARE_WITH_TIMEOUT(m_canvas->width(), 400.0, 20000);

        // This line runs well past the old 200 by 150 area, to the right and downwards, so an
        // image kept at the old size would cut it off.
        mouseLine({QPoint(20, 100), QPoint(380, 100), QPoint(380, 280)});
        for (int i = 0; i < 40; ++i)
            mouseLine({QPoint(20 + 4 * i, 40), QPoint(20 + 4 * i, 60)});
        QCOMPARE(m_canvas->getVariant().toList().size(), 42);
        grab(); // bakes the first two
        // With the 40 short lines undone, what is still visible comes from the baked image, and
        // the pixels below test that image alone.
        for (int i = 0; i < 40; ++i)
            m_canvas->undoStroke();
        QCOMPARE(m_canvas->getVariant().toList().size(), 2);
        const QImage picture = grab();
        // Both this point and the next lie outside the old area; the third, (40, 20), shows that
        // the stroke drawn before the resize was kept.
        QCOMPARE(hexColor(picture, QPoint(300, 100)), penColor.name());
        QCOMPARE(hexColor(picture, QPoint(380, 250)), penColor.name());
        QCOMPARE(hexColor(picture, QPoint(40, 20)), penColor.name());
    }

    void cancelledInput()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        // A touch that the system cancels.
        touch.press(0, QPoint(40, 80), m_window.get()).commit();
        touch.move(0, QPoint(240, 80), m_window.get()).commit();
        // The stroke must be seen on the screen before it is cancelled, otherwise the white pixel
        // afterwards would prove nothing. It is polled because the move may take a while to be
        // painted.
        QTRY_COMPARE_WITH_TIMEOUT(hexColor(grab(), QPoint(140, 80)), penColor.name(), 20000);
        QSignalSpy done(m_canvas, &DrawingCanvas::drawingDone);
        QTouchEvent cancel(QEvent::TouchCancel, m_touch);
        QCoreApplication::sendEvent(m_window.get(), &cancel);
        QCOMPARE(hexColor(grab(), QPoint(140, 80)), white.name());
        // A cancelled touch ends the drawing too, so drawingDone is sent although no stroke is
        // kept.
        QCOMPARE(done.count(), 1);
        // The late release must not bring the cancelled stroke back; the check for an empty list
        // further down covers it.
        touch.release(0, QPoint(240, 80), m_window.get()).commit();

        // A touch that another item takes over.
        touch.press(0, QPoint(40, 120), m_window.get()).commit();
        touch.move(0, QPoint(240, 120), m_window.get()).commit();
        m_canvas->ungrabTouchPoints();
        touch.release(0, QPoint(240, 120), m_window.get()).commit();
        QCOMPARE(hexColor(grab(), QPoint(140, 120)), white.name());

        // The mouse taken over by another item.
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 160));
        QTest::mouseMove(m_window.get(), QPoint(240, 160));
        QTRY_COMPARE_WITH_TIMEOUT(hexColor(grab(), QPoint(140, 160)), penColor.name(), 20000);
        // Grabbing the mouse for another item takes it away from the canvas in mid-stroke, so the
        // release that follows goes elsewhere.
        m_window->contentItem()->grabMouse();
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(240, 160));
        QCOMPARE(hexColor(grab(), QPoint(140, 160)), white.name());
        // None of the three interrupted strokes may have been recorded, even where the picture
        // looks right.
        QCOMPARE(m_canvas->getVariant().toList(), QVariantList());

        // Drawing goes on as before.
        mouseLine({QPoint(40, 200), QPoint(240, 200)});
        touch.press(0, QPoint(40, 240), m_window.get()).commit();
        touch.move(0, QPoint(240, 240), m_window.get()).commit();
        touch.release(0, QPoint(240, 240), m_window.get()).commit();
        // One mouse stroke and one touch stroke: no state left over from the interruptions blocks
        // either kind of input.
        QCOMPARE(m_canvas->getVariant().toList().size(), 2);
    }

    // With drawing turned off, touches reach the item below; the mouse still draws.
    void drawingDisabled()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        QSignalSpy enabledSpy(m_canvas, &DrawingCanvas::drawingEnabledChanged);
        m_canvas->setDrawingEnabled(false);
        m_canvas->setDrawingEnabled(false);
        QCOMPARE(enabledSpy.count(), 1);

        touch.press(0, QPoint(40, 80), m_window.get()).commit();
        touch.release(0, QPoint(40, 80), m_window.get()).commit();
        // The counter belongs to the touch area under the canvas. That area ignores the mouse, so
        // the count stands for touches the canvas let through.
        QCOMPARE(m_window->property("touchesBelow").toInt(), 1);
        QCOMPARE(m_canvas->getVariant().toList(), QVariantList());

        mouseLine({QPoint(40, 200), QPoint(240, 200)});
        QCOMPARE(m_canvas->getVariant().toList().size(), 1);
    }

    void exportFormat()
    {
        m_canvas->setPenHexColor(QStringLiteral("#12AB34"));
        // Press, three moves and release give five positions, two of them repeats of the one
        // before. Such repeats are dropped, while the return to (10, 20) at the end stays because
        // another point lies between.
        mouseLine({QPoint(10, 20), QPoint(10, 20), QPoint(30, 40), QPoint(30, 40), QPoint(10, 20)});
        const QVariant exported = m_canvas->getVariant();
        QCOMPARE(exported.userType(), int(QMetaType::QVariantList));
        const QVariantMap expected{
            {"pen", QVariantMap{{"width", 10}, {"color", "#12ab34"}}},
            {"compositionMode", 0},
            {"points", QVariantList{"{10,20}", "{30,40}", "{10,20}"}},
            {"_keyedModelClassName", "ZKDrawingLine"},
        };
        QCOMPARE(exported.toList(), QVariantList({expected}));

        // Coordinates are written with six significant digits.
        m_canvas->loadVariant(QVariantList{stroke({"{12.5,300.0}", "{1234.5678,0.1}", "{ -3 , 1e-05 }"})});
        QCOMPARE(pointsOf(m_canvas->getVariant().toList().value(0)),
                 QStringList({"{12.5,300}", "{1234.57,0.1}", "{-3,1e-05}"}));
    }

    // Exported and imported into another canvas: the same strokes and the same picture; a tap
    // comes back as a polyline through its circle's points.
    void roundTrip()
    {
        auto touch = QTest::touchEvent(m_window.get(), m_touch, false);
        mouseLine({QPoint(20, 100), QPoint(380, 100), QPoint(380, 280)});
        touch.press(0, QPoint(100, 200), m_window.get()).commit();
        touch.release(0, QPoint(100, 200), m_window.get()).commit();
        m_canvas->setEraseMode(true);
        mouseLine({QPoint(200, 50), QPoint(200, 250)});
        // With these the drawing has 44 strokes, more than the undo level of 40, so the comparison
        // also covers strokes that are due to be baked.
        for (int i = 0; i < 40; ++i)
            mouseLine({QPoint(20 + 4 * i, 20), QPoint(20 + 4 * i, 60)});
        m_canvas->setEraseMode(false);
        mouseLine({QPoint(20, 20), QPoint(300, 60)});
        const QVariant exported = m_canvas->getVariant();
        const QImage picture = grab();

        auto other = createWindow();
        QVERIFY(other);
        auto *copy = other->findChild<DrawingCanvas *>(QStringLiteral("canvas"));
        QSignalSpy started(copy, &DrawingCanvas::drawingStarted);
        // Going through JSON text replaces the original variants with what a stored file would
        // give, numbers as doubles among them, and the import has to accept those.
        copy->loadVariant(QJsonDocument::fromJson(QJsonDocument::fromVariant(exported).toJson()).toVariant());
        // An import announces the drawing once, however many strokes it brings.
        QCOMPARE(started.count(), 1);
        const QImage copied = other->grabWindow();
        QCOMPARE(copy->getVariant(), exported);
        QCOMPARE(copy->getVariant().toList().value(1).toMap().value("pen").toMap().value("width").toInt(), 10);
        // Only the dot differs: a polygon through its circle's points now.
        QVERIFY(difference(picture.copy(0, 0, 400, 180), copied.copy(0, 0, 400, 180)) <= 3);
        QVERIFY(difference(picture.copy(130, 0, 270, 300), copied.copy(130, 0, 270, 300)) <= 3);
        QCOMPARE(hexColor(copied, QPoint(100, 200)), penColor.name());
    }

    // In a keyed archive the canvas is a "ZKDrawingView" with its stroke list under
    // "drawingPaths"; read back into another canvas it paints the same strokes. An archive
    // without strokes logs the missing key and leaves an empty drawing.
    void keyedCoding()
    {
        mouseLine({QPoint(20, 100), QPoint(380, 100)});
        mouseLine({QPoint(200, 20), QPoint(200, 280)});
        // qobject_cast finds an interface only if the class declares it with Q_INTERFACES; plain
        // inheritance would satisfy the static_cast alone.
        QCOMPARE(qobject_cast<KeyedCodingObject *>(m_canvas), static_cast<KeyedCodingObject *>(m_canvas));

        KeyedArchiver archiver;
        archiver.encodeObject(*m_canvas, QStringLiteral("sketch"));
        const QVariantMap sketch = archiver.archive().value(QStringLiteral("sketch")).toMap();
        QCOMPARE(sketch.value(QStringLiteral("_keyedModelClassName")).toString(), QStringLiteral("ZKDrawingView"));
        QCOMPARE(sketch.value(QStringLiteral("drawingPaths")), m_canvas->getVariant());

        auto other = createWindow();
        QVERIFY(other);
        auto *copy = other->findChild<DrawingCanvas *>(QStringLiteral("canvas"));
        KeyedUnarchiver unarchiver(archiver.archive());
        // The result is a void pointer and must be the address of the canvas itself. A pointer to
        // one of its base classes may have another address once it is turned into void.
        QCOMPARE(unarchiver.decodeObject(*copy, QStringLiteral("sketch")), static_cast<void *>(copy));
        QCOMPARE(copy->getVariant(), m_canvas->getVariant());
        QCOMPARE(hexColor(other->grabWindow(), QPoint(300, 100)), penColor.name());

        LogCapture log;
        KeyedUnarchiver empty(QVariantMap {{QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKDrawingView")}});
        QCOMPARE(copy->decode(empty), static_cast<void *>(copy));
        QVERIFY2(log.contains(QStringLiteral("Unarchiving: archive does not contain key drawingPaths")),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
        // The copy held two strokes from the decoding above, so this shows that a missing list
        // replaces the drawing with an empty one.
        QCOMPARE(copy->getVariant().toList().size(), 0);
    }

    void badImports_data()
    {
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("logLine");

        const QVariantList good{"{1,2}", "{3,4}"};
        // The marker "keep" means that the import is refused and the drawing must stay. In the
        // other rows each text is one stroke, its points joined by semicolons.
        QTest::newRow("text") << QVariant("[{}]") << QStringList{"keep"}
                              << "DrawingCanvas: a stroke list must be a list, not QString; the drawing stays as it is";
        QTest::newRow("map") << QVariant(stroke(good)) << QStringList{"keep"}
                             << "DrawingCanvas: a stroke list must be a list, not QVariantMap; the drawing stays as it is";
        QTest::newRow("nothing") << QVariant() << QStringList{"keep"}
                                 << "DrawingCanvas: a stroke list must be a list, not nothing; the drawing stays as it is";
        // An empty list is valid input: it clears the drawing and logs nothing.
        QTest::newRow("empty list") << QVariant(QVariantList()) << QStringList() << QString();
        QTest::newRow("no maps") << QVariant(QVariantList{1, "text", QVariantList{good}, stroke(good)})
                                 << QStringList{"{1,2};{3,4}"}
                                 << "DrawingCanvas: skipped 3 of 4 strokes that were no map with points";
        QVariantMap noPoints = stroke(good);
        noPoints.remove("points");
        // A stroke without the key and one with an empty list of points are both skipped, hence 2
        // of 3.
        QTest::newRow("no points") << QVariant(QVariantList{noPoints, stroke({}), stroke(good)})
                                   << QStringList{"{1,2};{3,4}"}
                                   << "DrawingCanvas: skipped 2 of 3 strokes that were no map with points";
        // Of seven entries five are unusable: "(7,8)", "{a,b}", the number 9, "{nan,1}" and
        // "{1,-2e9}", which is out of range. Each is read as (0, 0) as a whole, and equal
        // neighbours then merge into one point. "{1 0,2 0}" counts as good, since spaces are
        // dropped even inside a number, giving (10, 20).
        QTest::newRow("bad point texts")
            << QVariant(QVariantList{stroke({"{5,6}", "(7,8)", "{a,b}", 9, "{1 0,2 0}", "{nan,1}", "{1,-2e9}"})})
            << QStringList{"{5,6};{0,0};{10,20};{0,0}"}
            << "DrawingCanvas: 5 point texts were no \"{x,y}\" of usable numbers and read as (0, 0)";
        QTest::newRow("hash") << QVariant(QVariantList{QVariantHash{{"points", good}}}) << QStringList{"{1,2};{3,4}"}
                              << QString();
    }

    void badImports()
    {
        QFETCH(QVariant, input);
        QFETCH(QStringList, points);
        QFETCH(QString, logLine);
        // A stroke that is there beforehand shows which way the import went: it survives a refused
        // one and is replaced by an accepted one, even an empty one.
        mouseLine({QPoint(20, 100), QPoint(380, 100)});
        const QVariant before = m_canvas->getVariant();

        LogCapture log;
        QSignalSpy started(m_canvas, &DrawingCanvas::drawingStarted);
        m_canvas->loadVariant(input);
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));

        if (points == QStringList{"keep"}) {
            QCOMPARE(m_canvas->getVariant(), before);
            QCOMPARE(hexColor(grab(), QPoint(200, 100)), penColor.name());
            return;
        }
        QStringList loaded;
        for (const QVariant &strokeVariant : m_canvas->getVariant().toList())
            loaded << pointsOf(strokeVariant).join(QLatin1Char(';'));
        QCOMPARE(loaded, points);
        // Clearing the canvas by an empty list does not count as starting a drawing.
        QCOMPARE(started.count(), points.isEmpty() ? 0 : 1);
        QCOMPARE(hexColor(grab(), QPoint(200, 100)), white.name());
    }

    // What the pen and mode of a stroke may be: unknown composition modes and negative widths are
    // drawn as plain one-pixel pen strokes, a missing pen as the template pen's shape.
    void importedPens()
    {
        // The three strokes lie 50 pixels apart, so the pixel checks below do not disturb each
        // other. The first has the mode that eraser strokes are exported with, so it must leave no
        // paint in spite of its red pen.
        m_canvas->loadVariant(QVariantList{
            stroke({"{20,100}", "{380,100}"}, 20, "#D01010", 2),
            stroke({"{20,150}", "{380,150}"}, -4, "#D01010", 5),
            QVariantMap{{"points", QVariantList{"{20,200}", "{380,200}"}}},
        });
        const QVariantList strokes = m_canvas->getVariant().toList();
        QCOMPARE(strokes.size(), 3);
        QCOMPARE(strokes[0].toMap().value("compositionMode").toInt(), 2);
        QCOMPARE(strokes[1].toMap().value("compositionMode").toInt(), 0);
        QCOMPARE(strokes[1].toMap().value("pen").toMap().value("width").toInt(), 0);
        QCOMPARE(strokes[2].toMap().value("pen").toMap(), QVariantMap({{"width", 0}, {"color", "#000000"}}));
        const QImage picture = grab();
        QCOMPARE(hexColor(picture, QPoint(200, 100)), white.name());
        // A one-pixel line between two pixel rows tints both.
        QVERIFY(picture.pixelColor(200, 149) != white || picture.pixelColor(200, 150) != white);
    }

private:
    // Gives null, which the callers check, if the scene does not load or the window is not exposed
    // within 20 seconds. Mouse input and grabbed pictures depend on the window really being shown.
    std::unique_ptr<QQuickWindow> createWindow()
    {
        QQmlComponent component(&m_engine);
        component.setData(scene, QUrl(QStringLiteral("qrc:/drawingcanvas.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return nullptr;
        }
        if (!QTest::qWaitForWindowExposed(window.get(), 20000))
            return nullptr;
        return window;
    }

    QImage grab() { return m_window->grabWindow(); }

    // Presses at the first point, moves through those in between and releases at the last, so two
    // points need no move at all. The list must not be empty.
    void mouseLine(const QList<QPoint> &points)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, points.first());
        for (int i = 1; i < points.size() - 1; ++i)
            QTest::mouseMove(m_window.get(), points[i]);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, points.last());
    }

    // Declared before m_window, the engine is destroyed after it, so a window never outlives the
    // engine that made it.
    QQmlEngine m_engine;
    QTouchDevice *m_touch = nullptr;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the scene in m_window: it dangles once cleanup() has reset the window, until init()
    // looks it up again.
    DrawingCanvas *m_canvas = nullptr;
};

ORBICASTER_TEST_MAIN(TestDrawingCanvas, QGuiApplication)

#include "tst_drawingcanvas.moc"
