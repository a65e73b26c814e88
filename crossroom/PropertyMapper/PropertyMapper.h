#pragma once

// The leaf of the mapping tree: watches one Q_PROPERTY of one object (its target, whose QObject
// child it becomes) and records each change of it. While `coalesce` is on, the user interface is
// in a continuous edit (a drag, a resize); switching it records too, so the undo stack sees where
// such an edit starts and ends.

#include "AbstractPropertyMapper.h"

#include <QMetaMethod>
#include <QMetaProperty>

class PropertyMapper : public AbstractPropertyMapper
{
    Q_OBJECT
    Q_PROPERTY(bool coalesce READ coalesce WRITE setCoalesce NOTIFY coalesceChanged)

public:
    PropertyMapper(QObject *target, const QString &propertyName);

    QString name() const override;
    QVariant value() const override;
    void setValue(QVariant value) override;

    bool coalesce() const;
    void setCoalesce(bool coalesce);

    bool isBound() const;

Q_SIGNALS:
    void coalesceChanged(bool coalesce);

public Q_SLOTS:
    void onPropertyChanged();

private:
    bool m_coalesce = false;
    QMetaProperty m_property;
    QObject *m_target;
    QMetaMethod m_notifySlot;
    QVariant m_lastValue;
};
