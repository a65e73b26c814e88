#include "CrashHandler.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CrashReporter.h"
#include "MessageEnvelope.h"
#include "ServiceDefaults.h"

#include <QUrl>

#include <string>

namespace {

void addCrashBreadcrumb(std::string level, const char *category, std::string line)
{
    // Debug and trace lines are many and say little next to a crash; they stay in the log file.
    if (level == "debug")
        return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A report leaves the machine: secrets in a breadcrumb are masked as the transports mask
    // them in log lines.
    const QByteArray message = MessageEnvelope::redactedText(QString::fromStdString(line)).toUtf8();
    CrashReporter::addBreadcrumb(QByteArray::fromStdString(level), QByteArray(category), message);
}

}

CrashHandler *CrashHandler::instance()
{
    static CrashHandler *handler = new CrashHandler;
    return handler;
}

QString CrashHandler::configuredAddress()
{
    const QString address =
        ServiceDefaults::text(ServiceDefaults::crashReportAddressKey, ServiceDefaults::crashReportAddress);
    if (address.isEmpty())
        return {};
    QUrl url(address);
    if (url.userName().isEmpty())
        url.setUserName(
            ServiceDefaults::text(ServiceDefaults::crashReportPublicKeyKey, ServiceDefaults::crashReportPublicKey));
    return url.toString();
}

void CrashHandler::init(const QString &applicationName, const QString &applicationVersion, const QString &revision,
                        const QString &hostName, const QString &dsn)
{
    m_applicationName = applicationName;
    m_applicationVersion = applicationVersion;
    m_revision = revision;
    m_hostName = hostName;

    // The layer logs what it finds among the saved reports: logging has to exist first.
    ApplicationLogging::instance();

    CrashReporter::Options options;
    options.release = revision;
    options.address = dsn;
    options.debug = settingValue(QStringLiteral("debug")).toInt() > 1;
    options.databasePath = ApplicationSettingsManager::instance()->cacheDirectory(QStringLiteral("Diagnostics")).path();
    CrashReporter::init(options);
    CrashReporter::setTag(QStringLiteral("hostname"), hostName);
    CrashReporter::setTag(QStringLiteral("Version"), applicationVersion);
    ApplicationLogging::setBreadcrumbCallback(&addCrashBreadcrumb);
}

CrashReportUploader *CrashHandler::sendSavedReports()
{
    return CrashReporter::sendSavedReports();
}

void CrashHandler::shutdown()
{
    CrashReporter::shutdown();
}

bool CrashHandler::isStarted() const
{
    return CrashReporter::isStarted();
}
