#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QByteArray>

// The table the meetings tab shows, one row per meeting, with the roles its rows read. For now it
// never has a row.
class UpcomingMeetingsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, PasswordRole, TitleRole, StatusRole, StartTimeRole, HostIdentifierRole,
                NotifyInAppRole };

    explicit UpcomingMeetingsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
