#pragma once

#include "Meeting.h"
#include "MeetingCalendarManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Turns the status changes of listed meetings into the tray's messages. The tray shows what this
// says, so the texts can be read without a tray (a bare X server has none).
class MeetingNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MeetingCalendarManager *calendarManager READ calendarManager WRITE setCalendarManager NOTIFY calendarManagerChanged)
    // {"title", "text"} of the last message; empty before the first.
    Q_PROPERTY(QVariantMap lastMessage READ lastMessage NOTIFY lastMessageChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY lastMessageChanged)

public:
    explicit MeetingNotifier(QObject *parent = nullptr);

    MeetingCalendarManager *calendarManager() const { return m_calendarManager; }
    void setCalendarManager(MeetingCalendarManager *manager);
    QVariantMap lastMessage() const { return m_lastMessage; }
    int messageCount() const { return m_messageCount; }

    // The tray text for a meeting's status; empty for a status that shows nothing.
    static QString messageText(const Meeting *meeting);

Q_SIGNALS:
    void calendarManagerChanged(MeetingCalendarManager *value);
    void lastMessageChanged();
    void message(QString title, QString text);

private:
    void meetingsStatus(Meeting *meeting);

    QPointer<MeetingCalendarManager> m_calendarManager;
    QVariantMap m_lastMessage;
    int m_messageCount = 0;
};
