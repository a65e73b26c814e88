/*
 * Gives the base class a WebRTC screen capturer set to the stored screen id, or null when the
 * library creates none.
 */
#include "TLDesktopVideoSource.h"

#include "WebRTCLogging.h"

#include <modules/desktop_capture/desktop_capture_options.h>

TLDesktopVideoSource::TLDesktopVideoSource(qint64 screenId, QObject *parent)
    : DesktopCapturerVideoSource(parent)
    , m_screenId(screenId)
{
}

TLDesktopVideoSource::~TLDesktopVideoSource()
{
    // Called here because once the base destructor runs, virtual calls no longer reach this class.
    StopLiveCapture();
}

std::unique_ptr<webrtc::DesktopCapturer> TLDesktopVideoSource::createCapturer()
{
    auto capturer = webrtc::DesktopCapturer::CreateScreenCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (!capturer) {
        qCCritical(lcWebRTC, "TLDesktopVideoSource: Cannot start desktop capture: WebRTC capturer was null");
        return nullptr;
    }
    capturer->SelectSource(webrtc::DesktopCapturer::SourceId(m_screenId));
    return capturer;
}
