#pragma once

// What the shared logger writes while a test or a case runs, each line without its prefix, at
// every level; the logger's level comes back when the capture goes. Either the last lines (64), or
// every line that carries one of a few marks (what a part says when it gives something up), kept
// whole however much else is logged meanwhile: for a test that must tell why an attempt failed.

#include "ApplicationLogging.h"
#include "CapturedLog.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

class LogCapture
{
public:
    LogCapture()
        : LogCapture(CapturedLog::Keeping {QStringList(), lastLinesKept, false})
    {
    }
    explicit LogCapture(const QStringList &marks)
        : LogCapture(CapturedLog::Keeping {marks, -1, false})
    {
    }

    ~LogCapture()
    {
        auto &sinks = ApplicationLogging::logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        ApplicationLogging::logger()->set_level(m_previousLevel);
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return m_sink->lines(); }
    bool contains(const QString &line) const { return lines().contains(line); }
    void clear() { m_sink->clear(); }

private:
    static constexpr int lastLinesKept = 64;

    explicit LogCapture(CapturedLog::Keeping keeping)
        : m_sink(std::make_shared<CapturedLog>(std::move(keeping)))
        , m_previousLevel(ApplicationLogging::logger()->level())
    {
        ApplicationLogging::logger()->sinks().push_back(m_sink);
        ApplicationLogging::logger()->set_level(spdlog::level::trace);
    }

    std::shared_ptr<CapturedLog> m_sink;
    spdlog::level::level_enum m_previousLevel;
};
