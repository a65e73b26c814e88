#include "TLWindowVideoSource.h"

#include <QTimer>

#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_frame.h>

TLWindowVideoSource::TLWindowVideoSource(qint64 windowId, QObject *parent)
    : TLVideoSource(parent)
    , m_windowId(windowId)
{
}

TLWindowVideoSource::~TLWindowVideoSource()
{
    StopLiveCapture();
}

void TLWindowVideoSource::StartLiveCapture()
{
    if (m_started)
        return;
    m_started = true;
    // No window to follow: stays started without capturing until stopped.
    if (m_windowId == 0)
        return;
    m_capturer = webrtc::DesktopCapturer::CreateWindowCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (!m_capturer)
        return;
    m_capturer->SelectSource(webrtc::DesktopCapturer::SourceId(m_windowId));
    m_capturer->Start(this);
    m_liveTimer = new QTimer(this);
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        if (m_capturer)
            m_capturer->CaptureFrame();
    });
    m_liveTimer->start(33);
}

void TLWindowVideoSource::StopLiveCapture()
{
    if (m_liveTimer) {
        m_liveTimer->stop();
        delete m_liveTimer;
        m_liveTimer = nullptr;
    }
    m_capturer.reset();
    m_started = false;
}

void TLWindowVideoSource::OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame)
{
    // A failed frame is only a missed tick: the next one tries again. A closed window keeps
    // failing until the last sink goes, which costs one cheap request per tick.
    if (result != webrtc::DesktopCapturer::Result::SUCCESS)
        return;
    deliverDesktopFrame(std::move(frame));
}
