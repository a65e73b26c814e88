#pragma once

#include "TLVideoSource.h"

#include <QSize>

#include <modules/desktop_capture/desktop_capturer.h>

#include <memory>

class QTimer;

// A source fed by one of the library's desktop capturers (a screen or a window), polled every
// 33 ms on the capture thread. Subclasses only say which capturer and which source.
class DesktopCapturerVideoSource : public TLVideoSource, public webrtc::DesktopCapturer::Callback
{
    Q_OBJECT

public:
    explicit DesktopCapturerVideoSource(QObject *parent = nullptr);

public Q_SLOTS:
    void StartLiveCapture() override;
    void StopLiveCapture() override;

protected:
    ~DesktopCapturerVideoSource() override;

    // A capturer with its source selected, or null when there is nothing to capture.
    virtual std::unique_ptr<webrtc::DesktopCapturer> createCapturer() = 0;

private:
    void OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame) override;

    QTimer *m_liveTimer = nullptr;
    bool m_started = false;
    // Failed captures since the last frame, and whether this capture delivered one yet: a
    // capture that never delivers is otherwise invisible in the log.
    int m_failures = 0;
    bool m_delivered = false;
    // Whether this capture holds memory prepared for an encoder of its frames, and their size.
    bool m_holdsEncoderMemory = false;
    QSize m_frameSize;
    std::unique_ptr<webrtc::DesktopCapturer> m_capturer;
};
