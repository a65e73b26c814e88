/*
 * Produces plain I420 pictures on a thread of its own and hands them to the sinks of the WebRTC
 * base class. The thread sleeps on a condition variable until the next frame is due, a key frame
 * is asked for in still mode, or stop is called; the mutex guards the flags behind those wake-ups
 * and the thread handle. A stream made from the source carries no frames until start is called.
 */
#include "SyntheticVideoSource.h"

#include "CpuBoundVideoEncoderFactory.h"
#include "SharedPeerConnectionFactory.h"
#include "TLMediaStreamPrivate.h"
#include "WebRTCLogging.h"

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>
#include <rtc_base/time_utils.h>

#include <chrono>
#include <cstring>
#include <utility>

// Sizes below 2 are raised to 2, and the rate is held to 1 to 240, which also keeps the period's
// division away from zero.
SyntheticVideoSource::SyntheticVideoSource(int width, int height, int framesPerSecond)
    : rtc::AdaptedVideoTrackSource()
    , m_width(qMax(2, width))
    , m_height(qMax(2, height))
    , m_framesPerSecond(qBound(1, framesPerSecond, 240))
{
    m_keyFrameListener = CpuBoundVideoEncoderFactory::addKeyFrameListener([this] {
        if (!m_still)
            return;
        {
            // Setting the flag under the lock keeps the request from falling between the thread's
            // test of it and its going to sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frameWanted = true;
        }
        m_wake.notify_all();
    });
}

SyntheticVideoSource::~SyntheticVideoSource()
{
    // First, and not under the lock: a listener running now takes it.
    CpuBoundVideoEncoderFactory::removeKeyFrameListener(m_keyFrameListener);
    stop();
}

void SyntheticVideoSource::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A joinable handle means started and not yet stopped, so a second start changes nothing.
    if (m_thread.joinable())
        return;
    m_stopRequested = false;
    m_frameWanted = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void SyntheticVideoSource::stop()
{
    // The handle is moved out under the lock, so of two concurrent stops only one joins. The join
    // happens after the lock is released, as run needs the mutex to see the stop flag.
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_stopRequested = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    // The last reference can go inside a frame delivery on the source's own thread.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
    m_running = false;
}

void SyntheticVideoSource::run()
{
    // Whole microseconds: 30 frames a second give 33333.
    const auto period = std::chrono::microseconds(1000000 / m_framesPerSecond);
    // Due at once, so the first frame does not wait a period.
    auto next = std::chrono::steady_clock::now();
    // Wraps from 65535 to 0, and the frame ids with it; m_framesDelivered goes on counting in 64
    // bits.
    uint16_t sequence = 0;
    for (;;) {
        bool asked = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_until(lock, next, [this] { return m_stopRequested || m_frameWanted; });
            if (m_stopRequested)
                return;
            // A frame asked for between two of the set rate leaves the rate's schedule as it was.
            asked = std::exchange(m_frameWanted, false) && std::chrono::steady_clock::now() < next;
        }
        rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(m_width, m_height);
        // Frame 300 is filled with 44, its low byte. Stride times height covers any padding at the
        // row ends too.
        std::memset(buffer->MutableDataY(), m_still ? 0x80 : sequence & 0xff, size_t(buffer->StrideY()) * size_t(m_height));
        const size_t chromaRows = size_t(buffer->ChromaHeight());
        std::memset(buffer->MutableDataU(), 0x40, size_t(buffer->StrideU()) * chromaRows);
        std::memset(buffer->MutableDataV(), 0xc0, size_t(buffer->StrideV()) * chromaRows);
        // Called without the lock, so a sink that ends up in stop from here can take it.
        OnFrame(webrtc::VideoFrame::Builder()
                    .set_video_frame_buffer(buffer)
                    .set_timestamp_us(rtc::TimeMicros())
                    .set_rotation(webrtc::kVideoRotation_0)
                    .set_id(sequence)
                    .build());
        ++sequence;
        ++m_framesDelivered;
        // At one frame a second with the next due at 5.0 s, a request at 4.3 s sends a frame then,
        // and the regular one still goes at 5.0 s.
        if (asked)
            continue;
        next += period;
        // After a stall, go on from now instead of bursting to catch up.
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
    }
}

QSharedPointer<TLMediaStreamPrivate> SyntheticVideoSource::createStream(rtc::scoped_refptr<SyntheticVideoSource> source,
                                                                        const QString &streamId)
{
    if (!source)
        return {};
    const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
    if (!factory)
        return {};
    const std::string id = streamId.toStdString();
    // Stream "cast" gets the track "cast-video".
    rtc::scoped_refptr<webrtc::VideoTrackInterface> track = factory->CreateVideoTrack(id + "-video", source.get());
    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream = factory->CreateLocalMediaStream(id);
    if (!track || !stream || !stream->AddTrack(track)) {
        qCWarning(lcWebRTC, "SyntheticVideoSource: could not make stream %s", qPrintable(streamId));
        return {};
    }
    return QSharedPointer<TLMediaStreamPrivate>(new TLMediaStreamPrivate(stream));
}
