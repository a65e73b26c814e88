#pragma once

#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>

class TLVideoSinkInterface;

// The adapter registered with a native video track for one receiver: wraps every frame as a
// shared TLI420Frame (no copy) and hands it to the receiver.
class TLVideoSinkHandler : public rtc::VideoSinkInterface<webrtc::VideoFrame>
{
public:
    explicit TLVideoSinkHandler(TLVideoSinkInterface *sink);
    ~TLVideoSinkHandler() override;

    TLVideoSinkInterface *sink() const { return m_sink; }

    void OnFrame(const webrtc::VideoFrame &frame) override;
    void OnDiscardedFrame() override;

private:
    TLVideoSinkInterface *m_sink; // not owned
};
