#pragma once

// A node of the property mapping tree. Every node has a name (under which its parent files it)
// and a value; a change below a node reaches its parent as a change record, a pair of values
// shaped like the node's own, so that handing either side back to the root with setValue brings
// the tree to the state before or after the change. setValue itself never records.

#include <QObject>
#include <QString>
#include <QVariant>

class AbstractPropertyMapper : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString name() const = 0;
    virtual QVariant value() const = 0;
    virtual void setValue(QVariant value) = 0;

Q_SIGNALS:
    void propertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce);
};
