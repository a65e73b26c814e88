/*
 * Keeps the calendars by address and derives from them the sorted list of upcoming meetings.
 * Requests go out through sendMessage; answers and meeting updates come in through
 * processMeetingMessage, which changes the calendars and then rebuilds the list. The rebuild also
 * decides which meetings are connected to onMeetingStatusChanged. Code that drops calendars or
 * meetings must call updateUpcomingMeetings before control returns to the event loop, or the list
 * keeps pointing to deleted objects.
 */
#include "MeetingCalendarManager.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "SchedulingMessages.h"
#include "TLCommon.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace {

const QString emailKey = QStringLiteral("email");
const QString endedStatus = QStringLiteral("ended");

bool startsEarlier(const Meeting *left, const Meeting *right)
{
    // Meetings without a start go last.
    if (left->startTime().isValid() != right->startTime().isValid())
        return left->startTime().isValid();
    return left->startTime() < right->startTime();
}

bool isPast(const Meeting *meeting)
{
    // Compares days, not times: a meeting that began at 09:00 today is not past at 17:00. One
    // without a start is never past.
    return meeting->startTime().isValid() && meeting->startTime().date() < QDate::currentDate();
}

}

MeetingCalendarManager::MeetingCalendarManager(QObject *parent)
    : SchedulingComponent(parent)
    , m_upcomingMeetings(new QGenericListModel<Meeting>(false, this))
{
}

void MeetingCalendarManager::setRegistrationManager(UserRegistrationManager *manager)
{
    if (m_registrationManager == manager)
        return;
    // Leaves at most one manager connected, so the preference of a replaced one is no longer
    // followed.
    if (m_registrationManager)
        disconnect(m_registrationManager, nullptr, this, nullptr);
    m_registrationManager = manager;
    if (m_registrationManager)
        connect(m_registrationManager, &UserRegistrationManager::byInAppChanged, this,
                &MeetingCalendarManager::followInAppPreference);
    Q_EMIT registrationManagerChanged(m_registrationManager);
}

void MeetingCalendarManager::requestCalendarLists()
{
    if (!m_registrationManager)
        return;
    for (const QString &email : m_registrationManager->registeredEmails())
        Q_EMIT sendMessage(QStringLiteral("user-calendar-list"), {{emailKey, email}});
}

void MeetingCalendarManager::processMeetingMessage(const QVariantMap &msg, const QString &request)
{
    // The four meeting messages share one handler, which takes the new state from the message's
    // fields and not from its kind. Other requests are ignored.
    if (request == SchedulingMessages::calendarList)
        handleCalendarList(msg);
    else if (request == SchedulingMessages::meetingStart || request == SchedulingMessages::meetingEnd
             || request == SchedulingMessages::meetingWillStart || request == SchedulingMessages::meetingDelayed)
        handleMeetingUpdate(msg);
}

void MeetingCalendarManager::registrationsUpdated()
{
    // Runs backwards because takeAt shifts the later entries: after index 1 of three is removed,
    // the old index 2 sits at 1 and has been checked already.
    for (int i = m_calendars.size() - 1; i >= 0; --i) {
        if (!isRegistered(m_calendars.at(i)->email()))
            m_calendars.takeAt(i)->deleteLater();
    }
    requestCalendarLists();
    // Rebuilds at once, without waiting for the answers, so that the list lets go of the dropped
    // calendars' meetings before their deferred deletion.
    updateUpcomingMeetings();
}

void MeetingCalendarManager::onMeetingStatusChanged()
{
    // The meeting is known just while its signal is being delivered; a plain direct call finds no
    // sender and emits nothing.
    if (auto *meeting = qobject_cast<Meeting *>(sender()))
        Q_EMIT meetingsStatus(meeting);
}

void MeetingCalendarManager::handleCalendarList(const QVariantMap &msg)
{
    const QString email = msg.value(emailKey).toString();
    // A late answer for an address removed meanwhile must not bring its meetings back.
    if (!isRegistered(email)) {
        OCLOG_INFO("{}: a calendar for an address that is not registered here is ignored",
                   TLCommon::objectDescription(this));
        return;
    }
    MeetingCalendar *calendar = nullptr;
    for (MeetingCalendar *candidate : qAsConst(m_calendars)) {
        if (candidate->email() == email) {
            calendar = candidate;
            break;
        }
    }
    if (calendar)
        calendar->updateFromMap(msg);
    else
        m_calendars.append(new MeetingCalendar(msg, this));
    updateUpcomingMeetings();
}

void MeetingCalendarManager::handleMeetingUpdate(const QVariantMap &msg)
{
    const QString identifier = Meeting::identifierOf(msg);
    if (identifier.isEmpty()) {
        OCLOG_WARN("{}: a meeting update without a calendar identifier is ignored", TLCommon::objectDescription(this));
        return;
    }
    const bool inApp = inAppAllowed();
    bool found = false;
    // The same meeting can be in the calendars of several addresses, each with its own object, so
    // the search goes on after a match.
    for (MeetingCalendar *calendar : qAsConst(m_calendars)) {
        for (Meeting *meeting : calendar->meetings()) {
            if (meeting->calendarIdentifier() != identifier)
                continue;
            found = true;
            // Set before the status moves, so that the first update after a reload can open the
            // meeting's popup.
            meeting->setNotifyInApp(inApp);
            // A listed meeting announces its new status during this call, while it is still
            // connected. A change to "ended" is thus announced before the rebuild below takes the
            // meeting off the list.
            meeting->updateFromMap(msg);
        }
    }
    if (!found) {
        OCLOG_INFO("{}: an update for a meeting that no calendar lists is ignored", TLCommon::objectDescription(this));
        return;
    }
    // A new start or an end moves the meeting in or out of the list.
    updateUpcomingMeetings();
}

void MeetingCalendarManager::updateUpcomingMeetings()
{
    QList<Meeting *> listed;
    QSet<QString> identifiers;
    for (MeetingCalendar *calendar : qAsConst(m_calendars)) {
        for (Meeting *meeting : calendar->meetings()) {
            // Only listed meetings announce their status, each once.
            disconnect(meeting, &Meeting::statusChanged, this, &MeetingCalendarManager::onMeetingStatusChanged);
            if (identifiers.contains(meeting->calendarIdentifier()))
                continue;
            // Recorded before the ended and past tests, so the first copy found decides: if it has
            // ended, a copy in another calendar is not listed either.
            identifiers.insert(meeting->calendarIdentifier());
            if (meeting->status() == endedStatus || isPast(meeting))
                continue;
            listed.append(meeting);
        }
    }
    // Stable, so meetings with equal starts keep the order in which the calendars gave them.
    std::stable_sort(listed.begin(), listed.end(), startsEarlier);
    // With 12 meetings left and a limit of 10 the last two are cut; 0 empties the list.
    const int limit = settingValue(QStringLiteral("schedulingMaximumUpcomingMeetings"), 10).toInt();
    if (limit >= 0 && limit < listed.size())
        listed = listed.mid(0, limit);

    const bool inApp = inAppAllowed();
    QObjectList objects;
    for (Meeting *meeting : qAsConst(listed)) {
        meeting->setNotifyInApp(inApp);
        connect(meeting, &Meeting::statusChanged, this, &MeetingCalendarManager::onMeetingStatusChanged,
                Qt::UniqueConnection);
        objects.append(meeting);
    }
    // Rows that stay keep their delegates (and an open popup) unless the list really changed.
    if (objects != m_upcomingMeetings->objects())
        m_upcomingMeetings->resetModel(objects);
}

void MeetingCalendarManager::followInAppPreference()
{
    const bool inApp = inAppAllowed();
    // The cast holds because updateUpcomingMeetings fills the model with Meeting objects alone.
    for (QObject *object : m_upcomingMeetings->objects())
        static_cast<Meeting *>(object)->setNotifyInApp(inApp);
}

bool MeetingCalendarManager::isRegistered(const QString &email) const
{
    // A manager made on its own (from QML) has no address list to check against.
    if (!m_registrationManager)
        return true;
    for (const UserRegistration *registration : m_registrationManager->registrations()) {
        if (registration->email() == email)
            return true;
    }
    return false;
}

bool MeetingCalendarManager::inAppAllowed() const
{
    // Without a registration manager there is no preference to read, and the answer is false.
    return m_registrationManager && m_registrationManager->byInApp();
}
