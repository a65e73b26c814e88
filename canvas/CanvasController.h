#pragma once

// Ties the local canvas together: one model and its undo stack, with the model's change records
// going into the stack and the values the stack hands back (undo, redo) going into the model.
// The canvas module's buttons and apps call its operations.

#include "CanvasModel.h"
#include "CanvasUndoStack.h"

#include <QObject>
#include <QUuid>
#include <QVariant>

class CanvasController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CanvasModel *canvasModel READ canvasModel NOTIFY canvasModelChanged)
    Q_PROPERTY(CanvasUndoStack *undoStack READ undoStack NOTIFY undoStackChanged)
    Q_PROPERTY(bool canvasIsLoaded READ canvasIsLoaded WRITE setCanvasIsLoaded NOTIFY canvasIsLoadedChanged)

public:
    explicit CanvasController(QObject *parent = nullptr);

    CanvasModel *canvasModel() const;
    CanvasUndoStack *undoStack() const;

    bool canvasIsLoaded() const;
    void setCanvasIsLoaded(bool canvasIsLoaded);

    // Where a new app goes: near the top-left corner of the visible part of the canvas, moved
    // down and right past apps already standing exactly there.
    QPointF placementForNewApp() const;

Q_SIGNALS:
    void canvasModelChanged(CanvasModel *canvasModel);
    void undoStackChanged(CanvasUndoStack *undoStack);
    void canvasIsLoadedChanged(bool canvasIsLoaded);

public Q_SLOTS:
    void onNewUndoModelValue(QVariant data);
    void addAppWithType(QString type);
    void removeItem(QUuid uuid);
    void deselectAllCanvasItemsExcept(QUuid uuid);
    void deselectAllCanvasItems();

private:
    CanvasModel *m_canvasModel = nullptr;
    CanvasUndoStack *m_undoStack = nullptr;
    bool m_canvasIsLoaded = false;
};
