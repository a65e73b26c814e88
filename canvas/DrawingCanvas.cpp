/*
 * Gathers mouse and touch points per contact, turns them into strokes and paints them. Points wait
 * in a map keyed by contact id, with 0 for the mouse, until commitStroke makes a path of them and
 * appendStroke adds it to the live strokes and asks for a polish. updatePolish then moves the
 * oldest live strokes beyond the undo level into the image and the baked list. A frame shows the
 * image, the live strokes and the unfinished points, in that order. Undo and redo move strokes
 * between the live and the redo list, so a baked stroke is out of their reach.
 */
#include "DrawingCanvas.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JsonHelpers.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QVariantMap>

#include <algorithm>

namespace {

// getVariant writes these names and loadVariant looks strokes up by them, so renaming a key cuts
// the canvas off from drawings stored earlier. The class name is only written; loading does not
// check it.
const QString strokeClassName = QStringLiteral("ZKDrawingLine");
const QString classNameKey = QStringLiteral("_keyedModelClassName");
const QString penKey = QStringLiteral("pen");
const QString widthKey = QStringLiteral("width");
const QString colorKey = QStringLiteral("color");
const QString compositionModeKey = QStringLiteral("compositionMode");
const QString pointsKey = QStringLiteral("points");

// Far beyond any surface, and well inside what a QPainterPath takes (it drops points beyond 1e128).
constexpr double coordinateLimit = 1e9;

// The two modes are kept as integers because they travel in the stroke list as well as to the
// painter. Clear makes the covered pixels transparent, whatever the pen's colour.
constexpr int penComposition = QPainter::CompositionMode_SourceOver;
constexpr int eraserComposition = QPainter::CompositionMode_Clear;

// Read by every canvas as it is constructed and shared by all of them, so the newest canvas's
// reading applies everywhere.
struct SharedSettings
{
    int undoLevel = 40;
    int segmentPoints = 40;
    int updateIntervalMs = 0;
    bool antialiasing = true;
    bool frameBufferTarget = false;
    double penScale = 0.5;
};

SharedSettings &sharedSettings()
{
    // Built on the first call, with the defaults above; each canvas constructed afterwards
    // overwrites the values in place.
    static SharedSettings settings;
    return settings;
}

void readSettings(bool *showUpdateRegion)
{
    *showUpdateRegion = settingValue(QStringLiteral("DrawingCanvasShowUpdateRegion"), false).toBool();
    SharedSettings &shared = sharedSettings();
    // A negative level would make the excess in updatePolish larger than the live list: with level
    // -1 and 3 strokes it would be 4, and the loop would index past the end.
    shared.undoLevel = qMax(0, settingValue(QStringLiteral("DrawingCanvasUndoLevel"), 40).toInt());
    // A segment needs two points to be a line; fewer would commit every point as a dot.
    shared.segmentPoints = qMax(2, settingValue(QStringLiteral("DrawingCanvasSegmentPoints"), 40).toInt());
    shared.updateIntervalMs = settingValue(QStringLiteral("DrawingCanvasUpdateInterval"), 0).toInt();
    shared.antialiasing = settingValue(QStringLiteral("DrawingCanvasAntialiasingEnabled"), true).toBool();
    shared.frameBufferTarget = settingValue(QStringLiteral("DrawingCanvasRenderTargetFrameBuffer"), false).toBool();
    shared.penScale = settingValue(QStringLiteral("DrawingCanvasPenScale"), 0.5).toDouble();
}

QPen roundPen(const QBrush &brush, int width)
{
    return QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen outlinePen(Qt::GlobalColor color)
{
    return QPen(QBrush(color), 3, Qt::DashDotLine, Qt::RoundCap, Qt::RoundJoin);
}

QRect contactRect(const QTouchEvent::TouchPoint &point)
{
    const QSize size = point.ellipseDiameters().toSize();
    return QRect(point.pos().toPoint(), size);
}

bool allEqual(const QList<QPointF> &points)
{
    // An empty list counts as all equal, which is why commitStroke sends empty lists away before
    // it asks.
    for (const QPointF &point : points) {
        if (point != points.first())
            return false;
    }
    return true;
}

}

DrawingCanvas::DrawingCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_penHexColor(QStringLiteral("#000000"))
{
    readSettings(&m_showUpdateRegion);
    const SharedSettings &shared = sharedSettings();
    m_antialiasing = shared.antialiasing;
    // With the default scale of 0.5 the pen starts 6 wide and the eraser 24.
    m_penWidth = scaledWidth(12);
    m_eraseWidth = scaledWidth(48);
    m_pen = roundPen(QBrush(QColor(m_penHexColor)), m_penWidth);
    // loadVariant starts each stroke's pen from this copy and overrides colour and width, so
    // loaded strokes get the round caps and joins and do not depend on the colour chosen at the
    // time.
    m_templatePen = m_pen;
    m_eraserPen = roundPen(QBrush(QColor(0, 0, 0, 0)), m_eraseWidth);

    // Asks parents that filter mouse events, such as a Flickable, not to take the grab in the
    // middle of a stroke.
    setKeepMouseGrab(true);
    setAntialiasing(m_antialiasing);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    if (shared.frameBufferTarget)
        setRenderTarget(QQuickPaintedItem::FramebufferObject);
}

DrawingCanvas::~DrawingCanvas() = default;

void DrawingCanvas::setPenHexColor(const QString &value)
{
    // The texts are compared, not the colours: going from "#000000" to "#000" counts as a change
    // and is signalled.
    if (value == m_penHexColor)
        return;
    m_penHexColor = value;
    // paint draws unfinished points with the current pen, so a change during a stroke recolours
    // the whole piece not yet committed.
    m_pen.setColor(QColor(value));
    Q_EMIT penHexColorChanged();
}

int DrawingCanvas::scaledWidth(int value) const
{
    // The fraction is cut off: at scale 0.5 a width of 5 becomes 2 and a width of 1 becomes 0,
    // which QPen draws as a one-pixel line.
    return int(value * sharedSettings().penScale);
}

void DrawingCanvas::setPenWidth(int value)
{
    // The argument is unscaled while the getter returns the scaled width, so writing back a value
    // just read shrinks it again: 12 reads as 6, and 6 written back reads as 3.
    const int scaled = scaledWidth(value);
    if (scaled == m_penWidth)
        return;
    m_penWidth = scaled;
    m_pen.setWidth(scaled);
    Q_EMIT penWidthChanged();
}

void DrawingCanvas::setEraseWidth(int value)
{
    const int scaled = scaledWidth(value);
    if (scaled == m_eraseWidth)
        return;
    m_eraseWidth = scaled;
    m_eraserPen.setWidth(scaled);
    Q_EMIT eraserWidthChanged();
}

void DrawingCanvas::setEraseMode(bool value)
{
    const bool changed = value != m_eraseMode;
    // Unfinished points belong to whichever tool is active when they are committed, so switching
    // during a stroke changes the whole pending piece.
    m_eraseMode = value;
    // The outline of the eraser (or its absence) changes what a frame shows.
    update();
    if (changed)
        Q_EMIT eraseModeChanged();
}

void DrawingCanvas::setDrawingEnabled(bool value)
{
    if (value == m_drawingEnabled)
        return;
    m_drawingEnabled = value;
    Q_EMIT drawingEnabledChanged();
}

int DrawingCanvas::compositionMode() const
{
    return m_eraseMode ? eraserComposition : penComposition;
}

void DrawingCanvas::markStarted()
{
    // The signal comes once per drawing: clearImage resets the flag, while clearStrokes leaves it
    // set.
    if (m_started)
        return;
    m_started = true;
    Q_EMIT drawingStarted();
}

void DrawingCanvas::mousePressEvent(QMouseEvent *event)
{
    // A touch that the canvas let through comes back as a mouse press made from it; it belongs
    // to the items below as well.
    if (!m_drawingEnabled && event->source() != Qt::MouseEventNotSynthesized) {
        // An ignored press does not make this item the mouse grabber, so the moves and the release
        // that follow go elsewhere too.
        event->ignore();
        return;
    }
    markStarted();
    m_pointsInProgress.insert(0, {event->localPos()});
    update();
    event->accept();
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent *event)
{
    m_pointsInProgress[0].append(event->localPos());
    update();
    event->accept();
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // The entry leaves the map before the commit, so the stroke is not painted both as unfinished
    // and as live. A click without movement gives two equal points here, which commitStroke turns
    // into a dot.
    QList<QPointF> points = m_pointsInProgress.take(0);
    points.append(event->localPos());
    commitStroke(points);
    event->accept();
}

// A finger with id 0 shares its key with the mouse. An entry in m_touchBounds marks the points as
// the finger's, and those are left to touchUngrabEvent.
void DrawingCanvas::mouseUngrabEvent()
{
    // Another item took the mouse (a flick, a popup): its release will not come here, and a stroke
    // the user never finished is not committed.
    if (!m_pointsInProgress.contains(0) || m_touchBounds.contains(0))
        return;
    m_pointsInProgress.remove(0);
    update();
}

void DrawingCanvas::touchEvent(QTouchEvent *event)
{
    // A count left over from the previous event would make touchUngrabEvent swallow a real loss of
    // the touches.
    m_releaseUngrabs = 0;
    if (!m_drawingEnabled) {
        // The base class ignores the event, which lets it go on to the items below.
        QQuickPaintedItem::touchEvent(event);
        return;
    }
    if (event->type() == QEvent::TouchCancel) {
        dropTouchesInProgress();
        return;
    }
    markStarted();
    const QList<QTouchEvent::TouchPoint> touchPoints = event->touchPoints();
    // One ungrab is expected per lifted finger: if two of three are released in this event, the
    // next two ungrabs are swallowed and a third drops the finger still down.
    m_releaseUngrabs = int(std::count_if(touchPoints.cbegin(), touchPoints.cend(), [](const auto &point) {
        return point.state() == Qt::TouchPointReleased;
    }));
    processTouchPoints(touchPoints);
}

void DrawingCanvas::touchUngrabEvent()
{
    // The window also lets go of every released finger this way, right after its release came
    // here; only an ungrab beyond those means that another item took the touches.
    if (m_releaseUngrabs > 0) {
        --m_releaseUngrabs;
        return;
    }
    dropTouchesInProgress();
}

void DrawingCanvas::dropTouchesInProgress()
{
    // When a cancel is followed by an ungrab, the second call finds nothing here and does not
    // signal drawingDone again.
    if (m_touchBounds.isEmpty())
        return;
    // Only keys with touch bounds are removed, so a mouse stroke in progress under its own key
    // survives, and drawingDone waits for it.
    for (auto it = m_touchBounds.cbegin(); it != m_touchBounds.cend(); ++it)
        m_pointsInProgress.remove(it.key());
    m_touchBounds.clear();
    update();
    if (m_pointsInProgress.isEmpty())
        Q_EMIT drawingDone();
}

void DrawingCanvas::processTouchPoints(const QList<QTouchEvent::TouchPoint> &touchPoints)
{
    Q_EMIT drawingActive(touchPoints.size());
    const SharedSettings &shared = sharedSettings();
    for (const QTouchEvent::TouchPoint &touchPoint : touchPoints) {
        const int id = touchPoint.id();
        const QPointF position = touchPoint.pos();

        // An unseen id yields a null rectangle, which marks the first event of a finger or of its
        // next stroke.
        QRect bounds = m_touchBounds.value(id);
        if (bounds.isNull())
            bounds = contactRect(touchPoint);
        // The added pixel keeps the bounds from being empty when the device reports no contact
        // size. They grow over the whole unfinished piece, since all of it is repainted.
        bounds |= QRect(position.toPoint(), QSize(1, 1));
        m_touchBounds.insert(id, bounds);

        QList<QPointF> points = m_pointsInProgress.value(id);
        if (touchPoint.state() == Qt::TouchPointReleased) {
            // A release commits what earlier events gathered. If nothing was gathered,
            // commitStroke returns without adding a stroke.
            commitStroke(points);
            m_pointsInProgress.remove(id);
            m_touchBounds.remove(id);
        } else {
            points.append(position);
            // With the default of 40, the 41st point triggers the commit: the piece holds 41
            // points and the next one starts with the 41st. Each piece is a stroke of its own, so
            // one undo takes back one piece.
            if (points.size() > shared.segmentPoints) {
                // Long strokes are committed piece by piece; the next piece starts where this one
                // ends so that they join.
                commitStroke(points);
                m_pointsInProgress.insert(id, {position});
                m_touchBounds.insert(id, contactRect(touchPoint));
            } else {
                m_pointsInProgress.insert(id, points);
            }
        }

        // No timer runs before the first paint, so the first update goes through. An update
        // skipped here loses nothing, because the points stay in the map and a later paint draws
        // them.
        if (!m_lastPaint.isValid() || m_lastPaint.elapsed() > shared.updateIntervalMs) {
            // The margin leaves room for the pen's width and the eraser's outline around the
            // points: a pen 6 wide gives 76 pixels on each side, an eraser 24 wide gives 112.
            const int margin = 2 * activeWidth() + 64;
            const QRect region = bounds.adjusted(-margin, -margin, margin, margin);
            m_updateRegions.insert(id, region);
            update(region);
        }
    }
    if (m_pointsInProgress.isEmpty())
        Q_EMIT drawingDone();
}

void DrawingCanvas::commitStroke(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return;
    if (!allEqual(points)) {
        appendStroke(pathFromPoints(points));
        return;
    }
    // A tap or a click without movement: a line through one point would paint nothing, so it
    // becomes a dot as wide as the tool that made it.
    const int width = activeWidth();
    QRectF square(0, 0, width, width);
    square.moveCenter(QPointF(points.first().toPoint()));
    QPainterPath circle;
    circle.addEllipse(square);
    appendStroke(circle);
}

void DrawingCanvas::appendStroke(const QPainterPath &path)
{
    m_liveStrokes.push_back(DrawingStroke{path, activePen(), compositionMode()});
    // Redoing an older stroke on top of newer work would paint over it.
    m_redoStrokes.clear();
    // Baking waits for updatePolish, which runs before the next frame, so several strokes
    // committed by one event are handled together. It also requests the repaint.
    polish();
    Q_EMIT drawingUpdated();
}

QPainterPath DrawingCanvas::pathFromPoints(const QList<QPointF> &points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    // The loop visits the first point again, but lineTo drops a target equal to the current
    // position, so no extra element arises.
    path.moveTo(points.first());
    for (const QPointF &point : points)
        path.lineTo(point);
    return path;
}

void DrawingCanvas::bakeInto(QImage &image, const DrawingStroke &stroke) const
{
    QPainter painter(&image);
    // Uses the same hint as paint, so that a stroke's edges do not change when it moves from the
    // live list into the image.
    painter.setRenderHint(QPainter::Antialiasing, m_antialiasing);
    stroke.paint(painter);
}

void DrawingCanvas::growImageToItem()
{
    // Only growth in at least one direction needs a new image: one of 800x600 under an item of
    // 600x900 becomes 800x900.
    const QSize itemSize = size().toSize();
    if (!m_image.isNull() && m_image.width() >= itemSize.width() && m_image.height() >= itemSize.height())
        return;
    // Grown in both directions at once and never shrunk, so a surface that shrinks and grows
    // again keeps every pixel; the baked strokes are drawn again because the old image holds
    // nothing beyond its own edges.
    const QSize imageSize = m_image.size().expandedTo(itemSize);
    // An item without a size gets no image yet. Strokes can still move to the baked list
    // meanwhile, and they are drawn when the item first has a size.
    if (imageSize.isEmpty())
        return;
    m_image = QImage(imageSize, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels.
    m_image.fill(Qt::transparent);
    // The order matters, because an eraser stroke clears only what was drawn before it.
    for (const DrawingStroke &stroke : m_bakedStrokes)
        bakeInto(m_image, stroke);
}

void DrawingCanvas::updatePolish()
{
    // Comes first so that the strokes baked below find an image large enough for the item.
    growImageToItem();
    const int undoLevel = sharedSettings().undoLevel;
    // The size is converted before the subtraction, since an unsigned difference would wrap around
    // with fewer strokes than the level. With level 40 and 43 live strokes the excess is 3, and
    // the three oldest are baked.
    const int excess = int(m_liveStrokes.size()) - undoLevel;
    if (excess > 0) {
        for (int i = 0; i < excess; ++i) {
            if (!m_image.isNull())
                bakeInto(m_image, m_liveStrokes[size_t(i)]);
            // Moving the stroke has to follow the baking, which still needs its path; the emptied
            // places are erased after the loop.
            m_bakedStrokes.push_back(std::move(m_liveStrokes[size_t(i)]));
        }
        m_liveStrokes.erase(m_liveStrokes.begin(), m_liveStrokes.begin() + excess);
    }
    update();
}

void DrawingCanvas::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.width() > m_image.width() || newGeometry.height() > m_image.height())
        polish();
}

void DrawingCanvas::paint(QPainter *painter)
{
    // Starts the clock on the first paint and restarts it on later ones; processTouchPoints
    // measures its update interval from here.
    m_lastPaint.restart();
    painter->setRenderHint(QPainter::Antialiasing, m_antialiasing);
    if (!m_image.isNull())
        painter->drawImage(QPointF(0, 0), m_image);
    for (const DrawingStroke &stroke : m_liveStrokes)
        stroke.paint(*painter);

    // The unfinished points are painted last, so that in erase mode they cut through the image and
    // the live strokes of this frame. The image itself stays unchanged.
    painter->setPen(activePen());
    painter->setBrush(Qt::NoBrush);
    painter->setCompositionMode(QPainter::CompositionMode(compositionMode()));
    for (const QList<QPointF> &points : m_pointsInProgress)
        painter->drawPath(pathFromPoints(points));

    // Under the eraser's clear mode the outlines below would wipe pixels instead of showing.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_eraseMode) {
        painter->setPen(outlinePen(Qt::red));
        const int radius = m_eraseWidth / 2;
        for (const QList<QPointF> &points : m_pointsInProgress) {
            if (!points.isEmpty())
                painter->drawEllipse(points.last(), radius, radius);
        }
    }
    if (m_showUpdateRegion) {
        painter->setPen(outlinePen(Qt::green));
        for (const QRect &region : qAsConst(m_updateRegions))
            painter->drawRect(region);
    }
}

void DrawingCanvas::clearImage()
{
    // Filling a null image does nothing, so this also works before the item has a size.
    m_image.fill(Qt::transparent);
    m_liveStrokes.clear();
    m_pointsInProgress.clear();
    m_touchBounds.clear();
    m_bakedStrokes.clear();
    m_redoStrokes.clear();
    update();
    Q_EMIT drawingUpdated();
    m_started = false;
}

void DrawingCanvas::clearStrokes()
{
    // The baked strokes stay in the image and in the list that getVariant returns; clearImage
    // removes those as well.
    m_liveStrokes.clear();
    m_pointsInProgress.clear();
    m_touchBounds.clear();
    update();
    Q_EMIT drawingUpdated();
}

void DrawingCanvas::undoStroke()
{
    if (!m_liveStrokes.empty()) {
        // The redo list works as a stack: the stroke undone last is the first to come back.
        m_redoStrokes.push_back(std::move(m_liveStrokes.back()));
        m_liveStrokes.pop_back();
        update();
    }
    Q_EMIT drawingUpdated();
}

void DrawingCanvas::redoStroke()
{
    if (!m_redoStrokes.empty()) {
        // Goes straight to the live list, because appendStroke would clear the strokes still
        // waiting to be redone.
        m_liveStrokes.push_back(std::move(m_redoStrokes.back()));
        m_redoStrokes.pop_back();
        update();
    }
    Q_EMIT drawingUpdated();
}

QVariant DrawingCanvas::getVariant() const
{
    QVariantList list;
    // Oldest first, as they were painted: on loading, an eraser stroke must again follow the
    // strokes it cuts.
    for (const std::vector<DrawingStroke> *strokes : {&m_bakedStrokes, &m_liveStrokes}) {
        for (const DrawingStroke &stroke : *strokes) {
            QVariantList points;
            points.reserve(stroke.path.elementCount());
            for (int i = 0; i < stroke.path.elementCount(); ++i) {
                const QPainterPath::Element element = stroke.path.elementAt(i);
                points.append(pointToString(QPointF(element.x, element.y)));
            }
            list.append(QVariantMap{
                {penKey, QVariantMap{{widthKey, stroke.pen.width()}, {colorKey, stroke.pen.color().name()}}},
                {pointsKey, points},
                {compositionModeKey, stroke.compositionMode},
                {classNameKey, strokeClassName},
            });
        }
    }
    return list;
}

void DrawingCanvas::loadVariant(const QVariant &strokesVariant)
{
    if (!strokesVariant.canConvert<QVariantList>()) {
        OCLOG_WARN("DrawingCanvas: a stroke list must be a list, not {}; the drawing stays as it is",
                   strokesVariant.typeName() ? strokesVariant.typeName() : "nothing");
        return;
    }
    const QVariantList elements = strokesVariant.toList();
    // The strokes are gathered here and replace the drawing only at the end, so a value that is no
    // list leaves it untouched.
    std::vector<DrawingStroke> loaded;
    loaded.reserve(size_t(elements.size()));
    int skipped = 0;
    int unreadablePoints = 0;
    for (const QVariant &element : elements) {
        if (!element.canConvert<QVariantMap>()) {
            ++skipped;
            continue;
        }
        const QVariantMap map = element.toMap();
        const QVariantList pointTexts = map.value(pointsKey).toList();
        // Nothing gives a stroke without points a place to be.
        if (pointTexts.isEmpty()) {
            ++skipped;
            continue;
        }
        QList<QPointF> points;
        points.reserve(pointTexts.size());
        for (const QVariant &pointText : pointTexts) {
            bool readable = false;
            const QPointF point = pointFromString(pointText.toString(), &readable);
            // The comparisons also fail for NaN and infinity, so such a point goes to the other
            // branch.
            if (readable && qAbs(point.x()) <= coordinateLimit && qAbs(point.y()) <= coordinateLimit) {
                points.append(point);
            } else {
                ++unreadablePoints;
                points.append(QPointF());
            }
        }

        // A missing mode reads as 0, which is the pen's SourceOver, so such a stroke is a pen
        // stroke without a warning.
        int mode = map.value(compositionModeKey).toInt();
        // Only the two tools' modes are drawn as given: a painter indexes its tables by the mode.
        if (mode != penComposition && mode != eraserComposition) {
            OCLOG_WARN("DrawingCanvas: stroke {} has composition mode {}, drawn as a pen stroke",
                       loaded.size(), mode);
            mode = penComposition;
        }
        const QVariantMap penMap = map.value(penKey).toMap();
        QPen pen = m_templatePen;
        pen.setColor(QColor(penMap.value(colorKey).toString()));
        const int width = penMap.value(widthKey).toInt();
        if (width < 0)
            OCLOG_WARN("DrawingCanvas: stroke {} has pen width {}, drawn one pixel wide", loaded.size(), width);
        // QPen draws width 0 as a cosmetic line one pixel wide. A missing width reads as 0 and is
        // drawn the same way, without the warning.
        pen.setWidth(qMax(0, width));
        loaded.push_back(DrawingStroke{pathFromPoints(points), pen, mode});
    }
    if (skipped > 0)
        OCLOG_WARN("DrawingCanvas: skipped {} of {} strokes that were no map with points", skipped, elements.size());
    if (unreadablePoints > 0)
        OCLOG_WARN("DrawingCanvas: {} point texts were no \"{{x,y}}\" of usable numbers and read as (0, 0)", unreadablePoints);

    // All strokes arrive as live ones and the polish requested below bakes the excess: of 100
    // loaded strokes at level 40, the first 60 are baked and 40 can be undone.
    m_liveStrokes = std::move(loaded);
    m_bakedStrokes.clear();
    // The image holds exactly the baked strokes, so that it can be drawn again at another size.
    m_image.fill(Qt::transparent);
    update();
    polish();
    if (!m_liveStrokes.empty()) {
        // Set here because the signal follows directly; the next press then does not announce the
        // same drawing again.
        m_started = true;
        Q_EMIT drawingStarted();
    }
}

QString DrawingCanvas::className() const
{
    return QString::fromLatin1(archiveClassName);
}

void DrawingCanvas::encode(KeyedArchiver &archiver)
{
    archiver.encodeVariant(getVariant(), QString::fromLatin1(drawingPathsKey));
}

void *DrawingCanvas::decode(KeyedUnarchiver &unarchiver)
{
    // The reader has logged a missing key already.
    const QVariant paths = unarchiver.decodeVariant(QString::fromLatin1(drawingPathsKey));
    // loadVariant refuses an invalid value and keeps the old drawing, so a missing key is turned
    // into an empty list, which clears it.
    loadVariant(paths.isValid() ? paths : QVariant(QVariantList()));
    // The pointer is the canvas itself, not a new object as in the colour, URL and uuid classes.
    // It must be cast back to DrawingCanvas first, since the address of a second base class
    // differs.
    return this;
}
