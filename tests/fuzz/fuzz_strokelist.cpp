// Stroke lists of the sketch surface: a list comes from a stored or received sketch and may hold
// anything. The input is JSON, read into variants as a received sketch is, and imported into a
// canvas that already holds one stroke; the canvas then bakes and paints into a small picture.
// Beyond not crashing: what is no list leaves the drawing as it was; what the canvas exports is
// the stroke list format (four keys, a known composition mode, a width of zero or more, a colour
// "#rrggbb", readable point texts), one exported stroke per imported element that had points;
// and importing an export and exporting again settles after one round.

#include "DrawingCanvas.h"
#include "FuzzEnvironment.h"
#include "JsonHelpers.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QVariantList>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzCanvas : public DrawingCanvas
{
public:
    FuzzCanvas() { setSize(QSizeF(48, 32)); }

    void bakeAndPaint()
    {
        updatePolish();
        QImage picture(48, 32, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        paint(&painter);
    }
};

const QVariantList firstStroke{QVariantMap{
    {QStringLiteral("pen"), QVariantMap{{QStringLiteral("width"), 3}, {QStringLiteral("color"), QStringLiteral("#102030")}}},
    {QStringLiteral("compositionMode"), 0},
    {QStringLiteral("points"), QVariantList{QStringLiteral("{1,2}"), QStringLiteral("{30,20}")}},
    {QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKDrawingLine")},
}};

int strokesWithPoints(const QVariantList &elements)
{
    int count = 0;
    for (const QVariant &element : elements) {
        if (element.canConvert<QVariantMap>() && !element.toMap().value(QStringLiteral("points")).toList().isEmpty())
            ++count;
    }
    return count;
}

void checkFormat(const QVariantList &strokes)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9a-f]{6}$"));
    for (const QVariant &strokeVariant : strokes) {
        FUZZ_EXPECT(strokeVariant.userType() == QMetaType::QVariantMap);
        const QVariantMap stroke = strokeVariant.toMap();
        FUZZ_EXPECT(stroke.size() == 4);
        FUZZ_EXPECT(stroke.value(QStringLiteral("_keyedModelClassName")) == QStringLiteral("ZKDrawingLine"));
        const int mode = stroke.value(QStringLiteral("compositionMode")).toInt();
        FUZZ_EXPECT(mode == 0 || mode == 2);
        const QVariantMap pen = stroke.value(QStringLiteral("pen")).toMap();
        FUZZ_EXPECT(pen.size() == 2);
        FUZZ_EXPECT(pen.value(QStringLiteral("width")).toInt() >= 0);
        FUZZ_EXPECT(colour.match(pen.value(QStringLiteral("color")).toString()).hasMatch());
        const QVariantList points = stroke.value(QStringLiteral("points")).toList();
        FUZZ_EXPECT(!points.isEmpty());
        for (const QVariant &point : points) {
            bool readable = false;
            pointFromString(point.toString(), &readable);
            FUZZ_EXPECT(readable);
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const QVariant input = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(content).toVariant(); });

    FuzzCanvas canvas;
    canvas.loadVariant(firstStroke);
    const QVariant before = canvas.getVariant();
    canvas.loadVariant(input);
    canvas.bakeAndPaint();
    const QVariantList exported = canvas.getVariant().toList();
    if (!input.canConvert<QVariantList>()) {
        FUZZ_EXPECT(canvas.getVariant() == before);
        return 0;
    }
    FUZZ_EXPECT(exported.size() == strokesWithPoints(input.toList()));
    checkFormat(exported);

    FuzzCanvas again;
    again.loadVariant(exported);
    again.bakeAndPaint();
    const QVariant settled = again.getVariant();
    FUZZ_EXPECT(settled.toList().size() == exported.size());
    FuzzCanvas third;
    third.loadVariant(settled);
    FUZZ_EXPECT(third.getVariant() == settled);
    return 0;
}
