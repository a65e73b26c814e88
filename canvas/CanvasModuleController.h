#pragma once

// The item at the root of a canvas module: it owns the module's canvas controller, and every QML
// object inside it reaches that controller through the attached property
// `CanvasModuleController.canvasController`.

#include "CanvasController.h"

#include <QQuickItem>
#include <QtQml>

class CanvasModuleController : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(CanvasController *canvasController READ canvasController NOTIFY canvasControllerChanged)

public:
    explicit CanvasModuleController(QQuickItem *parent = nullptr);
    ~CanvasModuleController() override;

    CanvasController *canvasController() const;

    // The nearest module controller above the object; null when there is none. Objects that a
    // view makes (the delegates of repeaters, the items of loaders) may have no QObject parent:
    // there the way up goes on through the visual parent.
    static CanvasModuleController *qmlAttachedProperties(QObject *object);

Q_SIGNALS:
    void canvasControllerChanged(CanvasController *canvasController);

private:
    CanvasController *m_canvasController = nullptr;
};

QML_DECLARE_TYPEINFO(CanvasModuleController, QML_HAS_ATTACHED_PROPERTIES)
