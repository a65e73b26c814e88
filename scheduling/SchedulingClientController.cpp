#include "SchedulingClientController.h"

#include "ApplicationLogging.h"
#include "MeetingCalendarManager.h"
#include "SchedulingUpdatesManager.h"

SchedulingClientController *SchedulingClientController::instance()
{
    static SchedulingClientController *controller = new SchedulingClientController;
    return controller;
}

SchedulingClientController::SchedulingClientController(QObject *parent)
    : QObject(parent)
    , m_updatesManager(new SchedulingUpdatesManager(this))
    , m_calendarManager(new MeetingCalendarManager(this))
{
}

void SchedulingClientController::addUser(const QString &email)
{
    // An address is the user's own data: it stays out of the log.
    OCLOG_INFO("{}: a signed-up address was handed over ({} characters); there is no scheduling service yet",
               metaObject()->className(), email.size());
}
