/*
 * Holds the state of one meeting and announces its changes. Records from the service go through
 * updateFromMap, which passes the fields it finds to their setters; a setter stores a new value
 * and then emits its signal, and stays silent when the value is the same. Whatever shows or
 * follows a meeting can therefore stay connected to one object across many records.
 */
#include "Meeting.h"

#include <QVariantList>

namespace {

const QString startTimeKey = QStringLiteral("startTime");
const QString calendarIdentifierKey = QStringLiteral("calendarIdentifier");
const QString hostIdentifierKey = QStringLiteral("hostIdentifier");
const QString keyKey = QStringLiteral("key");
const QString passwordKey = QStringLiteral("password");
const QString titleKey = QStringLiteral("title");
const QString attendeesKey = QStringLiteral("attendees");
const QString infoKey = QStringLiteral("info");
const QString statusKey = QStringLiteral("status");

// Names are texts; a number or a map in the list is not a name.
QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    // A value that is no list gives no names: ["A", 5] yields just "A", and the plain text "A"
    // yields an empty list.
    const QVariantList list = value.toList();
    for (const QVariant &element : list) {
        if (element.type() == QVariant::String)
            texts.append(element.toString());
    }
    return texts;
}

}

Meeting::Meeting(QObject *parent)
    : QObject(parent)
{
}

Meeting::Meeting(const QVariantMap &record, QObject *parent)
    : QObject(parent)
{
    // The setters emit here before anything can be connected, so a status in the first record is
    // not announced.
    updateFromMap(record);
}

QString Meeting::identifierOf(const QVariantMap &record)
{
    return record.value(calendarIdentifierKey).toString();
}

void Meeting::setCalendarIdentifier(const QString &value)
{
    if (m_calendarIdentifier == value)
        return;
    // Storing before emitting lets a slot that calls the getter see the new value; the other
    // setters keep this order.
    m_calendarIdentifier = value;
    Q_EMIT calendarIdentifierChanged(m_calendarIdentifier);
}

void Meeting::setHostIdentifier(const QString &value)
{
    if (m_hostIdentifier == value)
        return;
    m_hostIdentifier = value;
    Q_EMIT hostIdentifierChanged(m_hostIdentifier);
}

void Meeting::setTitle(const QString &value)
{
    if (m_title == value)
        return;
    m_title = value;
    Q_EMIT titleChanged(m_title);
}

void Meeting::setStartTime(const QDateTime &value)
{
    // Equal instants in different zones are the same start.
    if (m_startTime == value)
        return;
    m_startTime = value;
    Q_EMIT startTimeChanged(m_startTime);
}

void Meeting::setKey(const QString &value)
{
    if (m_key == value)
        return;
    m_key = value;
    Q_EMIT keyChanged(m_key);
}

void Meeting::setPassword(const QString &value)
{
    if (m_password == value)
        return;
    m_password = value;
    Q_EMIT passwordChanged(m_password);
}

void Meeting::setAttendees(const QStringList &value)
{
    if (m_attendees == value)
        return;
    m_attendees = value;
    Q_EMIT attendeesChanged(m_attendees);
}

void Meeting::setInfo(const QVariantMap &value)
{
    if (m_info == value)
        return;
    m_info = value;
    Q_EMIT infoChanged(m_info);
}

void Meeting::setStatus(const QString &value)
{
    // Repeating the current status is silent: two "delayed" records in a row announce one change.
    if (m_status == value)
        return;
    m_status = value;
    Q_EMIT statusChanged(m_status);
}

void Meeting::setNotifyInApp(bool value)
{
    if (m_notifyInApp == value)
        return;
    m_notifyInApp = value;
    Q_EMIT notifyInAppChanged(m_notifyInApp);
}

void Meeting::updateFromMap(const QVariantMap &record)
{
    // Presence decides, not content: an empty title in the record clears the title, a missing one
    // keeps it.
    if (record.contains(startTimeKey)) {
        // Kept in local time, as the calendar manager compares its date with today's local date:
        // 23:00 UTC is already the next day in a zone two hours ahead. Text that cannot be parsed
        // gives an invalid start, which replaces the former one.
        const QDateTime start =
            QDateTime::fromString(record.value(startTimeKey).toString(), Qt::ISODateWithMs).toLocalTime();
        setStartTime(start);
    }
    if (record.contains(calendarIdentifierKey))
        setCalendarIdentifier(record.value(calendarIdentifierKey).toString());
    if (record.contains(hostIdentifierKey))
        setHostIdentifier(record.value(hostIdentifierKey).toString());
    if (record.contains(keyKey))
        setKey(record.value(keyKey).toString());
    if (record.contains(passwordKey))
        setPassword(record.value(passwordKey).toString());
    if (record.contains(titleKey))
        setTitle(record.value(titleKey).toString());
    if (record.contains(attendeesKey))
        setAttendees(textsOf(record.value(attendeesKey)));
    // The map is replaced whole, not merged with the former one.
    if (record.contains(infoKey))
        setInfo(record.value(infoKey).toMap());
    if (record.contains(statusKey))
        setStatus(record.value(statusKey).toString());
}
