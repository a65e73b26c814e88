/*
 * Ties the crash-report parts together: the context that collects lines, the signal handlers that
 * save a report, and the uploader for what earlier runs saved. init prepares the context, gathers
 * the saved reports and installs the handlers, and only then sets started, which opens
 * addBreadcrumb. sendSavedReports has to come after init, since it uses the list and the address
 * found there. The functions share one process-wide state, of whose fields only started is atomic.
 */
#include "CrashReporter.h"

#include "ApplicationLogging.h"
#include "CrashContext.h"
#include "CrashReportUploader.h"
#include "SavedCrashReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <atomic>

namespace {

struct ReporterState
{
    std::atomic<bool> started {false};
    bool debug = false;
    QUrl serviceAddress;
    // Never deleted: a thread may still be logging when the process ends.
    CrashContext *context = nullptr;
    QStringList savedReports;
};

ReporterState &state()
{
    static ReporterState *const reporter = new ReporterState;
    return *reporter;
}

// Returns an empty address for an unusable one, such as an ftp address or one without a host, and
// the callers take that as no upload. An unset address comes back empty without a warning.
QUrl serviceAddress(const QString &address)
{
    if (address.isEmpty())
        return {};
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty())
        return url;
    OCLOG_WARN("Crash reports: the service address {} is no http or https address; reports stay on this machine",
               QUrl(address).toDisplayString(QUrl::RemoveUserInfo));
    return {};
}

// One name per start, so that a crash never overwrites the report of another run.
QString reportFileName()
{
    // UTC time to the millisecond plus the process id; the fixed-width time in front makes names
    // sort by start.
    return QStringLiteral("%1-%2%3")
        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(SavedCrashReport::fileSuffix));
}

}

bool CrashReporter::init(const Options &options)
{
    ReporterState &reporter = state();
    if (reporter.started) {
        OCLOG_WARN("Crash reports: already started");
        return true;
    }
    reporter.debug = options.debug;
    // A context from an earlier init is reused: its tags and breadcrumbs carry over, and a thread
    // still writing to it keeps a valid object.
    if (!reporter.context)
        reporter.context = new CrashContext;
    reporter.context->setRelease(options.release);

    const QDir database(options.databasePath);
    if (options.databasePath.isEmpty() || !database.exists()) {
        OCLOG_ERROR("Crash reports: there is no folder \"{}\" to save reports in; crashes are not reported",
                    options.databasePath);
        return false;
    }

    reporter.savedReports = SavedCrashReport::collect(database);
    reporter.serviceAddress = serviceAddress(options.address);
    if (!reporter.savedReports.isEmpty() && reporter.serviceAddress.isEmpty())
        OCLOG_INFO("Crash reports: {} saved report(s) stay in {}: no service address is set",
                   reporter.savedReports.size(), database.path());

    const QString reportPath = database.filePath(reportFileName());
    if (!installHandlers(QFile::encodeName(reportPath), reporter.context, options.debug))
        return false;
    // Set last: until then addBreadcrumb drops its text, and after a failed init shutdown returns
    // without touching the signal handlers.
    reporter.started = true;

    if (options.debug) {
        OCLOG_INFO("Crash reports: release {}, a crash is saved as {}", options.release, reportPath);
        if (!options.handlerPath.isEmpty())
            OCLOG_INFO("Crash reports: the handler runs in this process; {} is not started", options.handlerPath);
        if (!reporter.serviceAddress.isEmpty())
            OCLOG_INFO("Crash reports: saved reports go to {}",
                       reporter.serviceAddress.toDisplayString(QUrl::RemoveUserInfo));
    }
    return true;
}

void CrashReporter::setTag(const QString &key, const QString &value)
{
    // Tags are taken as soon as the context exists, even when init then failed; before init they
    // are dropped.
    if (CrashContext *context = state().context)
        context->setTag(key, value);
}

void CrashReporter::addBreadcrumb(const QByteArray &level, const QByteArray &category, const QByteArray &message)
{
    ReporterState &reporter = state();
    if (reporter.started)
        reporter.context->addBreadcrumb(level, category, message);
}

CrashReportUploader *CrashReporter::sendSavedReports()
{
    ReporterState &reporter = state();
    if (reporter.savedReports.isEmpty() || reporter.serviceAddress.isEmpty())
        return nullptr;
    auto *uploader = new CrashReportUploader(reporter.serviceAddress, reporter.debug, QCoreApplication::instance());
    QObject::connect(uploader, &CrashReportUploader::finished, uploader, &QObject::deleteLater);
    uploader->send(reporter.savedReports);
    // A second call finds the list empty and returns nullptr, so the same list is not posted
    // twice.
    reporter.savedReports.clear();
    return uploader;
}

void CrashReporter::shutdown()
{
    ReporterState &reporter = state();
    // The exchange lets just one caller go on to removeHandlers. The context stays allocated for a
    // thread that passed the started check in addBreadcrumb just before.
    if (!reporter.started.exchange(false))
        return;
    removeHandlers();
    if (reporter.debug)
        OCLOG_INFO("Crash reports: stopped");
}

bool CrashReporter::isStarted()
{
    return state().started;
}
