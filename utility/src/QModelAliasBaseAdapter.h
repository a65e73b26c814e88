#pragma once

// The table-model base of the QObject list models: one column, a horizontal header taken from a
// name, and data reads and writes routed through role-level virtuals. Column aliases and per-role
// value converters are not needed by this program, so values pass unchanged.

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

class QModelAliasBaseAdapter : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QModelAliasBaseAdapter(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    virtual QString headerName() const;
    virtual QVariant roleData(const QModelIndex &index, int role) const = 0;
    virtual bool setRoleData(const QModelIndex &index, const QVariant &value, int role) = 0;
};
