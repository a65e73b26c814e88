/*
 * Supplies the base video source with a WebRTC window capturer already pointed at one window,
 * whose id is fixed at construction.
 */
#include "TLWindowVideoSource.h"

#include <modules/desktop_capture/desktop_capture_options.h>

TLWindowVideoSource::TLWindowVideoSource(qint64 windowId, QObject *parent)
    : DesktopCapturerVideoSource(parent)
    , m_windowId(windowId)
{
}

TLWindowVideoSource::~TLWindowVideoSource()
{
    // Called here because virtual calls made from the base destructor would no longer reach this
    // class's createCapturer().
    StopLiveCapture();
}

std::unique_ptr<webrtc::DesktopCapturer> TLWindowVideoSource::createCapturer()
{
    // No window to follow: the source stays started without capturing until stopped.
    if (m_windowId == 0)
        return nullptr;
    auto capturer = webrtc::DesktopCapturer::CreateWindowCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (capturer)
        capturer->SelectSource(webrtc::DesktopCapturer::SourceId(m_windowId));
    return capturer;
}
