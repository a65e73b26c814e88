#include "TLDesktopVideoSource.h"

#include "WebRTCLogging.h"

#include <QTimer>

#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_frame.h>

TLDesktopVideoSource::TLDesktopVideoSource(qint64 screenId, QObject *parent)
    : TLVideoSource(parent)
    , m_screenId(screenId)
{
}

TLDesktopVideoSource::~TLDesktopVideoSource()
{
    StopLiveCapture();
}

void TLDesktopVideoSource::StartLiveCapture()
{
    if (m_started)
        return;
    m_started = true;
    m_capturer = webrtc::DesktopCapturer::CreateScreenCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (!m_capturer) {
        qCCritical(lcWebRTC, "TLDesktopVideoSource: Cannot start desktop capture: WebRTC capturer was null");
        return;
    }
    m_capturer->SelectSource(webrtc::DesktopCapturer::SourceId(m_screenId));
    m_capturer->Start(this);
    m_liveTimer = new QTimer(this);
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        if (m_capturer)
            m_capturer->CaptureFrame();
    });
    m_liveTimer->start(33);
}

void TLDesktopVideoSource::StopLiveCapture()
{
    if (m_liveTimer) {
        m_liveTimer->stop();
        delete m_liveTimer;
        m_liveTimer = nullptr;
    }
    m_capturer.reset();
    m_started = false;
}

void TLDesktopVideoSource::OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame)
{
    // A failed frame is only a missed tick: the next one tries again.
    if (result != webrtc::DesktopCapturer::Result::SUCCESS)
        return;
    deliverDesktopFrame(std::move(frame));
}
