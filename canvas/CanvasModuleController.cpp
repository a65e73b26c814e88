/*
 * Creates the canvas controller of a module and lets objects inside the module find it by climbing
 * their ancestors.
 */
#include "CanvasModuleController.h"

CanvasModuleController::CanvasModuleController(QQuickItem *parent)
    : QQuickItem(parent)
{
    m_canvasController = new CanvasController(this);
    Q_EMIT canvasControllerChanged(m_canvasController);
}

CanvasModuleController::~CanvasModuleController() = default;

CanvasController *CanvasModuleController::canvasController() const
{
    return m_canvasController;
}

CanvasModuleController *CanvasModuleController::qmlAttachedProperties(QObject *object)
{
    if (!object)
        return nullptr;
    // The QObject parent comes first; the visual parent is asked only when there is none.
    const auto above = [](QObject *current) -> QObject * {
        if (QObject *parent = current->parent())
            return parent;
        auto *item = qobject_cast<QQuickItem *>(current);
        return item ? item->parentItem() : nullptr;
    };
    // The climb starts above the object, so a module controller never finds itself.
    for (QObject *current = above(object); current; current = above(current)) {
        if (auto *moduleController = qobject_cast<CanvasModuleController *>(current))
            return moduleController;
    }
    return nullptr;
}
