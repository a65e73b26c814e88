/*
 * Answers a view's questions as a table of one column without rows, and fixes the role names by
 * which delegates would read a row.
 */
#include "UpcomingMeetingsModel.h"

UpcomingMeetingsModel::UpcomingMeetingsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int UpcomingMeetingsModel::rowCount(const QModelIndex &) const
{
    return 0;
}

int UpcomingMeetingsModel::columnCount(const QModelIndex &parent) const
{
    // Cells of a table have no children, so below a valid index there are no columns.
    return parent.isValid() ? 0 : 1;
}

QVariant UpcomingMeetingsModel::data(const QModelIndex &, int) const
{
    return {};
}

QHash<int, QByteArray> UpcomingMeetingsModel::roleNames() const
{
    return {{KeyRole, "key"},
            {PasswordRole, "password"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {StartTimeRole, "startTime"},
            {HostIdentifierRole, "hostIdentifier"},
            {NotifyInAppRole, "notifyInApp"}};
}
