/*
 * Keeps the canvas state and decides which parts of it belong to the mapped tree. The setters
 * ignore a value equal to the current one, so listeners hear only of real changes. The items live
 * in the list mapper, and groupItems hands out that mapper's own model, so both accessors show the
 * same items.
 */
#include "CanvasModel.h"

CanvasModel::CanvasModel(QObject *parent)
    : PropertyContainer(QStringLiteral("canvas"), parent)
    , m_showGridMapper(new PropertyMapper(this, QStringLiteral("showGrid")))
    , m_viewportRectMapper(new PropertyMapper(this, QStringLiteral("viewportRect")))
    , m_canvasSizeMapper(new PropertyMapper(this, QStringLiteral("canvasSize")))
    , m_groupItemsMapper(new PropertyContainerList(QStringLiteral("groupItems"), &CanvasItem::staticMetaObject, this))
{
    // The viewport and size leaves stay outside the tree: scrolling and resizing the view are no
    // changes of the canvas to undo.
    addMapper(m_showGridMapper);
    // Adding an app, removing one and restoring an undo value all reach the items through this
    // mapper.
    addMapper(m_groupItemsMapper);
}

bool CanvasModel::showGrid() const
{
    return m_showGrid;
}

void CanvasModel::setShowGrid(bool showGrid)
{
    if (m_showGrid == showGrid)
        return;
    m_showGrid = showGrid;
    Q_EMIT showGridChanged(showGrid);
}

PropertyMapper *CanvasModel::showGridMapper() const
{
    return m_showGridMapper;
}

QRectF CanvasModel::viewportRect() const
{
    return m_viewportRect;
}

void CanvasModel::setViewportRect(const QRectF &viewportRect)
{
    if (m_viewportRect == viewportRect)
        return;
    m_viewportRect = viewportRect;
    Q_EMIT viewportRectChanged(viewportRect);
}

PropertyMapper *CanvasModel::viewportRectMapper() const
{
    return m_viewportRectMapper;
}

QSize CanvasModel::canvasSize() const
{
    return m_canvasSize;
}

void CanvasModel::setCanvasSize(const QSize &canvasSize)
{
    if (m_canvasSize == canvasSize)
        return;
    // Until the first call the size is Qt's invalid default, -1 by -1. The default viewport starts
    // at 0, so placementForNewApp still multiplies to zero and begins at 32.5.
    m_canvasSize = canvasSize;
    Q_EMIT canvasSizeChanged(canvasSize);
}

PropertyMapper *CanvasModel::canvasSizeMapper() const
{
    return m_canvasSizeMapper;
}

QObjectListModel *CanvasModel::groupItems() const
{
    return m_groupItemsMapper->model();
}

PropertyContainerList *CanvasModel::groupItemsMapper() const
{
    return m_groupItemsMapper;
}
