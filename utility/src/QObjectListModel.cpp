/*
 * Keeps a list of QObjects as model rows and reports changes of their properties to views. The
 * constructor sets up one signal helper for each property with a notify signal; watch and unwatch
 * attach and detach an object on all of them, and objectPropertyChanged turns a change into
 * dataChanged for one row and role. Methods that change the list check their input first, then
 * alter m_objects between Qt's begin and end calls. With ownership on, adopt makes the model the
 * parent of an added object, and isParentOf decides later whether the model may still delete or
 * release it.
 */
#include "QObjectListModel.h"

#include "ApplicationLogging.h"
#include "QObjectSignalHelper.h"
#include "TLCommon.h"

#include <QMetaType>

namespace {

// moc records resetModel's argument under the typedef's name; without this alias QML cannot
// resolve the parameter type and refuses the call.
void registerObjectListTypeName()
{
    qRegisterMetaType<QObjectList>("QObjectList");
}

}

// Runs when the program or library is loaded, so the name is known before any QML can call the
// slot.
Q_CONSTRUCTOR_FUNCTION(registerObjectListTypeName)

QObjectListModel::QObjectListModel(const QMetaObject *itemMetaObject, bool ownsObjects, QObject *parent)
    : QMetaObjectModel(itemMetaObject, parent)
    , m_ownsObjects(ownsObjects)
{
    // Index i must match the numbering of the role table in QMetaObjectModel, or a signal would
    // refresh the wrong role. The virtual call resolves to this class's watchProperty, as the base
    // part is already built.
    for (int i = 0; i < itemMetaObject->propertyCount(); ++i) {
        const QMetaProperty property = itemMetaObject->property(i);
        if (property.hasNotifySignal())
            watchProperty(FirstPropertyRole + i, property.notifySignal());
    }
}

bool QObjectListModel::ownsObjects() const
{
    return m_ownsObjects;
}

int QObjectListModel::count() const
{
    return m_objects.size();
}

int QObjectListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : m_objects.size();
}

QObjectList QObjectListModel::objects() const
{
    return m_objects;
}

QObject *QObjectListModel::object(int index) const
{
    if (!checkRow(index, "object"))
        return nullptr;
    return m_objects.at(index);
}

// Removes the row without deleting the object. An object the model owned comes back with no
// parent, so the caller must see to its lifetime.
QObject *QObjectListModel::takeObject(int index)
{
    if (!checkRow(index, "takeObject"))
        return nullptr;
    beginRemoveRows(QModelIndex(), index, index);
    QObject *taken = m_objects.takeAt(index);
    unwatch(taken);
    release(taken);
    endRemoveRows();
    return taken;
}

// Swaps the object in place, so the row count and the view's position stay as they are. The old
// object is returned, without a parent if the model owned it; nullptr means that nothing was
// changed.
QObject *QObjectListModel::replaceObject(int index, QObject *object)
{
    if (!checkRow(index, "replaceObject") || !checkNotNull(object, "replaceObject"))
        return nullptr;
    QObject *old = m_objects.at(index);
    unwatch(old);
    release(old);
    m_objects[index] = object;
    adopt(object);
    watch(object);
    const QModelIndex changed = this->index(index, 0);
    // Without a list of roles this means all of them, as any property may differ in the new
    // object.
    Q_EMIT dataChanged(changed, changed);
    return old;
}

void QObjectListModel::addObject(QObject *object)
{
    if (!checkNotNull(object, "addObject"))
        return;
    const int row = m_objects.size();
    beginInsertRows(QModelIndex(), row, row);
    m_objects.append(object);
    adopt(object);
    watch(object);
    endInsertRows();
}

void QObjectListModel::insertObject(const QModelIndex &index, QObject *object)
{
    // An invalid index has no row to insert before, so the object goes to the end.
    if (!index.isValid()) {
        addObject(object);
        return;
    }
    insertObject(index.row(), object);
}

void QObjectListModel::insertObject(int index, QObject *object)
{
    // The count itself is a valid place: it appends.
    if (index != m_objects.size() && !checkRow(index, "insertObject"))
        return;
    if (!checkNotNull(object, "insertObject"))
        return;
    beginInsertRows(QModelIndex(), index, index);
    m_objects.insert(index, object);
    adopt(object);
    watch(object);
    endInsertRows();
}

void QObjectListModel::removeObject(const QModelIndex &index)
{
    // An invalid index has row -1, which the overload rejects with a warning.
    removeObject(index.row());
}

void QObjectListModel::removeObject(int index)
{
    if (!checkRow(index, "removeObject"))
        return;
    beginRemoveRows(QModelIndex(), index, index);
    QObject *removed = m_objects.takeAt(index);
    // An object that was given another parent after it was added is left alive and just unwatched.
    // One due for deletion may still signal until the event loop deletes it; objectPropertyChanged
    // then finds no row for it and ignores the signal.
    if (m_ownsObjects && isParentOf(removed))
        removed->deleteLater();
    else
        unwatch(removed);
    endRemoveRows();
}

void QObjectListModel::resetModel(const QObjectList &objects)
{
    // Nulls are dropped before the reset begins, so the rest of the class can use the stored
    // pointers without checking them.
    QObjectList accepted;
    accepted.reserve(objects.size());
    for (QObject *object : objects) {
        if (checkNotNull(object, "resetModel"))
            accepted.append(object);
    }

    beginResetModel();
    // With A and B owned and a new list of B and C, A is deleted, while B is unwatched here and
    // watched again below, which keeps it from being attached twice. C is watched but gets no new
    // parent, so a later removeObject does not delete it unless the model already was its parent.
    for (QObject *object : qAsConst(m_objects)) {
        if (m_ownsObjects && isParentOf(object) && !accepted.contains(object))
            object->deleteLater();
        else
            unwatch(object);
    }
    // The new list is not adopted: its objects keep the owner they had.
    m_objects = accepted;
    for (QObject *object : qAsConst(m_objects))
        watch(object);
    endResetModel();
}

void QObjectListModel::resetModel()
{
    resetModel(QObjectList());
}

QVariant QObjectListModel::readProperty(int row, const QMetaProperty &property) const
{
    // Views may hold an index from before a removal, so the row is checked again here, without a
    // warning.
    if (row < 0 || row >= m_objects.size())
        return QVariant();
    return property.read(m_objects.at(row));
}

bool QObjectListModel::writeProperty(int row, const QMetaProperty &property, const QVariant &value)
{
    if (row < 0 || row >= m_objects.size())
        return false;
    // If the property has a notify signal, a successful write can refresh the row through the
    // helper as well as through setRoleData.
    return property.write(m_objects.at(row), value);
}

void QObjectListModel::watchProperty(int role, const QMetaMethod &notifySignal)
{
    // The helper carries the role with it, so that a change can be reported without searching for
    // the property. The model is passed as its last argument.
    m_signalHelpers.append(new QObjectSignalHelper(role, notifySignal, this));
}

void QObjectListModel::objectPropertyChanged(QObject *object, int role)
{
    // The row is searched for at the time of the signal, since insertions and removals shift rows;
    // the cost grows with the length of the list.
    const int row = m_objects.indexOf(object);
    if (row < 0)
        return;
    const QModelIndex changed = index(row, 0);
    Q_EMIT dataChanged(changed, changed, {role});
}

void QObjectListModel::watch(QObject *object)
{
    for (QObjectSignalHelper *helper : qAsConst(m_signalHelpers))
        helper->watch(object);
}

void QObjectListModel::unwatch(QObject *object)
{
    for (QObjectSignalHelper *helper : qAsConst(m_signalHelpers))
        helper->unwatch(object);
}

void QObjectListModel::adopt(QObject *object)
{
    // setParent also takes the object away from any parent it had before.
    if (m_ownsObjects)
        object->setParent(this);
}

void QObjectListModel::release(QObject *object)
{
    // Handed back without a parent, so the receiver (QML included) decides its lifetime.
    if (m_ownsObjects && isParentOf(object))
        object->setParent(nullptr);
}

bool QObjectListModel::isParentOf(const QObject *object) const
{
    // Asked anew each time instead of remembered, because other code can change an object's parent
    // while it is in the list.
    return object->parent() == this;
}

bool QObjectListModel::checkRow(int row, const char *operation) const
{
    // QML callers pass indices straight from bindings; a stale one must not crash the program.
    if (row >= 0 && row < m_objects.size())
        return true;
    // The operation name and the count tell which call went wrong, since the caller just gets
    // nullptr or no effect.
    OCLOG_WARN("{} {}: index {} out of range (count {})", TLCommon::objectDescription(this), operation, row,
               m_objects.size());
    return false;
}

// Keeps null out of m_objects, where watch, adopt and the property reads would use it unchecked.
bool QObjectListModel::checkNotNull(const QObject *object, const char *operation) const
{
    if (object)
        return true;
    OCLOG_WARN("{} {}: null object ignored", TLCommon::objectDescription(this), operation);
    return false;
}
