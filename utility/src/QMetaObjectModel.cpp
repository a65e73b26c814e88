/*
 * Presents the properties of an item class as model roles and leaves it to subclasses where the
 * items live. The constructor builds the role table; roleData and setRoleData turn a role back
 * into a property through roleProperty and pass it with the row to readProperty or writeProperty.
 * Writing also needs the editable switch, which flags reports to views.
 */
#include "QMetaObjectModel.h"

QMetaObjectModel::QMetaObjectModel(const QMetaObject *itemMetaObject, QObject *parent)
    : QModelAliasBaseAdapter(parent)
    , m_itemMetaObject(itemMetaObject)
{
    // Computed once: QML asks for role names per delegate.
    for (int i = 0; i < m_itemMetaObject->propertyCount(); ++i)
        m_roleNames.insert(FirstPropertyRole + i, QByteArray(m_itemMetaObject->property(i).name()));
}

const QMetaObject *QMetaObjectModel::itemMetaObject() const
{
    return m_itemMetaObject;
}

bool QMetaObjectModel::editable() const
{
    return m_editable;
}

void QMetaObjectModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    // Views cache item flags, so they must re-read every index.
    beginResetModel();
    m_editable = editable;
    Q_EMIT editableChanged(editable);
    endResetModel();
}

Qt::ItemFlags QMetaObjectModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QModelAliasBaseAdapter::flags(index);
    if (index.isValid() && m_editable)
        result |= Qt::ItemIsEditable;
    return result;
}

QHash<int, QByteArray> QMetaObjectModel::roleNames() const
{
    return m_roleNames;
}

QString QMetaObjectModel::headerName() const
{
    return QString::fromLatin1(m_itemMetaObject->className());
}

QMetaProperty QMetaObjectModel::roleProperty(int role) const
{
    // Built-in roles such as Qt::DisplayRole are not in the table and give an invalid property,
    // which the callers turn into an empty QVariant or false.
    const auto name = m_roleNames.constFind(role);
    if (name == m_roleNames.constEnd())
        return QMetaProperty();
    // The lookup by name starts at the most derived class, so a property redeclared in a subclass
    // resolves to that one for both of its roles.
    const int propertyIndex = m_itemMetaObject->indexOfProperty(name->constData());
    if (propertyIndex < 0)
        return QMetaProperty();
    return m_itemMetaObject->property(propertyIndex);
}

QVariant QMetaObjectModel::roleData(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QMetaProperty property = roleProperty(role);
    if (!property.isValid())
        return QVariant();
    return readProperty(index.row(), property);
}

bool QMetaObjectModel::setRoleData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checked here as well as in flags, because setData can be called without asking for the flags
    // first.
    if (!m_editable || !index.isValid())
        return false;
    const QMetaProperty property = roleProperty(role);
    if (!property.isValid())
        return false;
    if (!writeProperty(index.row(), property, value))
        return false;
    // Needed for properties without a notify signal, whose change would otherwise go unseen by
    // other views.
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

// Does nothing by default; a subclass that can follow its items' signals overrides it, as
// QObjectListModel does.
void QMetaObjectModel::watchProperty(int role, const QMetaMethod &notifySignal)
{
    Q_UNUSED(role)
    Q_UNUSED(notifySignal)
}
