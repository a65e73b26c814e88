#pragma once

#include "DrawingStroke.h"
#include "KeyedCodingObject.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRect>
#include <QVariant>

#include <vector>

// The sketch surface: one or more fingers, or the mouse, draw with a pen of a chosen colour and
// width or with an eraser. What was drawn is a list of strokes whose newest ones can be undone
// and redone. To keep the cost of a frame bounded, strokes beyond the undo level are drawn once
// into an image ("baked") and only the undoable ones are painted as paths.
//
// The drawing leaves and enters the canvas as a stroke list (getVariant / loadVariant): a list of
// maps {"pen": {"width", "color"}, "compositionMode", "points": ["{x,y}", ...],
// "_keyedModelClassName": "ZKDrawingLine"}, baked strokes first. The hub reads that form as it is.
//
// In a keyed archive the canvas is a "ZKDrawingView" whose stroke list is kept under
// "drawingPaths".
//
// GUI thread only; paint() runs while the scene graph holds the GUI thread blocked.
class DrawingCanvas : public QQuickPaintedItem, public KeyedCodingObject
{
    Q_OBJECT
    Q_INTERFACES(KeyedCodingObject)
    Q_PROPERTY(QString penHexColor READ penHexColor WRITE setPenHexColor NOTIFY penHexColorChanged)
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth NOTIFY penWidthChanged)
    Q_PROPERTY(bool eraseMode READ eraseMode WRITE setEraseMode NOTIFY eraseModeChanged)
    Q_PROPERTY(int eraseWidth READ eraseWidth WRITE setEraseWidth NOTIFY eraserWidthChanged)
    Q_PROPERTY(bool drawingEnabled READ drawingEnabled WRITE setDrawingEnabled NOTIFY drawingEnabledChanged)

public:
    explicit DrawingCanvas(QQuickItem *parent = nullptr);
    ~DrawingCanvas() override;

    QString penHexColor() const { return m_penHexColor; }
    void setPenHexColor(const QString &value);

    // Widths are written in the panel's units and read back scaled by the pen scale setting.
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int value);

    bool eraseMode() const { return m_eraseMode; }
    void setEraseMode(bool value);

    int eraseWidth() const { return m_eraseWidth; }
    void setEraseWidth(int value);

    bool drawingEnabled() const { return m_drawingEnabled; }
    void setDrawingEnabled(bool value);

    Q_INVOKABLE void clearImage();
    Q_INVOKABLE void clearStrokes();
    Q_INVOKABLE void undoStroke();
    Q_INVOKABLE void redoStroke();
    // Replaces the drawing by a stroke list of the form getVariant() gives. The list may come from
    // a stored or received sketch: what is not a stroke is skipped with a log line.
    Q_INVOKABLE void loadVariant(const QVariant &strokesVariant);
    Q_INVOKABLE QVariant getVariant() const;

    // A polyline through the points; a point equal to its predecessor adds nothing.
    static QPainterPath pathFromPoints(const QList<QPointF> &points);

    void paint(QPainter *painter) override;

    static constexpr char archiveClassName[] = "ZKDrawingView";
    static constexpr char drawingPathsKey[] = "drawingPaths";
    QString className() const override;
    void encode(KeyedArchiver &archiver) override;
    // Loads the archived strokes into this canvas and returns it; an archive without strokes
    // gives an empty drawing.
    void *decode(KeyedUnarchiver &unarchiver) override;

Q_SIGNALS:
    void drawingActive(int activeTouches);
    void drawingStarted();
    void drawingUpdated();
    void drawingDone();
    void drawingEnabledChanged();
    void penHexColorChanged();
    void eraserWidthChanged();
    void penWidthChanged();
    void eraseModeChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent *event) override;
    void touchUngrabEvent() override;
    void updatePolish() override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void markStarted();
    void processTouchPoints(const QList<QTouchEvent::TouchPoint> &touchPoints);
    void dropTouchesInProgress();
    void commitStroke(const QList<QPointF> &points);
    void appendStroke(const QPainterPath &path);
    const QPen &activePen() const { return m_eraseMode ? m_eraserPen : m_pen; }
    int activeWidth() const { return m_eraseMode ? m_eraseWidth : m_penWidth; }
    int compositionMode() const;
    int scaledWidth(int value) const;
    void bakeInto(QImage &image, const DrawingStroke &stroke) const;
    void growImageToItem();

    QImage m_image;
    QMap<int, QRect> m_touchBounds;
    QMap<int, QRect> m_updateRegions;
    QMap<int, QList<QPointF>> m_pointsInProgress;
    std::vector<DrawingStroke> m_liveStrokes;
    std::vector<DrawingStroke> m_bakedStrokes;
    std::vector<DrawingStroke> m_redoStrokes;
    int m_releaseUngrabs = 0;
    bool m_started = false;
    bool m_drawingEnabled = true;
    QPen m_pen;
    QPen m_templatePen;
    QPen m_eraserPen;
    QString m_penHexColor;
    int m_penWidth = 0;
    bool m_eraseMode = false;
    int m_eraseWidth = 0;
    bool m_showUpdateRegion = false;
    bool m_antialiasing = true;
    QElapsedTimer m_lastPaint;
};
