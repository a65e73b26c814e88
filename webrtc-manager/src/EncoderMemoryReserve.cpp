#include "EncoderMemoryReserve.h"

#include "CpuBoundVideoEncoderFactory.h"
#include "WebRTCLogging.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

namespace {

// Below the allocator's mapping threshold (128 KiB at the least), so the blocks come from the
// reserve thread's heap and, once freed, merge there.
constexpr size_t blockSize = 64 * 1024;

// The encoder's token buffer, one allocation of 6 KiB a macroblock, has to fit in one heap of
// the allocator's (64 MiB for a thread's heap); past that it is always freshly mapped.
constexpr size_t tokenBytesPerMacroblock = 6 * 1024;
constexpr size_t largestTokenBuffer = 60 * 1024 * 1024;

// Preparing starts this long after a capture's first frame. A cast that starts its capture only
// at the share request sets its encoder up within this time, from fresh memory as before: touching
// memory beside the capturer's start only slowed both down on a loaded machine. The share menu's
// preview runs for longer than this before a pick.
constexpr std::chrono::milliseconds settleTime(300);

// Writes one byte in every page, from `helpers` more threads besides the calling one: the
// kernel serves page faults of several threads at once faster than one after another. Stops
// early while `waiting` is above 0.
void touch(const std::vector<void *> &blocks, int helpers, const std::atomic_int &waiting)
{
    const size_t page = size_t(std::max(4096L, sysconf(_SC_PAGESIZE)));
    auto share = [&](int first, int step) {
        for (size_t i = size_t(first); i < blocks.size() && waiting == 0; i += size_t(step)) {
            auto *bytes = static_cast<volatile unsigned char *>(blocks[i]);
            for (size_t offset = 0; offset < blockSize; offset += page)
                bytes[offset] = 0;
        }
    };
    std::vector<std::thread> threads;
    for (int helper = 1; helper <= helpers; ++helper)
        threads.emplace_back(share, helper, helpers + 1);
    share(0, helpers + 1);
    for (std::thread &thread : threads)
        thread.join();
}

}

EncoderMemoryReserve *EncoderMemoryReserve::Shared()
{
    // Never deleted, like the peer-connection factory: its thread may be busy while the process
    // exits.
    static EncoderMemoryReserve *const shared = new EncoderMemoryReserve;
    return shared;
}

EncoderMemoryReserve::EncoderMemoryReserve()
{
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
    pthread_setname_np(m_thread.native_handle(), "encoder_memory");
}

size_t EncoderMemoryReserve::bytesFor(const QSize &size)
{
    if (size.isEmpty())
        return 0;
    const size_t macroblocks = size_t((size.width() + 15) / 16) * size_t((size.height() + 15) / 16);
    if (macroblocks * tokenBytesPerMacroblock > largestTokenBuffer)
        return 0;
    // Measured: 11.4 KiB a macroblock at 1920x1080 to 12.4 KiB at 640x480, for 1 to 8 threads;
    // then the buffer of the encoded frame and some room.
    const size_t pixels = size_t(size.width()) * size_t(size.height());
    return macroblocks * 11776 + pixels * 3 / 2 + 2 * 1024 * 1024;
}

void EncoderMemoryReserve::acquire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_holders;
}

void EncoderMemoryReserve::prepare(const QSize &size)
{
    const size_t bytes = bytesFor(size);
    if (bytes == 0 || CpuBoundVideoEncoderFactory::usableProcessorCount() < 2)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_enabled || m_holders == 0 || bytes <= m_prepared || bytes <= m_pendingBytes)
            return;
        if (m_pendingBytes == 0)
            m_pendingAt = std::chrono::steady_clock::now() + settleTime;
        m_pendingBytes = bytes;
    }
    m_wake.notify_one();
}

void EncoderMemoryReserve::release()
{
    bool unused = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_holders > 0)
            --m_holders;
        unused = m_holders == 0 && m_encoders == 0;
        if (m_holders == 0)
            m_pendingBytes = 0;
    }
    if (unused)
        post([this] { giveBackIfUnused(); });
}

int EncoderMemoryReserve::runSetUp(const std::function<int()> &setUp)
{
    if (!isEnabled() || std::this_thread::get_id() == m_threadId)
        return setUp();
    std::promise<int> result;
    std::future<int> done = result.get_future();
    // An encoder waits: preparing under way stops where it is, and the set-up takes what is
    // touched so far (the rest it touches itself, as it would have anyway).
    ++m_waitingSetUps;
    post([this, &setUp, &result] {
        --m_waitingSetUps;
        const int code = setUp();
        // Accounted for before the caller goes on: it may ask for the next preparing, or look at
        // what is prepared, as soon as it has the result.
        taken();
        result.set_value(code);
    });
    return done.get();
}

void EncoderMemoryReserve::encoderCreated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_encoders;
}

void EncoderMemoryReserve::encoderDestroyed()
{
    bool unused = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_encoders > 0)
            --m_encoders;
        unused = m_holders == 0 && m_encoders == 0;
    }
    if (unused)
        post([this] { giveBackIfUnused(); });
}

void EncoderMemoryReserve::setEnabled(bool enabled)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_enabled == enabled)
            return;
        m_enabled = enabled;
        m_pendingBytes = 0;
    }
    if (!enabled)
        post([this] { giveBackIfUnused(); });
}

bool EncoderMemoryReserve::isEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

size_t EncoderMemoryReserve::preparedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prepared;
}

void EncoderMemoryReserve::waitUntilIdle()
{
    if (std::this_thread::get_id() == m_threadId)
        return;
    {
        // Without the settling time: what is pending is done before the marker below.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const size_t bytes = std::exchange(m_pendingBytes, 0))
            m_tasks.push_back([this, bytes] { reserve(bytes); });
    }
    std::promise<void> reached;
    std::future<void> done = reached.get_future();
    post([&reached] { reached.set_value(); });
    done.wait();
}

void EncoderMemoryReserve::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void EncoderMemoryReserve::run()
{
    for (;;) {
        std::function<void()> task;
        size_t bytes = 0;
        {
            // Tasks (set-ups above all) come before preparing, which waits for its time.
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                    break;
                }
                if (m_pendingBytes > 0 && std::chrono::steady_clock::now() >= m_pendingAt) {
                    bytes = std::exchange(m_pendingBytes, 0);
                    break;
                }
                if (m_pendingBytes > 0)
                    m_wake.wait_until(lock, m_pendingAt);
                else
                    m_wake.wait(lock);
            }
        }
        if (task)
            task();
        else
            reserve(bytes);
    }
}

void EncoderMemoryReserve::reserve(size_t bytes)
{
    {
        // An encoder that lives already took what it needed; the next one is a guess too far.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_enabled || m_holders == 0 || m_encoders > 0 || bytes <= m_prepared)
            return;
    }
    // Blocks the heap already has free come first (touched already, or touched now), then new
    // ones from its top; the last one stays allocated as the cap, so that the freed ones below it
    // are never trimmed off the top of the heap.
    std::vector<void *> blocks;
    blocks.reserve(bytes / blockSize + 1);
    for (size_t total = 0; total < bytes && m_waitingSetUps == 0; total += blockSize) {
        void *block = std::malloc(blockSize);
        if (!block)
            break;
        blocks.push_back(block);
    }
    if (blocks.empty())
        return;
    touch(blocks, std::min(3, CpuBoundVideoEncoderFactory::usableProcessorCount() - 1), m_waitingSetUps);
    std::free(m_cap);
    m_cap = blocks.back();
    blocks.pop_back();
    for (void *block : blocks)
        std::free(block);
    qCDebug(lcWebRTC, "EncoderMemoryReserve: %zu MiB prepared for the next encoder%s", bytes >> 20,
            m_waitingSetUps > 0 ? " (in part: a set-up is waiting)" : "");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prepared = bytes;
}

void EncoderMemoryReserve::taken()
{
    // What the encoder left over joins the heap's top again, and whatever of it is beyond the
    // allocator's trim threshold goes back to the system.
    std::free(m_cap);
    m_cap = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prepared = 0;
}

void EncoderMemoryReserve::giveBackIfUnused()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if ((m_holders > 0 || m_encoders > 0) && m_enabled)
            return;
        if (m_prepared > 0)
            qCDebug(lcWebRTC, "EncoderMemoryReserve: %zu MiB prepared and not used, given back", m_prepared >> 20);
        m_prepared = 0;
    }
    std::free(m_cap);
    m_cap = nullptr;
    // Freed blocks in the middle of a heap are not trimmed on their own: an encoder's memory
    // would otherwise stay with the process after the cast.
    malloc_trim(0);
}
