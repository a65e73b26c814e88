#pragma once

#include <QMutex>
#include "CaptureThreadVideoSource.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <api/media_stream_interface.h>
#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>

#include <absl/types/optional.h>

#include <atomic>
#include <memory>
#include <vector>

namespace webrtc {
class DesktopFrame;
}

// The common base of the screen and window sources. It lives on the capture manager's capture
// thread and captures only while a sink is attached; paused, it repeats its last frame once a
// second, and at once when the program asks for key frames, instead of capturing (a shared
// screen stays on the far end's display without cost).
//
// Sinks come and go on the library's threads while frames go out on the capture thread: the
// sink list and the mode are guarded by one lock, held while a frame is handed out, so a sink
// that was removed gets no further frame once RemoveSink returns.
class TLVideoSource : public CaptureThreadVideoSource
{
    Q_OBJECT

public:
    explicit TLVideoSource(QObject *parent = nullptr);

    // webrtc::VideoTrackSourceInterface
    SourceState state() const override { return kLive; }
    bool is_screencast() const override { return true; }
    bool GetStats(Stats *) override { return true; }

    // A sink already attached keeps its entry; the first sink starts capture.
    void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink, const rtc::VideoSinkWants &wants) override;
    // The last sink stops capture.
    void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink) override;

    bool isPaused() const;
    int sinkCount() const;

public Q_SLOTS:
    // Switches the mode; capture restarts in it when a sink is attached.
    void pauseVideo(bool paused);
    virtual void StartLiveCapture() = 0;
    virtual void StopLiveCapture() = 0;
    void StartPausedCapture();
    void StopPausedCapture();

protected:
    ~TLVideoSource() override;

    // Capture thread: keeps the frame for the paused mode and hands it to every sink.
    void deliverFrame(const webrtc::VideoFrame &frame);
    // Capture thread: converts a captured desktop frame to I420 and delivers it.
    void deliverDesktopFrame(std::unique_ptr<webrtc::DesktopFrame> frame);

private:
    // Both only post the request to the capture thread; called with m_mutex held.
    void startCapture(bool paused);
    void stopCapture(bool paused);
    // Posts the last frame, if any, to a sink that was just added; called with m_mutex held.
    void handOverLastFrame(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink);
    static void logStart(bool paused);
    // Capture thread, paused: hands the kept frame to every sink again.
    void repeatLastFrame();

    mutable QMutex m_mutex;
    std::vector<rtc::VideoSinkInterface<webrtc::VideoFrame> *> m_sinks; // not owned
    bool m_paused = false;
    absl::optional<webrtc::VideoFrame> m_lastFrame;
    // Frames handed out by deliverFrame, so a late hand-over never repeats a newer frame.
    quint64 m_delivered = 0;
    // Capture thread only.
    QPointer<QTimer> m_pausedTimer;
    // While paused: repeats the kept frame whenever the program asks for key frames.
    int m_keyFrameListener = 0;
};
