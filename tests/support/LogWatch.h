#pragma once

// The lines the shared logger writes from now on that carry one of a few marks (what a part says
// when it gives something up), each without its prefix, kept whole however much else is logged
// meanwhile. For a test that drives the program's parts in its own process and must tell why an
// attempt failed; the logger lets every level through while a watch is on, and its level comes
// back when the watch goes.

#include "ApplicationLogging.h"

#include <QString>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>

class LogWatch
{
public:
    explicit LogWatch(const QStringList &marks)
        : m_sink(std::make_shared<Sink>(marks))
        , m_previousLevel(ApplicationLogging::logger()->level())
    {
        ApplicationLogging::logger()->sinks().push_back(m_sink);
        ApplicationLogging::logger()->set_level(spdlog::level::trace);
    }

    ~LogWatch()
    {
        auto &sinks = ApplicationLogging::logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        ApplicationLogging::logger()->set_level(m_previousLevel);
    }

    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    // The marked lines since the watch began or was last cleared.
    QStringList lines() const { return m_sink->lines(); }
    void clear() { m_sink->clear(); }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        explicit Sink(const QStringList &marks)
            : m_marks(marks)
        {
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

    protected:
        void sink_it_(const spdlog::details::log_msg &msg) override
        {
            const QString line = QString::fromUtf8(msg.payload.data(), int(msg.payload.size()));
            for (const QString &mark : qAsConst(m_marks)) {
                if (line.contains(mark)) {
                    m_lines.append(line);
                    return;
                }
            }
        }
        void flush_() override {}

    private:
        const QStringList m_marks;
        QStringList m_lines;
    };

    std::shared_ptr<Sink> m_sink;
    spdlog::level::level_enum m_previousLevel;
};
