#include "QObjectSignalHelper.h"

#include "QObjectListModel.h"

namespace {

QMetaMethod propertyChangedSlot()
{
    static const QMetaMethod slot = QObjectSignalHelper::staticMetaObject.method(
        QObjectSignalHelper::staticMetaObject.indexOfSlot("propertyChanged()"));
    return slot;
}

}

QObjectSignalHelper::QObjectSignalHelper(int role, const QMetaMethod &notifySignal, QObjectListModel *model)
    : QObject(model)
    , m_model(model)
    , m_role(role)
    , m_notifySignal(notifySignal)
{
}

int QObjectSignalHelper::role() const
{
    return m_role;
}

QMetaMethod QObjectSignalHelper::notifySignal() const
{
    return m_notifySignal;
}

void QObjectSignalHelper::watch(QObject *object)
{
    // Unique, so an object that is watched again (a reset that keeps it, the same object in two
    // rows) still refreshes once per change.
    QObject::connect(object, m_notifySignal, this, propertyChangedSlot(), Qt::UniqueConnection);
}

void QObjectSignalHelper::unwatch(QObject *object)
{
    QObject::disconnect(object, nullptr, this, nullptr);
}

void QObjectSignalHelper::propertyChanged()
{
    m_model->objectPropertyChanged(sender(), m_role);
}
