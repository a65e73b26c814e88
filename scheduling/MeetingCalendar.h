#pragma once

#include "Meeting.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The meetings one registered address has accepted, in the order the service listed them.
class MeetingCalendar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QList<Meeting *> meetings READ meetings WRITE setMeetings NOTIFY meetingsChanged)

public:
    explicit MeetingCalendar(QObject *parent = nullptr);
    // From a calendar message {"email", "meetings"}.
    explicit MeetingCalendar(const QVariantMap &msg, QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QList<Meeting *> meetings() const { return m_meetings; }
    void setMeetings(const QList<Meeting *> &meetings);

    // Takes the meetings of a newer calendar message. A meeting still listed keeps its object and
    // whatever the new record leaves out (its last status above all), so that the screens showing
    // it are not torn down by each refresh.
    void updateFromMap(const QVariantMap &msg);

Q_SIGNALS:
    void emailChanged(QString value);
    void meetingsChanged(QList<Meeting *> value);

private:
    QString m_email;
    QList<Meeting *> m_meetings;
};
