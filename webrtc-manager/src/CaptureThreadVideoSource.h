#pragma once

#include <QObject>

#include <api/media_stream_interface.h>

#include <absl/types/optional.h>

#include <atomic>

// What every local video source of the capture manager shares: it is reference-counted like any
// library source, and the last release deletes it on its own (capture) thread, where its timers
// and devices live, whichever library thread let go of it. The encoded-frame and observer hooks
// of the library's interface are not used by local sources.
class CaptureThreadVideoSource : public QObject, public webrtc::VideoTrackSourceInterface
{
    Q_OBJECT

public:
    explicit CaptureThreadVideoSource(QObject *parent = nullptr);

    // rtc::RefCountInterface
    void AddRef() const override;
    rtc::RefCountReleaseStatus Release() const override;

    // webrtc::VideoTrackSourceInterface
    bool remote() const override { return false; }
    absl::optional<bool> needs_denoising() const override { return false; }
    bool SupportsEncodedOutput() const override { return false; }
    void GenerateKeyFrame() override {}
    void AddEncodedSink(rtc::VideoSinkInterface<webrtc::RecordableEncodedFrame> *) override {}
    void RemoveEncodedSink(rtc::VideoSinkInterface<webrtc::RecordableEncodedFrame> *) override {}
    void RegisterObserver(webrtc::ObserverInterface *) override {}
    void UnregisterObserver(webrtc::ObserverInterface *) override {}

protected:
    ~CaptureThreadVideoSource() override;

private:
    mutable std::atomic<int> m_references {0};
};
