#pragma once

#include "TLI420Frame.h"

#include <QSharedPointer>

// A receiver of a media stream's video frames. onFrame runs on the thread on which the library
// delivers frames (a decoder thread for remote streams, the capture thread for local ones): a
// receiver hands the frame over to its own thread itself.
class TLVideoSinkInterface
{
public:
    virtual ~TLVideoSinkInterface() = default;
    virtual void onFrame(QSharedPointer<TLI420Frame> frame) = 0;
};
