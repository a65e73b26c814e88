#pragma once

#include "LogFormatters.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// The process-wide logging set-up: one logger, "multi_sink", writing to the console, the
// rotating log file and the crash reporter's breadcrumbs; Qt's own messages are routed into it;
// failed assertions become assert report files.
class ApplicationLogging : public QObject
{
    Q_OBJECT

public:
    using BreadcrumbCallback = void (*)(std::string level, const char *category, std::string line);

    static ApplicationLogging *instance();

    // The shared logger. Before set-up (and after a failed one) lines go to spdlog's default
    // console logger, so a log call never fails.
    static spdlog::logger *logger();

    static void setBreadcrumbCallback(BreadcrumbCallback callback);
    static BreadcrumbCallback breadcrumbCallback();

    void reportAssert(const QString &message);
    QString lastAssertReportPath() const;
    static QString assertReportPath();

    // Builds the assertion text, logs it at error level and writes the assert report.
    static void assertFailed(const char *condition, const char *function, const char *file, int line,
                             const QString &message);

    // Flushes every sink; called at exit and by error-level records.
    static void flush();

    // The process has begun to end. From here on the Qt message handler lets a category's lines
    // through by what it last read of the category's setting and no longer reads the settings
    // store, which is destroyed while threads that are no Qt threads may still log. Once this
    // returns no handler call is reading the store. It cannot be undone.
    static void beginShutdown();
    static bool shutdownBegun();

private:
    ApplicationLogging();

    QString m_lastAssertReportPath;
};

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

#define OCLOG_TRACE(...) ApplicationLogging::logger()->log(spdlog::level::trace, __VA_ARGS__)
#define OCLOG_DEBUG(...) ApplicationLogging::logger()->log(spdlog::level::debug, __VA_ARGS__)
#define OCLOG_INFO(...) ApplicationLogging::logger()->log(spdlog::level::info, __VA_ARGS__)
#define OCLOG_WARN(...) ApplicationLogging::logger()->log(spdlog::level::warn, __VA_ARGS__)
#define OCLOG_ERROR(...) ApplicationLogging::logger()->log(spdlog::level::err, __VA_ARGS__)
#define OCLOG_CRITICAL(...) ApplicationLogging::logger()->log(spdlog::level::critical, __VA_ARGS__)

// The one assertion idiom: evaluates to the condition; on failure it logs and reports
// "ASSERT: <condition> in <function> on line <file>:<line>. <message>" and the caller decides
// whether to return or go on:  if (!TL_ASSERT(engine, "no engine")) return;
#define TL_ASSERT(condition, message)                                                                 \
    (static_cast<bool>(condition)                                                                     \
         ? true                                                                                       \
         : (ApplicationLogging::assertFailed(#condition, Q_FUNC_INFO, __FILE__, __LINE__, (message)), \
            false))
