#pragma once

#include "MeetingCalendarManager.h"
#include "SchedulingUpdatesManager.h"

#include <QObject>
#include <QString>

// The scheduling client. For now it only holds the updates manager and an empty meeting calendar,
// and logs the addresses it is given.
class SchedulingClientController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SchedulingUpdatesManager *updatesManager READ updatesManager CONSTANT)
    Q_PROPERTY(MeetingCalendarManager *calendarManager READ calendarManager CONSTANT)

public:
    // The process-wide controller, made without a parent on first use.
    static SchedulingClientController *instance();

    explicit SchedulingClientController(QObject *parent = nullptr);

    SchedulingUpdatesManager *updatesManager() const { return m_updatesManager; }
    MeetingCalendarManager *calendarManager() const { return m_calendarManager; }

    Q_INVOKABLE void addUser(const QString &email);

private:
    SchedulingUpdatesManager *m_updatesManager;
    MeetingCalendarManager *m_calendarManager;
};
