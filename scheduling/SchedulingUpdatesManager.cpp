#include "SchedulingUpdatesManager.h"

#include "ApplicationLogging.h"

SchedulingUpdatesManager::SchedulingUpdatesManager(QObject *parent)
    : QObject(parent)
{
}

void SchedulingUpdatesManager::updatePreference(bool email, bool preference)
{
    OCLOG_INFO("{}: {} notifications {}; kept on this machine only, there is no scheduling service yet",
               metaObject()->className(), email ? "e-mail" : "in-app", preference ? "on" : "off");
    (email ? m_byEmail : m_byInApp) = preference;
}
