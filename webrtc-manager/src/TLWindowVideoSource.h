#pragma once

#include "TLVideoSource.h"

#include <modules/desktop_capture/desktop_capturer.h>

#include <memory>

class QTimer;

// Captures one top-level window every 33 ms through the library's desktop capturer, on the capture thread.
class TLWindowVideoSource : public TLVideoSource, public webrtc::DesktopCapturer::Callback
{
    Q_OBJECT

public:
    explicit TLWindowVideoSource(qint64 windowId, QObject *parent = nullptr);

    qint64 windowId() const { return m_windowId; }

public Q_SLOTS:
    void StartLiveCapture() override;
    void StopLiveCapture() override;

Q_SIGNALS:
    void windowDestroyedSignal(int winId);

protected:
    ~TLWindowVideoSource() override;

private:
    void OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame) override;

    const qint64 m_windowId;
    QTimer *m_liveTimer = nullptr;
    bool m_started = false;
    std::unique_ptr<webrtc::DesktopCapturer> m_capturer;
};
