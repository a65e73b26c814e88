#pragma once

#include "TLVideoSinkInterface.h"

#include <QSharedPointer>

class TLMediaStream;

// Keeps a local stream's capture running for as long as it lives, by watching it and dropping
// what it sees. A peer connection holds one from the moment a stream is added for sending: the
// library attaches its encoder only once the far end has answered, and a capture that starts
// only then puts the capturer's start and first frame on top of the round trip.
class LocalCaptureKeeper : public TLVideoSinkInterface
{
public:
    explicit LocalCaptureKeeper(const QSharedPointer<TLMediaStream> &stream);
    ~LocalCaptureKeeper() override;

    LocalCaptureKeeper(const LocalCaptureKeeper &) = delete;
    LocalCaptureKeeper &operator=(const LocalCaptureKeeper &) = delete;

    void onFrame(QSharedPointer<TLI420Frame> frame) override;

private:
    const QSharedPointer<TLMediaStream> m_stream;
};
