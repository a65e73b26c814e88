#pragma once

// A list of QObjects as an item model for QML: one row per object, one role per property of the
// item class, and a notify signal of an item refreshes exactly that row and role. An owning model
// adopts the objects added to it and deletes the ones it still parents when they leave.

#include "QMetaObjectModel.h"

#include <QList>
#include <QObject>

class QObjectSignalHelper;

class QObjectListModel : public QMetaObjectModel
{
    Q_OBJECT

public:
    QObjectListModel(const QMetaObject *itemMetaObject, bool ownsObjects, QObject *parent = nullptr);

    bool ownsObjects() const;
    int count() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    Q_INVOKABLE QObjectList objects() const;
    Q_INVOKABLE QObject *object(int index) const;
    Q_INVOKABLE QObject *takeObject(int index);
    Q_INVOKABLE QObject *replaceObject(int index, QObject *object);

public Q_SLOTS:
    void addObject(QObject *object);
    void insertObject(const QModelIndex &index, QObject *object);
    void insertObject(int index, QObject *object);
    void removeObject(const QModelIndex &index);
    void removeObject(int index);
    void resetModel(const QObjectList &objects);
    void resetModel();

protected:
    QVariant readProperty(int row, const QMetaProperty &property) const override;
    bool writeProperty(int row, const QMetaProperty &property, const QVariant &value) override;
    void watchProperty(int role, const QMetaMethod &notifySignal) override;

private:
    friend class QObjectSignalHelper;

    void objectPropertyChanged(QObject *object, int role);
    void watch(QObject *object);
    void unwatch(QObject *object);
    void adopt(QObject *object);
    void release(QObject *object);
    bool isParentOf(const QObject *object) const;
    bool checkRow(int row, const char *operation) const;
    bool checkNotNull(const QObject *object, const char *operation) const;

    const bool m_ownsObjects;
    QObjectList m_objects;
    QList<QObjectSignalHelper *> m_signalHelpers;
};
