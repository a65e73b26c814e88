#pragma once

#include <QMetaType>
#include <QSharedPointer>

class TLVideoSinkInterface;

// The program's handle on one local or remote media stream, shared through QSharedPointer.
// Any number of receivers can watch its video; each is fed once however often it is added.
// Called from the GUI thread.
class TLMediaStream
{
public:
    virtual ~TLMediaStream() = default;

    // A receiver already added is left as it is. From now on its onFrame gets every frame.
    virtual void addVideoSink(TLVideoSinkInterface *sink) = 0;
    // An unknown receiver is ignored. Once this returns, the receiver gets no further frame.
    virtual void removeVideoSink(TLVideoSinkInterface *sink) = 0;
    // Only a local screen or window source pauses (it repeats its last frame); others ignore it.
    virtual void pauseVideo(bool paused) = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<TLMediaStream>)
