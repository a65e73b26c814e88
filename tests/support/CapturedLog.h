#pragma once

// Collects what the shared logger writes, so tests can look for (or rule out) a line.

#include "ApplicationLogging.h"

#include <QString>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>

class CapturedLog : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // What a capture keeps: every line, or only those that carry one of the marks, and of those
    // the last `most` (all when negative); each line after "<level>: ", or on its own.
    struct Keeping
    {
        QStringList marks;
        int most = -1;
        bool levelShown = true;
    };

    CapturedLog() = default;
    explicit CapturedLog(Keeping keeping)
        : m_keeping(std::move(keeping))
    {
    }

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
        const QString text = QString::fromUtf8(msg.payload.data(), int(msg.payload.size()));
        const QStringList &marks = m_keeping.marks;
        if (!marks.isEmpty() && std::none_of(marks.cbegin(), marks.cend(), [&text](const QString &mark) { return text.contains(mark); }))
            return;
        // "<level>: <text>", so a test can ask for the level as well.
        const auto level = spdlog::level::to_string_view(msg.level);
        m_lines.append(m_keeping.levelShown ? QString::fromUtf8(level.data(), int(level.size())) + QStringLiteral(": ") + text : text);
        if (m_keeping.most >= 0 && m_lines.size() > m_keeping.most)
            m_lines.removeFirst();
    }
    void flush_() override {}

private:
    const Keeping m_keeping {};
    QStringList m_lines;
};
