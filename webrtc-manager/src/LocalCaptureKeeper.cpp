#include "LocalCaptureKeeper.h"

#include "TLMediaStream.h"

LocalCaptureKeeper::LocalCaptureKeeper(const QSharedPointer<TLMediaStream> &stream)
    : m_stream(stream)
{
    if (m_stream)
        m_stream->addVideoSink(this);
}

LocalCaptureKeeper::~LocalCaptureKeeper()
{
    // Once this returns, no frame reaches this object any more.
    if (m_stream)
        m_stream->removeVideoSink(this);
}

void LocalCaptureKeeper::onFrame(QSharedPointer<TLI420Frame>)
{
}
