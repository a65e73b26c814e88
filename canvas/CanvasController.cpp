/*
 * Joins the canvas model with its undo stack and carries out operations on the canvas items. The
 * two signal connections made in the constructor form a loop: a change reported by the model is
 * offered to the stack, and a value the stack emits is written back into the same model. Apps are
 * added and removed through the model's list mapper, while selection is set directly on the item
 * objects.
 */
#include "CanvasController.h"

#include "CanvasItem.h"
#include "QObjectListModel.h"

#include <QPointF>
#include <QRectF>
#include <QVariantMap>

namespace {

constexpr qreal newAppSide = 75;
// How far in from the visible corner a new app's centre lands, and how far each app already
// standing there pushes it on.
constexpr qreal newAppInset = 70;
constexpr qreal newAppStep = 5;

}

CanvasController::CanvasController(QObject *parent)
    : QObject(parent)
{
    m_canvasModel = new CanvasModel(this);
    Q_EMIT canvasModelChanged(m_canvasModel);
    m_undoStack = new CanvasUndoStack(this);
    Q_EMIT undoStackChanged(m_undoStack);

    connect(m_canvasModel, &AbstractPropertyMapper::propertyChanged, m_undoStack, &CanvasUndoStack::onPropertyChanged);
    connect(m_undoStack, &CanvasUndoStack::newModelValue, this, &CanvasController::onNewUndoModelValue);
}

CanvasModel *CanvasController::canvasModel() const
{
    return m_canvasModel;
}

CanvasUndoStack *CanvasController::undoStack() const
{
    return m_undoStack;
}

bool CanvasController::canvasIsLoaded() const
{
    return m_canvasIsLoaded;
}

void CanvasController::setCanvasIsLoaded(bool canvasIsLoaded)
{
    if (m_canvasIsLoaded == canvasIsLoaded)
        return;
    m_canvasIsLoaded = canvasIsLoaded;
    Q_EMIT canvasIsLoadedChanged(canvasIsLoaded);
}

void CanvasController::onNewUndoModelValue(QVariant data)
{
    // Restoring through the tree records nothing, so undo and redo never land in the history.
    m_canvasModel->setValue(data);
}

QPointF CanvasController::placementForNewApp() const
{
    // The viewport's origin is a fraction of the canvas, so it is scaled by the canvas size first.
    // With x 0.25 on a canvas 2000 wide, left is 500 and the candidate's x is 500 + 70 - 37.5 =
    // 532.5.
    const QRectF viewport = m_canvasModel->viewportRect();
    const QSize canvasSize = m_canvasModel->canvasSize();
    const qreal left = viewport.x() * canvasSize.width();
    const qreal top = viewport.y() * canvasSize.height();
    QPointF candidate(double(float(left + newAppInset - newAppSide / 2)),
                      double(float(top + newAppInset - newAppSide / 2)));

    // One pass in list order: an app passed before the candidate moved onto it is not looked at
    // again.
    const QObjectList items = m_canvasModel->groupItems()->objects();
    // With apps at 32.5 and then 37.5 on both axes, a candidate of 32.5 ends at 42.5; with the two
    // listed the other way round it stops at 37.5.
    for (QObject *object : items) {
        auto *item = qobject_cast<CanvasItem *>(object);
        if (!item)
            continue;
        const QPointF position = item->position();
        // The coordinates are compared one by one because QPointF's own == allows a tolerance, and
        // only an exact match should push the candidate on.
        if (position.x() == candidate.x() && position.y() == candidate.y())
            candidate += QPointF(newAppStep, newAppStep);
    }
    return candidate;
}

void CanvasController::addAppWithType(QString type)
{
    // The keys have to match the names under which CanvasItem maps its properties.
    const QVariantMap item{{QStringLiteral("bounds"), QRectF(0, 0, newAppSide, newAppSide)},
                           {QStringLiteral("position"), placementForNewApp()},
                           {QStringLiteral("itemType"), type}};
    m_canvasModel->groupItemsMapper()->append(item);
}

void CanvasController::removeItem(QUuid uuid)
{
    m_canvasModel->groupItemsMapper()->removeItem(uuid);
}

void CanvasController::deselectAllCanvasItemsExcept(QUuid uuid)
{
    const QObjectList items = m_canvasModel->groupItems()->objects();
    for (QObject *object : items) {
        auto *item = qobject_cast<CanvasItem *>(object);
        if (item && item->uuid() != uuid)
            item->setSelected(false);
    }
}

void CanvasController::deselectAllCanvasItems()
{
    // A null uuid spares no item that has a real one.
    deselectAllCanvasItemsExcept(QUuid());
}
