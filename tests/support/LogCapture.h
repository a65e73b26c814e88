#pragma once

// Keeps the last lines (64) the shared logger writes while a test or a case runs, each without
// its prefix, at every level; the logger's level comes back when it goes.

#include "ApplicationLogging.h"

#include <QString>
#include <QStringList>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>

class LogCapture
{
public:
    LogCapture()
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64))
        , m_previousLevel(ApplicationLogging::logger()->level())
    {
        m_sink->set_pattern("%v");
        ApplicationLogging::logger()->sinks().push_back(m_sink);
        ApplicationLogging::logger()->set_level(spdlog::level::trace);
    }

    ~LogCapture()
    {
        auto &sinks = ApplicationLogging::logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        ApplicationLogging::logger()->set_level(m_previousLevel);
    }

    QStringList lines() const
    {
        QStringList result;
        for (const std::string &line : m_sink->last_formatted())
            result << QString::fromStdString(line).trimmed();
        return result;
    }

    bool contains(const QString &line) const { return lines().contains(line); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    spdlog::level::level_enum m_previousLevel;
};
