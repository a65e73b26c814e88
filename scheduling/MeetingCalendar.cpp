/*
 * Turns calendar messages into Meeting objects that are kept for as long as the service lists
 * them. An update matches records to the held meetings by calendar identifier, changes the matches
 * in place, creates the rest as children of the calendar and deletes the meetings that no record
 * claimed.
 */
#include "MeetingCalendar.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"

#include <QVariantList>

namespace {

const QString emailKey = QStringLiteral("email");
const QString meetingsKey = QStringLiteral("meetings");

}

MeetingCalendar::MeetingCalendar(QObject *parent)
    : QObject(parent)
{
}

MeetingCalendar::MeetingCalendar(const QVariantMap &msg, QObject *parent)
    : QObject(parent)
    , m_email(msg.value(emailKey).toString())
{
    // This call does not read the address, which is why the initializer above takes it.
    updateFromMap(msg);
}

void MeetingCalendar::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged(m_email);
}

void MeetingCalendar::setMeetings(const QList<Meeting *> &meetings)
{
    if (m_meetings == meetings)
        return;
    m_meetings = meetings;
    Q_EMIT meetingsChanged(m_meetings);
}

void MeetingCalendar::updateFromMap(const QVariantMap &msg)
{
    if (!msg.contains(meetingsKey)) {
        OCLOG_WARN("MeetingCalendar: no meeting value in constructor message");
        return;
    }
    // Anything but a list says nothing about the meetings: they stay as they are.
    if (msg.value(meetingsKey).type() != QVariant::List) {
        OCLOG_WARN("MeetingCalendar: a meeting value that is no list is ignored");
        return;
    }
    const QVariantList records = msg.value(meetingsKey).toList();
    // Holds the meetings no record has claimed yet. With A and B held, records for B and C reuse
    // B, create C and leave A here to be deleted.
    QList<Meeting *> previous = m_meetings;
    QList<Meeting *> next;
    int skipped = 0;
    for (const QVariant &element : records) {
        const QVariantMap record = element.toMap();
        if (record.isEmpty()) {
            ++skipped;
            continue;
        }
        const QString identifier = Meeting::identifierOf(record);
        Meeting *meeting = nullptr;
        for (Meeting *candidate : qAsConst(previous)) {
            if (!identifier.isEmpty() && candidate->calendarIdentifier() == identifier) {
                meeting = candidate;
                break;
            }
        }
        if (meeting) {
            // A claimed meeting leaves the pool, so a second record with the same identifier gets
            // its own object instead of listing this one twice.
            previous.removeOne(meeting);
            meeting->updateFromMap(record);
        } else {
            meeting = new Meeting(record, this);
        }
        next.append(meeting);
    }
    if (skipped > 0)
        OCLOG_ERROR("MeetingCalendar: trying to convert empty variant map to meeting ({} skipped)", skipped);
    m_meetings = next;
    // Deletion is deferred because the calendar manager's upcoming list still points to these
    // objects until it is rebuilt after this call.
    for (Meeting *gone : qAsConst(previous))
        gone->deleteLater();
}
