#pragma once

#include "Meeting.h"

#include <QAbstractItemModel>
#include <QObject>

class UpcomingMeetingsModel;

// The user's upcoming meetings. For now the list is always empty.
class MeetingCalendarManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *upcomingMeetings READ upcomingMeetings CONSTANT)

public:
    explicit MeetingCalendarManager(QObject *parent = nullptr);

    QAbstractItemModel *upcomingMeetings() const;

Q_SIGNALS:
    void meetingsStatus(Meeting *meeting);

private:
    UpcomingMeetingsModel *m_upcomingMeetings;
};
