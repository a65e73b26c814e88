/*
 * Builds one spdlog logger over a console, a rotating file and a breadcrumb sink, and feeds it the
 * program's log lines and Qt's messages. Set-up runs in the constructor, at the first instance()
 * call; without a shared logger, logger() falls back to spdlog's default one. A failed assertion
 * is logged first, then written to a report file and passed to ApplicationReporter. A category's
 * switch is read from the settings at each message until beginShutdown(), after which the last
 * value read decides.
 */
#include "ApplicationLogging.h"

#include "ApplicationReporter.h"
#include "ApplicationSettingsManager.h"
#include "BreadcrumbSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>
#include <QTextStream>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr size_t logFileSize = 5242880;
// Counts the rotated files beside the current one: up to 11 files of 5 MiB (5 * 1024 * 1024
// bytes), about 55 MiB in all.
constexpr size_t logFileCount = 10;
// The part between %^ and %$ is coloured by level; %L is the level's single letter, as in
// "[14:05:09.123] [W] text".
const char *const consolePattern = "[%H:%M:%S.%e] [%^%L%$] %v";
const char *const filePattern = "[%Y-%m-%d %H:%M:%S.%e] [%L] %v";

std::shared_ptr<spdlog::logger> sharedLogger;
// Atomic because it can be set while other threads log; null means that breadcrumb lines are
// dropped.
std::atomic<ApplicationLogging::BreadcrumbCallback> storedBreadcrumbCallback {nullptr};
std::atomic<bool> shutdownStarted {false};

// What the message handler last read of each category's switch. Never deleted: a thread may log
// while the process's static objects are destroyed.
struct CategorySwitches
{
    QMutex lock;
    QHash<QByteArray, bool> enabled;
};

CategorySwitches &categorySwitches()
{
    static CategorySwitches *const switches = new CategorySwitches;
    return *switches;
}

// The store is read under the switches' lock, so that beginShutdown can wait for a reader that
// is still at it.
bool categoryEnabled(const QByteArray &category)
{
    CategorySwitches &switches = categorySwitches();
    QMutexLocker locker(&switches.lock);
    // A category that was not read before shutdown has no entry and stays silent.
    if (shutdownStarted.load())
        return switches.enabled.value(category, false);
    // The category "network" is switched by the setting "debugnetwork". The lock is not recursive,
    // so reading a setting must not log a switched category through the message handler on this
    // thread.
    const bool enabled = settingValue(QStringLiteral("debug%1").arg(QString::fromUtf8(category))).toBool();
    switches.enabled.insert(category, enabled);
    return enabled;
}

// Sets the console's threshold from the "debug" setting. Values outside 0 to 2, negative ones
// included, give the most detail.
spdlog::level::level_enum consoleLevel(int debug)
{
    switch (debug) {
    case 0:
        return spdlog::level::warn;
    case 1:
        return spdlog::level::info;
    case 2:
        return spdlog::level::debug;
    default:
        return spdlog::level::trace;
    }
}

// Critical has no name of its own here and shares "error" with err.
const char *breadcrumbLevel(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return "debug";
    case spdlog::level::info:
        return "info";
    case spdlog::level::warn:
        return "warning";
    default:
        return "error";
    }
}

void flushAtExit()
{
    // Stops the periodic flusher before static destruction tears the registry down under it.
    ApplicationLogging::flush();
    spdlog::shutdown();
}

}

template <typename Mutex>
void BreadcrumbSink<Mutex>::sink_it_(const spdlog::details::log_msg &msg)
{
    spdlog::memory_buf_t formatted;
    this->formatter_->format(msg, formatted);
    // Loaded once into a local: with separate loads for the test and the call, a callback cleared
    // in between would be called as null.
    const ApplicationLogging::BreadcrumbCallback callback = storedBreadcrumbCallback.load();
    if (callback)
        callback(breadcrumbLevel(msg.level), nullptr, fmt::to_string(formatted));
}

// The member is defined in this source file, so the std::mutex variant has to be instantiated here
// for other files to link against it.
template class BreadcrumbSink<std::mutex>;

ApplicationLogging::ApplicationLogging()
{
    // spdlog reports set-up failures by throwing; this is the one place that has to catch.
    try {
        // This setting narrows the console only; the file and breadcrumb sinks take every level.
        // Text that is no number counts as 0, which shows warnings and above.
        const int debug = settingValue(QStringLiteral("debug")).toInt();

        auto console = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
        console->set_level(consoleLevel(debug));
        console->set_pattern(consolePattern);

        const QString logFile = ApplicationSettingsManager::instance()->logsDirectory()
                                    .filePath(QCoreApplication::applicationName() + QStringLiteral(".log"));
        // The last argument turns off rotation on opening, so a restart goes on writing to the
        // current file until it is full.
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logFile.toStdString(), logFileSize,
                                                                            logFileCount, false);
        file->set_level(spdlog::level::trace);
        file->set_pattern(filePattern);

        auto breadcrumbs = std::make_shared<sentry_sink>();
        breadcrumbs->set_level(spdlog::level::trace);
        breadcrumbs->set_pattern(filePattern);

        auto logger = std::make_shared<spdlog::logger>("multi_sink", spdlog::sinks_init_list {console, file, breadcrumbs});
        // The logger must let everything through for the sinks to decide; spdlog's default level,
        // info, would drop debug and trace lines before they reached the file.
        logger->set_level(spdlog::level::trace);
        // A crash right after an error must not take the error's lines with it.
        logger->flush_on(spdlog::level::err);
        spdlog::register_logger(logger);
        // Lines below error level are not flushed at once; this limits what a crash can lose to
        // about three seconds of them.
        spdlog::flush_every(std::chrono::seconds(3));
        // Assigned after the sinks and levels are in place, so logger() does not hand out a
        // half-configured logger. If an earlier step throws, it stays null and the fallback
        // remains in use.
        sharedLogger = logger;
        std::atexit(flushAtExit);
    } catch (const std::exception &error) {
        qWarning("Log initialization failed: %s", error.what());
    }
    if (!sharedLogger)
        qWarning("Log initialization failed:");
}

ApplicationLogging *ApplicationLogging::instance()
{
    static ApplicationLogging logging;
    return &logging;
}

spdlog::logger *ApplicationLogging::logger()
{
    // The caller gets a plain pointer and no ownership; sharedLogger keeps the object alive.
    if (spdlog::logger *logger = sharedLogger.get())
        return logger;
    return spdlog::default_logger_raw();
}

void ApplicationLogging::flush()
{
    if (sharedLogger)
        sharedLogger->flush();
}

void ApplicationLogging::beginShutdown()
{
    // categoryEnabled() holds this lock for its whole read, so taking it waits out a read in
    // progress, and the next one finds the flag set.
    QMutexLocker locker(&categorySwitches().lock);
    shutdownStarted.store(true);
}

bool ApplicationLogging::shutdownBegun()
{
    return shutdownStarted.load();
}

void ApplicationLogging::setBreadcrumbCallback(BreadcrumbCallback callback)
{
    storedBreadcrumbCallback.store(callback);
}

ApplicationLogging::BreadcrumbCallback ApplicationLogging::breadcrumbCallback()
{
    return storedBreadcrumbCallback.load();
}

QString ApplicationLogging::assertReportPath()
{
    QString host = QHostInfo::localHostName();
    host.remove(QStringLiteral(".lan"));
    host.remove(QStringLiteral(".local"));
    const QString name = QStringLiteral("%1_%2_%3.assert")
                             .arg(QCoreApplication::applicationName(),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")), host);
    return ApplicationSettingsManager::instance()->logsDirectory().filePath(name);
}

// Writes the report to a file and also sends it as diagnostics, with the file's path as the note.
// If the file cannot be opened, the report is still sent.
void ApplicationLogging::reportAssert(const QString &message)
{
    const auto line = [](const char *label, const QString &value) {
        return QStringLiteral("%1\t%2\n").arg(QString::fromLatin1(label), value);
    };
    const QString report = line("Process: ", QCoreApplication::applicationName())
                           + line("Version: ", QCoreApplication::applicationVersion())
                           + line("Git:     ", ApplicationSettingsManager::instance()->gitVersion())
                           + QStringLiteral("\n")
                           + line("Date:    ", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           + line("OS:      ", QSysInfo::prettyProductName())
                           + QStringLiteral("\n")
                           + line("Thread:  ", QStringLiteral("unknown"))
                           + line("Assert:  ", message)
                           + QStringLiteral("\n");

    const QString path = assertReportPath();
    // Set before the file is opened, so it names the intended path even if writing fails.
    m_lastAssertReportPath = path;

    // Several asserts in one second on one host share a name; appending keeps every report.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(report.toUtf8());

    ApplicationReporter::sendDiagnostics(
        {{QStringLiteral("type"), QStringLiteral("assert")},
         {QStringLiteral("note"), path},
         {QStringLiteral("method"), message}});
}

QString ApplicationLogging::lastAssertReportPath() const
{
    return m_lastAssertReportPath;
}

void ApplicationLogging::assertFailed(const char *condition, const char *function, const char *file, int line,
                                      const QString &message)
{
    // One pass: a condition such as "n%2 == 0" must not be taken for a placeholder of a later pass.
    const QString text = QStringLiteral("ASSERT: %1 in %2 on line %3:%4. %5")
                             .arg(QString::fromUtf8(condition), QString::fromUtf8(function), QString::fromUtf8(file),
                                  QString::number(line), message);
    // Logged before reporting: an error-level line is flushed by the shared logger at once. If
    // instance() has not run yet, this line goes to the default logger and the next statement does
    // the set-up.
    OCLOG_ERROR("{}", text);
    instance()->reportAssert(text);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category) {
        const QByteArray category(context.category);
        // These prefixes bypass the switches: "qt.network.ssl" passes, while "network" needs its
        // setting.
        const bool alwaysPasses = category.startsWith("default") || category.startsWith("qml")
                                  || category.startsWith("qt.");
        // The message type plays no part here: a critical message of a switched-off category is
        // dropped too.
        if (!alwaysPasses && !categoryEnabled(category))
            return;
    }

    spdlog::level::level_enum level = spdlog::level::err;
    switch (type) {
    case QtDebugMsg:
        level = spdlog::level::debug;
        break;
    case QtInfoMsg:
        level = spdlog::level::info;
        break;
    case QtWarningMsg:
        level = spdlog::level::warn;
        break;
    // Qt aborts after the handler returns from a fatal message; level err makes the shared logger
    // flush the line before that.
    case QtCriticalMsg:
    case QtFatalMsg:
        level = spdlog::level::err;
        break;
    }
    // The message is an argument and not the format string, so braces in it are printed as they
    // are.
    ApplicationLogging::logger()->log(level, "{}", message);
}
