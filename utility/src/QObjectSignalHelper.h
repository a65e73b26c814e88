#pragma once

// Relays one notify signal of the items of a QObjectListModel to the model, which turns it into
// a dataChanged for the sender's row and this helper's role. One helper per notifying property.

#include <QMetaMethod>
#include <QObject>

class QObjectListModel;

class QObjectSignalHelper : public QObject
{
    Q_OBJECT

public:
    QObjectSignalHelper(int role, const QMetaMethod &notifySignal, QObjectListModel *model);

    int role() const;
    QMetaMethod notifySignal() const;

    void watch(QObject *object);
    void unwatch(QObject *object);

public Q_SLOTS:
    void propertyChanged();

private:
    QObjectListModel *m_model;
    int m_role;
    QMetaMethod m_notifySignal;
};
