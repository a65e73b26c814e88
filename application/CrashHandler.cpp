#include "CrashHandler.h"

#include "ApplicationLogging.h"

CrashHandler *CrashHandler::instance()
{
    static CrashHandler *handler = new CrashHandler;
    return handler;
}

void CrashHandler::init(const QString &applicationName, const QString &applicationVersion, const QString &revision,
                        const QString &hostName, const QString &dsn)
{
    Q_UNUSED(dsn)
    // Creating the logging set-up here makes it exist before anything else logs.
    ApplicationLogging::instance();
    m_started = true;
    OCLOG_DEBUG("Crash reporting for {} {} ({}) on {}", applicationName, applicationVersion, revision, hostName);
}

void CrashHandler::shutdown()
{
    m_started = false;
}
