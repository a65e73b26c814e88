#pragma once

#include "CaptureInfo.h"

#include <QMutex>
#include "CaptureThreadVideoSource.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <api/media_stream_interface.h>
#include <api/scoped_refptr.h>
#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>
#include <modules/video_capture/video_capture.h>

#include <atomic>
#include <vector>

// A camera or capture-card input through the library's camera capture. The device is open only
// while a sink is attached; a watchdog reopens it whenever a second passes without a frame
// (a card that was unplugged, or taken by another program, comes back on its own).
//
// Lives on the capture thread. Frames arrive on the capture module's own thread and go to the
// sinks there; the sink list is guarded, so a removed sink gets no further frame.
class HardlineVideoSource : public CaptureThreadVideoSource, public rtc::VideoSinkInterface<webrtc::VideoFrame>
{
    Q_OBJECT

public:
    explicit HardlineVideoSource(QSharedPointer<CaptureInfo> info, QObject *parent = nullptr);

    // webrtc::VideoTrackSourceInterface
    SourceState state() const override { return m_deviceOpen ? kLive : kInitializing; }
    bool is_screencast() const override { return false; }
    bool GetStats(Stats *) override { return m_deviceOpen; }
    void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink, const rtc::VideoSinkWants &wants) override;
    void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink) override;

    // rtc::VideoSinkInterface: frames of the device, on the capture module's thread.
    void OnFrame(const webrtc::VideoFrame &frame) override;

    bool isDeviceOpen() const { return m_deviceOpen; }

public Q_SLOTS:
    void checkAliveState();
    void startAliveTimer();
    void stopAliveTimer();

protected:
    ~HardlineVideoSource() override;

private:
    void openCaptureDevice();
    void closeCaptureDevice();

    // Copied at construction: the description is a GUI-thread object, the device is reopened
    // on the capture thread.
    const QByteArray m_uniqueId;
    const QByteArray m_name;
    mutable QMutex m_mutex;
    std::vector<rtc::VideoSinkInterface<webrtc::VideoFrame> *> m_sinks; // not owned
    std::atomic<int> m_framesSinceCheck{0};
    std::atomic<bool> m_deviceOpen{false};
    // Capture thread only.
    rtc::scoped_refptr<webrtc::VideoCaptureModule> m_device;
    QPointer<QTimer> m_aliveTimer;
};
