#pragma once

// What the receiving side of a cast decodes, for tests and benches that play a hub which never
// asks for key frames.

#include "TLMediaStream.h"
#include "TLPeerConnection.h"
#include "TLVideoSinkInterface.h"

#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

#include <atomic>

// Without the feedback lines the other side neither asks for key frames (picture loss, full
// frame) nor for lost packets again.
inline QString withoutFeedback(const QString &sdp)
{
    static const QRegularExpression asking(QStringLiteral("a=rtcp-fb:\\S+ (nack|nack pli|ccm fir)\\r\\n"));
    QString result = sdp;
    result.remove(asking);
    return result;
}

class DecodedFrames : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame>) override { ++m_frames; }
    int frames() const { return m_frames; }

private:
    std::atomic_int m_frames {0};
};

// The receiver's decoded frames, followed onto whichever stream carries the cast now.
struct DecodedCast
{
    DecodedFrames frames;
    QSharedPointer<TLMediaStream> stream;

    ~DecodedCast() { follow(nullptr); }
    void follow(const QSharedPointer<TLPeerConnection> &receiver)
    {
        const QSharedPointer<TLMediaStream> now =
            receiver && !receiver->remoteStreams().empty() ? receiver->remoteStreams().front() : nullptr;
        if (now == stream)
            return;
        if (stream)
            stream->removeVideoSink(&frames);
        stream = now;
        if (stream)
            stream->addVideoSink(&frames);
    }
    int decoded(const QSharedPointer<TLPeerConnection> &receiver)
    {
        follow(receiver);
        return frames.frames();
    }
};
