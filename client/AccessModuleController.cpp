#include "AccessModuleController.h"

AccessModuleController::AccessModuleController(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void AccessModuleController::setControlState(AccessControlType::Value value)
{
    if (m_controlState == value)
        return;
    if (m_controlState != m_previousControlState) {
        m_previousControlState = m_controlState;
        Q_EMIT previousControlStateChanged(m_previousControlState);
    }
    m_controlState = value;
    Q_EMIT controlStateChanged();
}

AccessModuleController *AccessModuleController::qmlAttachedProperties(QObject *object)
{
    // Items inside the view hang from it visually; their object parent may be another item.
    // The object stays with the view that holds it: QML only keeps a reference.
    auto next = [](QObject *current) -> QObject * {
        if (auto *item = qobject_cast<QQuickItem *>(current)) {
            if (item->parentItem())
                return item->parentItem();
        }
        return current->parent();
    };
    for (QObject *ancestor = object ? next(object) : nullptr; ancestor; ancestor = next(ancestor)) {
        if (auto *controller = qobject_cast<AccessModuleController *>(ancestor))
            return controller;
    }
    return nullptr;
}
