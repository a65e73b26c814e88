#pragma once

// What the receiving side of a cast decodes, for tests and benches that play a hub which never
// asks for key frames.

#include "TLMediaStream.h"
#include "TLPeerConnection.h"
#include "TLVideoSinkInterface.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <algorithm>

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
    void onFrame(QSharedPointer<TLI420Frame>) override
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QMutexLocker locker(&m_lock);
        m_times.append(now);
    }
    int frames() const
    {
        QMutexLocker locker(&m_lock);
        return m_times.size();
    }
    // When the first frame at or after a moment was decoded, on the same wall clock; 0 if none
    // was yet. Taken as the frame came, not when a loaded test thread got round to asking.
    qint64 firstFrameSince(qint64 msSinceEpoch) const
    {
        QMutexLocker locker(&m_lock);
        const auto first = std::lower_bound(m_times.cbegin(), m_times.cend(), msSinceEpoch);
        return first == m_times.cend() ? 0 : *first;
    }

private:
    mutable QMutex m_lock;
    QVector<qint64> m_times;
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
