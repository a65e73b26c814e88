#pragma once

// The state of the local canvas as a mapped tree named "canvas": the grid switch and the canvas
// items are mapped (their changes reach the undo stack, and undo restores them); the visible part
// and the size of the canvas follow the view and are never undone.

#include "CanvasItem.h"
#include "PropertyContainer.h"
#include "PropertyContainerList.h"
#include "PropertyMapper.h"
#include "QObjectListModel.h"

#include <QRectF>
#include <QSize>

class CanvasModel : public PropertyContainer
{
    Q_OBJECT
    Q_PROPERTY(bool showGrid READ showGrid WRITE setShowGrid NOTIFY showGridChanged)
    Q_PROPERTY(PropertyMapper *showGridMapper READ showGridMapper CONSTANT)
    Q_PROPERTY(QRectF viewportRect READ viewportRect WRITE setViewportRect NOTIFY viewportRectChanged)
    Q_PROPERTY(PropertyMapper *viewportRectMapper READ viewportRectMapper CONSTANT)
    Q_PROPERTY(QSize canvasSize READ canvasSize WRITE setCanvasSize NOTIFY canvasSizeChanged)
    Q_PROPERTY(PropertyMapper *canvasSizeMapper READ canvasSizeMapper CONSTANT)
    Q_PROPERTY(QObjectListModel *groupItems READ groupItems NOTIFY groupItemsChanged)
    Q_PROPERTY(PropertyContainerList *groupItemsMapper READ groupItemsMapper CONSTANT)

public:
    explicit CanvasModel(QObject *parent = nullptr);

    bool showGrid() const;
    void setShowGrid(bool showGrid);
    PropertyMapper *showGridMapper() const;

    QRectF viewportRect() const;
    void setViewportRect(const QRectF &viewportRect);
    PropertyMapper *viewportRectMapper() const;

    QSize canvasSize() const;
    void setCanvasSize(const QSize &canvasSize);
    PropertyMapper *canvasSizeMapper() const;

    QObjectListModel *groupItems() const;
    PropertyContainerList *groupItemsMapper() const;

Q_SIGNALS:
    void showGridChanged(bool showGrid);
    void viewportRectChanged(QRectF viewportRect);
    void canvasSizeChanged(QSize canvasSize);
    void groupItemsChanged(QObjectListModel *groupItems);

private:
    bool m_showGrid = false;
    PropertyMapper *m_showGridMapper = nullptr;
    QRectF m_viewportRect;
    PropertyMapper *m_viewportRectMapper = nullptr;
    QSize m_canvasSize;
    PropertyMapper *m_canvasSizeMapper = nullptr;
    PropertyContainerList *m_groupItemsMapper = nullptr;
};
