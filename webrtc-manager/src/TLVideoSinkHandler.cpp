/*
 * Passes native frames on to the receiver within the delivering call; with a null receiver, or
 * when no record can be made, the frame is dropped silently.
 */
#include "TLVideoSinkHandler.h"

#include "TLI420Frame.h"
#include "TLVideoSinkInterface.h"

TLVideoSinkHandler::TLVideoSinkHandler(TLVideoSinkInterface *sink)
    : m_sink(sink)
{
}

TLVideoSinkHandler::~TLVideoSinkHandler() = default;

void TLVideoSinkHandler::OnFrame(const webrtc::VideoFrame &frame)
{
    if (!m_sink)
        return;
    if (QSharedPointer<TLI420Frame> record = TLI420Frame::fromVideoFrame(frame))
        m_sink->onFrame(std::move(record));
}

void TLVideoSinkHandler::OnDiscardedFrame()
{
}
