#pragma once

// Collects what the shared logger writes, so tests can look for (or rule out) a line.

#include "ApplicationLogging.h"

#include <QString>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>

class CapturedLog : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // Sets the shared logger up (so debug lines pass) and adds a capturing sink to it.
    static std::shared_ptr<CapturedLog> attach()
    {
        ApplicationLogging::instance();
        auto sink = std::make_shared<CapturedLog>();
        ApplicationLogging::logger()->sinks().push_back(sink);
        return sink;
    }

    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return m_lines;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_lines.clear();
    }

    bool contains(const QString &text)
    {
        return !lines().filter(text).isEmpty();
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // "<level>: <text>", so a test can ask for the level as well.
        const auto level = spdlog::level::to_string_view(msg.level);
        m_lines.append(QString::fromUtf8(level.data(), int(level.size())) + QStringLiteral(": ")
                       + QString::fromUtf8(msg.payload.data(), int(msg.payload.size())));
    }
    void flush_() override {}

private:
    QStringList m_lines;
};
