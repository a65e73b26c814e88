/*
 * Reduces a Qt table model to one column and passes data, setData and the horizontal header on to
 * virtuals that subclasses fill in. columnCount relies on flags to tell the root from a row, so an
 * override of flags must keep ItemNeverHasChildren for rows.
 */
#include "QModelAliasBaseAdapter.h"

QModelAliasBaseAdapter::QModelAliasBaseAdapter(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int QModelAliasBaseAdapter::columnCount(const QModelIndex &parent) const
{
    // A list: only the root has a column, and rows never have children.
    if (flags(parent).testFlag(Qt::ItemNeverHasChildren) || parent.column() > 0)
        return 0;
    return 1;
}

QVariant QModelAliasBaseAdapter::data(const QModelIndex &index, int role) const
{
    return roleData(index, role);
}

bool QModelAliasBaseAdapter::setData(const QModelIndex &index, const QVariant &value, int role)
{
    return setRoleData(index, value, role);
}

QVariant QModelAliasBaseAdapter::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return headerName();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags QModelAliasBaseAdapter::flags(const QModelIndex &index) const
{
    // The invalid index stands for the root: a drop may land on the list itself but not on a row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QString QModelAliasBaseAdapter::headerName() const
{
    // Names the base class on purpose: the overriding headerData would call back here without end.
    // Qt's default for section 0 is the text "1".
    return QAbstractTableModel::headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
}
