#pragma once

#include <QSharedPointer>
#include <QString>

#include <api/scoped_refptr.h>
#include <api/media_stream_interface.h>
#include <media/base/adapted_video_track_source.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TLMediaStreamPrivate;

// A video source of generated I420 frames at a set rate, delivered on a thread of its own, for
// tests and the bench: it stands in for a capture source wherever a real local track is needed.
// Each frame's Y plane is filled with the low byte of its sequence number (or, still, with one
// fixed value), the U and V planes with fixed values, and the sequence number is also the frame's
// id.
// Made with rtc::make_ref_counted<SyntheticVideoSource>(width, height, framesPerSecond).
class SyntheticVideoSource : public rtc::AdaptedVideoTrackSource
{
public:
    SyntheticVideoSource(int width, int height, int framesPerSecond);
    ~SyntheticVideoSource() override;

    void start();
    void stop();
    bool isRunning() const { return m_running.load(); }
    uint64_t framesDelivered() const { return m_framesDelivered.load(); }
    // Every frame the same picture from now on, as a paused screen source repeats its picture
    // (the sequence number still counts on in the frames' ids); like that source, a still one
    // also sends a frame at once whenever the program asks for key frames.
    void setStill(bool still) { m_still = still; }
    // Taken for a screen, as the program's screen and window sources are: the library then keeps
    // the resolution, where for a camera at a low start bitrate it drops the first frames (about
    // four, seconds at one frame a second) before it scales down. Set before the track is added.
    void setScreencast(bool screencast) { m_screencast = screencast; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // A local stream with one video track of this source, both made through the shared factory
    // (which is created when it does not exist yet). Null when the factory refuses.
    static QSharedPointer<TLMediaStreamPrivate> createStream(rtc::scoped_refptr<SyntheticVideoSource> source,
                                                             const QString &streamId);

    // webrtc::VideoTrackSourceInterface
    SourceState state() const override { return kLive; }
    bool remote() const override { return false; }
    bool is_screencast() const override { return m_screencast.load(); }
    absl::optional<bool> needs_denoising() const override { return false; }

private:
    void run();

    const int m_width;
    const int m_height;
    const int m_framesPerSecond;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_still{false};
    std::atomic<bool> m_screencast{false};
    std::atomic<uint64_t> m_framesDelivered{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_frameWanted = false;
    int m_keyFrameListener = 0;
    std::thread m_thread;
};
