#pragma once

// A node of the mapping tree that holds an ordered list of containers of one class, shown to QML
// through an editable object list model. Its value is the list of its items' values.
//
// What setValue takes tells a whole state and a change apart by kind, never by length:
//   - a list is a whole state: the list becomes exactly those items (an empty list empties it,
//     a list of one leaves one);
//   - a map {"action": ..., "data": item value} is one change: "append" adds the item, "remove"
//     takes out the item with data's uuid, "update" hands data to the item with that uuid.
// The records the list emits are such maps, so either side of a record undoes or redoes just
// that change.

#include "AbstractPropertyMapper.h"

#include <QUuid>

class PropertyContainer;
class QObjectListModel;

class PropertyContainerList : public AbstractPropertyMapper
{
    Q_OBJECT
    Q_PROPERTY(QObjectListModel *model READ model CONSTANT)

public:
    // itemMetaObject: a PropertyContainer subclass with the invokable constructor
    // (QString name, QObject *parent).
    PropertyContainerList(const QString &name, const QMetaObject *itemMetaObject, QObject *parent);

    static const QString actionKey;
    static const QString dataKey;
    static const QString appendAction;
    static const QString removeAction;
    static const QString updateAction;

    QString name() const override;
    QVariant value() const override;
    void setValue(QVariant value) override;

    // The items belong to the model and go with it, or when they leave it.
    QObjectListModel *model() const;

    // Adds an item made from the map (a fresh uuid when it has none) at the end, with a record.
    Q_INVOKABLE void append(const QVariant &value);
    // Takes out the item with that uuid, with a record; nothing when no item has it.
    Q_INVOKABLE void removeItem(const QUuid &uuid);

public Q_SLOTS:
    void onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce);

private:
    PropertyContainer *createItem(const QVariantMap &value);
    PropertyContainer *itemByUuid(const QUuid &uuid) const;
    bool takeByUuid(const QUuid &uuid, QVariant *itemValue = nullptr);
    void applyChange(const QVariantMap &change);
    void applyItemUpdate(const QVariantMap &itemValue);
    void rebuild(const QVariantList &items);
    static QVariantMap change(const QString &action, const QVariant &data);

    const QMetaObject *m_itemMetaObject;
    QString m_name;
    QObjectListModel *m_model;
};
