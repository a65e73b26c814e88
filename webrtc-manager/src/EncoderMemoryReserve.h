#pragma once

#include <QSize>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Has the memory of the next video encoder touched before the encoder needs it.
//
// Setting up a VP8 encoder allocates about 12 KiB per macroblock (90 MB at 1920x1080) and zeroes
// most of it at once; on some machines every fresh page costs tens of microseconds, so the set-up
// alone took most of the time from a share request to the first frame. While a capture runs with
// no encoder alive (the share menu's live preview before a pick), a thread of its own allocates
// that much from its own heap, touches it from a few threads at once and frees it again, keeping
// one small block on top so that the allocator keeps the pages. Every encoder's set-up runs on
// that same thread, whose heap hands it those pages.
//
// The prepared memory is held while a capture runs or an encoder set up here lives; when neither
// is left, it goes back to the system.
class EncoderMemoryReserve
{
public:
    static EncoderMemoryReserve *Shared();

    // What an encoder of frames of `size` takes when it is set up, with some room; 0 for sizes
    // where preparing cannot help (its largest block would not fit in one heap of the allocator's).
    static size_t bytesFor(const QSize &size);

    // A capture starts; each call wants one release().
    void acquire();
    // A running capture's frames have `size` (its first frame, or a new size): memory for an
    // encoder of them is prepared a little later, unless an encoder lives by then.
    void prepare(const QSize &size);
    void release();

    // Runs an encoder's set-up on the reserve's thread, after any preparing under way, and
    // returns its result. Runs it on the calling thread when the reserve is switched off.
    int runSetUp(const std::function<int()> &setUp);
    // Encoders whose set-up ran here hold their memory in the reserve thread's heap.
    void encoderCreated();
    void encoderDestroyed();

    // On by default; the casting bench switches it off to compare.
    void setEnabled(bool enabled);
    bool isEnabled() const;

    // Prepared bytes no set-up has taken yet; what prepare() asked for once the thread caught up.
    size_t preparedBytes() const;
    // Waits until the thread has done what was asked before this call, preparing included
    // without waiting for its time (for tests).
    void waitUntilIdle();

private:
    EncoderMemoryReserve();
    // Never deleted (see Shared()).
    ~EncoderMemoryReserve() = default;

    void post(std::function<void()> task);
    void run();
    // On the reserve thread.
    void reserve(size_t bytes);
    void taken();
    void giveBackIfUnused();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_enabled = true;
    int m_holders = 0;
    int m_encoders = 0;
    size_t m_prepared = 0;
    // Preparing asked for and not started: how much, and from when.
    size_t m_pendingBytes = 0;
    std::chrono::steady_clock::time_point m_pendingAt;
    // Set-ups posted and not started yet: preparing stops for them.
    std::atomic_int m_waitingSetUps {0};
    // Only on the reserve thread: the small block kept allocated above the prepared memory.
    void *m_cap = nullptr;
};
