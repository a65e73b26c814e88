#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One meeting of a calendar, as the scheduling service describes it, with where it takes place
// (the hub's key and password) and its last known status.
class Meeting : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString calendarIdentifier READ calendarIdentifier WRITE setCalendarIdentifier NOTIFY calendarIdentifierChanged)
    Q_PROPERTY(QString hostIdentifier READ hostIdentifier WRITE setHostIdentifier NOTIFY hostIdentifierChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QDateTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QStringList attendees READ attendees WRITE setAttendees NOTIFY attendeesChanged)
    Q_PROPERTY(QVariantMap info READ info WRITE setInfo NOTIFY infoChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool notifyInApp READ notifyInApp WRITE setNotifyInApp NOTIFY notifyInAppChanged)

public:
    explicit Meeting(QObject *parent = nullptr);
    explicit Meeting(const QVariantMap &record, QObject *parent = nullptr);

    // The identity of a meeting in a record; empty when it has none.
    static QString identifierOf(const QVariantMap &record);

    QString calendarIdentifier() const { return m_calendarIdentifier; }
    void setCalendarIdentifier(const QString &value);
    QString hostIdentifier() const { return m_hostIdentifier; }
    void setHostIdentifier(const QString &value);
    QString title() const { return m_title; }
    void setTitle(const QString &value);
    QDateTime startTime() const { return m_startTime; }
    void setStartTime(const QDateTime &value);
    QString key() const { return m_key; }
    void setKey(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    QStringList attendees() const { return m_attendees; }
    void setAttendees(const QStringList &value);
    QVariantMap info() const { return m_info; }
    void setInfo(const QVariantMap &value);
    QString status() const { return m_status; }
    void setStatus(const QString &value);
    bool notifyInApp() const { return m_notifyInApp; }
    void setNotifyInApp(bool value);

    // Applies the fields a meeting record carries and keeps the others, so that a status message
    // naming only some of them loses nothing. The status comes last: whoever follows it sees the
    // other fields already changed.
    void updateFromMap(const QVariantMap &record);

Q_SIGNALS:
    void calendarIdentifierChanged(QString value);
    void hostIdentifierChanged(QString value);
    void titleChanged(QString value);
    void startTimeChanged(QDateTime value);
    void keyChanged(QString value);
    void passwordChanged(QString value);
    void attendeesChanged(QStringList value);
    void infoChanged(QVariantMap value);
    void statusChanged(QString value);
    void notifyInAppChanged(bool value);

private:
    QString m_calendarIdentifier;
    QString m_hostIdentifier;
    QString m_title;
    QDateTime m_startTime;
    QString m_key;
    QString m_password;
    QStringList m_attendees;
    QVariantMap m_info;
    QString m_status;
    bool m_notifyInApp = false;
};
