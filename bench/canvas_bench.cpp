// The sketch surface's cost per frame as the drawing grows: a canvas of 1280 x 720 holding N
// strokes (41-point scribbles, as touch segments are) is painted again and again, once as the
// canvas does it (the strokes beyond the undo level baked into its image) and once with every
// stroke painted as a path, which is what the frame would cost without baking. Also the time an
// import of N strokes takes, baking included.
//
//   orbicaster-canvas-bench [--frames N]   (default 20 frames per size; median reported)

#include "BenchSupport.h"
#include "DrawingCanvas.h"
#include "JsonHelpers.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QVariantList>

#include <cstdio>
#include <vector>

namespace {

const QSize surface(1280, 720);

class BenchCanvas : public DrawingCanvas
{
public:
    BenchCanvas() { setSize(surface); }
    void bake() { updatePolish(); }
};

QVariantList scribbles(int count)
{
    QRandomGenerator random(42);
    QVariantList strokes;
    for (int i = 0; i < count; ++i) {
        QVariantList points;
        QPointF at(random.bounded(surface.width()), random.bounded(surface.height()));
        for (int p = 0; p < 41; ++p) {
            at += QPointF(random.bounded(-8, 9), random.bounded(-8, 9));
            points.append(QStringLiteral("{%1,%2}").arg(at.x()).arg(at.y()));
        }
        strokes.append(QVariantMap{
            {QStringLiteral("pen"), QVariantMap{{QStringLiteral("width"), 5}, {QStringLiteral("color"), QStringLiteral("#d01010")}}},
            {QStringLiteral("compositionMode"), i % 10 == 9 ? 2 : 0},
            {QStringLiteral("points"), points},
        });
    }
    return strokes;
}

template <typename Paint>
double medianFrameMs(int frames, Paint &&paint)
{
    QImage frame(surface, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        frame.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames per size."),
                                          QStringLiteral("count"), QStringLiteral("20"));
    parser.addOption(framesOption);
    parser.process(app);
    const int frames = qMax(1, parser.value(framesOption).toInt());

    std::printf("%8s %12s %16s %18s\n", "strokes", "import ms", "frame ms (baked)", "frame ms (paths)");
    for (int count : {40, 200, 1000, 5000}) {
        const QVariantList strokes = scribbles(count);
        BenchCanvas canvas;
        QElapsedTimer importTimer;
        importTimer.start();
        canvas.loadVariant(strokes);
        canvas.bake();
        const double importMs = importTimer.nsecsElapsed() / 1e6;

        const double baked = medianFrameMs(frames, [&](QPainter &painter) { canvas.paint(&painter); });

        // The same strokes all painted as paths, as a canvas without an image would.
        BenchCanvas reference;
        reference.loadVariant(strokes);
        const QVariantList exported = reference.getVariant().toList();
        std::vector<DrawingStroke> paths;
        for (const QVariant &stroke : exported) {
            QList<QPointF> points;
            for (const QVariant &text : stroke.toMap().value(QStringLiteral("points")).toList())
                points.append(pointFromString(text.toString()));
            const int mode = stroke.toMap().value(QStringLiteral("compositionMode")).toInt();
            paths.push_back(DrawingStroke{DrawingCanvas::pathFromPoints(points),
                                          QPen(QColor(0xd0, 0x10, 0x10), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), mode});
        }
        const double unbaked = medianFrameMs(frames, [&](QPainter &painter) {
            for (const DrawingStroke &stroke : paths)
                stroke.paint(painter);
        });
        std::printf("%8d %12.1f %16.2f %18.2f\n", count, importMs, baked, unbaked);
    }
    return 0;
}
