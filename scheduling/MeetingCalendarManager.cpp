#include "MeetingCalendarManager.h"

#include "Meeting.h"
#include "UpcomingMeetingsModel.h"

MeetingCalendarManager::MeetingCalendarManager(QObject *parent)
    : QObject(parent)
    , m_upcomingMeetings(new UpcomingMeetingsModel(this))
{
}

QAbstractItemModel *MeetingCalendarManager::upcomingMeetings() const
{
    return m_upcomingMeetings;
}
