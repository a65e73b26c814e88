#pragma once

// A model whose roles are the properties of one item class: the property with index i (inherited
// ones counted, so 0 is "objectName") is role Qt::UserRole + 1 + i, named after the property.
// Subclasses say where the items live by reading and writing properties per row.

#include "QModelAliasBaseAdapter.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

class QMetaObjectModel : public QModelAliasBaseAdapter
{
    Q_OBJECT
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)

public:
    static constexpr int FirstPropertyRole = Qt::UserRole + 1;

    explicit QMetaObjectModel(const QMetaObject *itemMetaObject, QObject *parent = nullptr);

    const QMetaObject *itemMetaObject() const;
    bool editable() const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

public Q_SLOTS:
    void setEditable(bool editable);

Q_SIGNALS:
    void editableChanged(bool editable);

protected:
    QString headerName() const override;
    QVariant roleData(const QModelIndex &index, int role) const override;
    bool setRoleData(const QModelIndex &index, const QVariant &value, int role) override;

    virtual QVariant readProperty(int row, const QMetaProperty &property) const = 0;
    virtual bool writeProperty(int row, const QMetaProperty &property, const QVariant &value) = 0;
    virtual void watchProperty(int role, const QMetaMethod &notifySignal);

    // The item property behind a role; invalid for roles that are not properties.
    QMetaProperty roleProperty(int role) const;

private:
    const QMetaObject *m_itemMetaObject;
    QHash<int, QByteArray> m_roleNames;
    bool m_editable = false;
};
