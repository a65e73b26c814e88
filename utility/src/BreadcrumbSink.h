#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

// Hands every formatted log record to the crash reporter's breadcrumb callback.
template <typename Mutex>
class BreadcrumbSink : public spdlog::sinks::base_sink<Mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_() override {}
};

using sentry_sink = BreadcrumbSink<std::mutex>;
