#pragma once

#include "Meeting.h"
#include "MeetingCalendar.h"
#include "QGenericListModel.h"
#include "SchedulingComponent.h"
#include "UserRegistrationManager.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// The calendars of the registered addresses and the upcoming meetings the initial screen lists:
// each meeting once, by start time, without past or ended ones, at most as many as the setting
// "schedulingMaximumUpcomingMeetings" allows (default 10, a negative value for all). Announces
// the status changes of listed meetings.
class MeetingCalendarManager : public SchedulingComponent
{
    Q_OBJECT
    Q_PROPERTY(UserRegistrationManager *registrationManager READ registrationManager WRITE setRegistrationManager NOTIFY registrationManagerChanged)
    Q_PROPERTY(QAbstractItemModel *upcomingMeetings READ upcomingMeetings NOTIFY upcomingMeetingsChanged)

public:
    explicit MeetingCalendarManager(QObject *parent = nullptr);

    UserRegistrationManager *registrationManager() const { return m_registrationManager; }
    void setRegistrationManager(UserRegistrationManager *manager);
    QAbstractItemModel *upcomingMeetings() const { return m_upcomingMeetings; }
    QGenericListModel<Meeting> *upcomingModel() const { return m_upcomingMeetings; }
    QList<MeetingCalendar *> calendars() const { return m_calendars; }

    // One "user-calendar-list" per registered address.
    void requestCalendarLists();
    // Every service message the updates manager does not handle itself.
    void processMeetingMessage(const QVariantMap &msg, const QString &request);

Q_SIGNALS:
    void registrationManagerChanged(UserRegistrationManager *value);
    void upcomingMeetingsChanged(QAbstractItemModel *value);
    // The status of a listed meeting changed.
    void meetingsStatus(Meeting *meeting);

public Q_SLOTS:
    // Addresses were added or removed: their calendars are asked for again, and the calendars of
    // addresses that left are dropped.
    void registrationsUpdated();
    void onMeetingStatusChanged();

private:
    void handleCalendarList(const QVariantMap &msg);
    void handleMeetingUpdate(const QVariantMap &msg);
    void updateUpcomingMeetings();
    void followInAppPreference();
    bool isRegistered(const QString &email) const;
    bool inAppAllowed() const;

    QPointer<UserRegistrationManager> m_registrationManager;
    QGenericListModel<Meeting> *m_upcomingMeetings;
    QList<MeetingCalendar *> m_calendars;
};
