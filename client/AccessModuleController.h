#pragma once

#include "AccessControlType.h"

#include <QQuickItem>
#include <QtQml>

// Holds the interaction mode of the hub canvas view. Every item inside the view reaches the
// nearest controller above it as the attached object AccessModuleController.
class AccessModuleController : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(AccessControlType::Value controlState READ controlState WRITE setControlState NOTIFY controlStateChanged)
    Q_PROPERTY(AccessControlType::Value previousControlState READ previousControlState NOTIFY
                   previousControlStateChanged)

public:
    explicit AccessModuleController(QQuickItem *parent = nullptr);

    AccessControlType::Value controlState() const { return m_controlState; }
    void setControlState(AccessControlType::Value value);
    AccessControlType::Value previousControlState() const { return m_previousControlState; }

    // The nearest controller among the object's ancestors (the object itself not counted).
    static AccessModuleController *qmlAttachedProperties(QObject *object);

Q_SIGNALS:
    void controlStateChanged();
    void previousControlStateChanged(AccessControlType::Value value);

private:
    AccessControlType::Value m_controlState = AccessControlType::View;
    AccessControlType::Value m_previousControlState = AccessControlType::View;
};

QML_DECLARE_TYPEINFO(AccessModuleController, QML_HAS_ATTACHED_PROPERTIES)
