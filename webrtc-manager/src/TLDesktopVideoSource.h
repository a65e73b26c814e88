#pragma once

#include "TLVideoSource.h"

#include <modules/desktop_capture/desktop_capturer.h>

#include <memory>

class QTimer;

// Captures one screen every 33 ms through the library's desktop capturer, on the capture thread.
class TLDesktopVideoSource : public TLVideoSource, public webrtc::DesktopCapturer::Callback
{
    Q_OBJECT

public:
    explicit TLDesktopVideoSource(qint64 screenId, QObject *parent = nullptr);

    qint64 screenId() const { return m_screenId; }

public Q_SLOTS:
    void StartLiveCapture() override;
    void StopLiveCapture() override;

protected:
    ~TLDesktopVideoSource() override;

private:
    void OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame) override;

    const qint64 m_screenId;
    QTimer *m_liveTimer = nullptr;
    bool m_started = false;
    std::unique_ptr<webrtc::DesktopCapturer> m_capturer;
};
