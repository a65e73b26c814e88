/*
 * Turns the status changes announced by the calendar manager into short messages for the user.
 * messageText makes the sentence, and meetingsStatus keeps it as the last message, counts it and
 * emits it; a status without a sentence goes no further.
 */
#include "MeetingNotifier.h"

MeetingNotifier::MeetingNotifier(QObject *parent)
    : QObject(parent)
{
}

void MeetingNotifier::setCalendarManager(MeetingCalendarManager *manager)
{
    if (m_calendarManager == manager)
        return;
    // Drops the former manager's signals, so that a replaced one no longer produces messages.
    if (m_calendarManager)
        disconnect(m_calendarManager, nullptr, this, nullptr);
    m_calendarManager = manager;
    if (m_calendarManager)
        connect(m_calendarManager, &MeetingCalendarManager::meetingsStatus, this, &MeetingNotifier::meetingsStatus);
    Q_EMIT calendarManagerChanged(m_calendarManager);
}

QString MeetingNotifier::messageText(const Meeting *meeting)
{
    if (!meeting)
        return {};
    const QString status = meeting->status();
    QString ending;
    if (status == QLatin1String("start"))
        ending = QStringLiteral(" has started.");
    else if (status == QLatin1String("will-start"))
        ending = QStringLiteral(" will start soon.");
    else if (status == QLatin1String("delayed"))
        ending = QStringLiteral(" is delayed.");
    else if (status == QLatin1String("ended"))
        ending = QStringLiteral(" has ended.");
    else
        return {};
    // The endings bring their own leading space: title "Budget" with status "will-start" gives
    // "Your meeting Budget will start soon."
    return QStringLiteral("Your meeting ") + meeting->title() + ending;
}

void MeetingNotifier::meetingsStatus(Meeting *meeting)
{
    const QString text = messageText(meeting);
    if (text.isEmpty())
        return;
    const QString title = QStringLiteral("Meeting Update");
    // Stored and counted before the signals go out, so receivers of either one find the current
    // message.
    m_lastMessage = {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
    ++m_messageCount;
    Q_EMIT lastMessageChanged();
    Q_EMIT message(title, text);
}
