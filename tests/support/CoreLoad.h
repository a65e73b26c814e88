#pragma once

// Keeps every processor this process may run on busy, as other programs on a loaded laptop do:
// one spinning thread per processor of the process's CPU set, until it goes.

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

class CoreLoad
{
public:
    explicit CoreLoad(bool on = true)
    {
        if (!on)
            return;
        for (int i = 0; i < processors(); ++i) {
            m_threads.emplace_back([this] {
                unsigned long spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    m_sink.store(++spins, std::memory_order_relaxed);
            });
        }
    }
    ~CoreLoad()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

    CoreLoad(const CoreLoad &) = delete;
    CoreLoad &operator=(const CoreLoad &) = delete;

    // The processors of the calling thread's CPU set (at least 1).
    static int processors()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0)
            return 1;
        return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<unsigned long> m_sink {0};
    std::vector<std::thread> m_threads;
};
