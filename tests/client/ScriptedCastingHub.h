/*
 * Translates the interface into calls on a TestHub living in this process, and measures video by
 * registering itself as a sink on the laptop's first remote stream. The sink is attached lazily,
 * when receivingVideo() or framesReceived() is polled, so counting starts at the first poll that
 * finds the stream. Frames then arrive through onFrame(), whose results are guarded so that it may
 * run on another thread than the getters.
 */
#pragma once

// CastingHubSide played by the scripted TestHub, on the WebSocket route (by address) or the
// broker route (by hub key).

#include "CastingHubSide.h"
#include "TLCommon.h"
#include "TLMediaStream.h"
#include "TLVideoSinkInterface.h"
#include "TestHub.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <memory>

class ScriptedCastingHub : public CastingHubSide, private TLVideoSinkInterface
{
public:
    // Exactly one route is opened: local makes the hub listen on its port, otherwise it joins the
    // broker.
    ScriptedCastingHub(const QString &hubKey, bool local, const QString &address)
        : m_hub(hubKey, local, !local)
        , m_connectInfo(local ? address : hubKey)
        , m_local(local)
    {
    }
    // The stream is shared and may outlive this object, so it must not keep a pointer to it as a
    // sink.
    ~ScriptedCastingHub() override { detach(); }

    bool ready() const override { return m_local ? m_hub.listening() : m_hub.brokerReady(); }
    QString connectInfo() const override { return m_connectInfo; }
    void setPassword(const QString &password) override { m_hub.password = password; }
    QString hubIdentifier() const override { return m_hub.hubIdentifier; }

    bool receivingVideo() override
    {
        const QSharedPointer<TLPeerConnection> pc = m_hub.peerConnection(client());
        const QSharedPointer<TLMediaStream> stream = pc && !pc->remoteStreams().empty() ? pc->remoteStreams().front() : nullptr;
        // A changed stream, as after a new admission, moves the sink and restarts the count; an
        // unchanged one is left alone, so repeated polling does not register twice.
        if (stream != m_stream) {
            detach();
            m_stream = stream;
            if (m_stream)
                m_stream->addVideoSink(this);
        }
        return m_stream != nullptr;
    }
    int framesReceived() override
    {
        // Refreshes the sink first, so the count belongs to the current stream.
        receivingVideo();
        return m_frames;
    }
    QSize largestFrame() override
    {
        // A QSize is two integers, so the lock keeps a reader from seeing the width of one frame
        // with the height of another.
        QMutexLocker locker(&m_lock);
        return m_largest;
    }

    void sendPeerRequest(const QVariantMap &message) override { m_hub.sendPeerMessage(message, client(), false); }
    QList<QVariantMap> peerRequests(const QString &request) const override
    {
        QList<QVariantMap> found;
        for (const QVariantMap &msg : m_hub.peerReceived) {
            if (msg.value(QStringLiteral("request")).toString() == request)
                found.append(msg);
        }
        return found;
    }

    void endSession(const QString &reason) override
    {
        m_hub.sendRequest(QStringLiteral("sessionEnded"), {{QStringLiteral("reason"), reason}}, client());
    }

    int offersSinceAdmission() const override
    {
        // Replays the signalling log: validatePassword, offer, offer, validatePassword, offer
        // gives 1. Each validatePassword starts over, even one the hub refused.
        int offers = 0;
        for (const QVariantMap &msg : m_hub.received) {
            const QString request = NetworkConnection::metaRequest(msg);
            const QString type = msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type")).toString();
            if (request == QLatin1String("validatePassword"))
                offers = 0;
            else if (type == QLatin1String("offer"))
                ++offers;
        }
        return offers;
    }

    // The scripted hub itself, for what only it shows (the signalling it received).
    const TestHub &scripted() const { return m_hub; }
    TestHub &scripted() { return m_hub; }

private:
    static QString client() { return TLCommon::clientIdentifier(); }

    void detach()
    {
        // The sink goes before the count is cleared; the other way round, a last frame of the old
        // stream could count towards the next.
        if (m_stream)
            m_stream->removeVideoSink(this);
        m_stream.reset();
        m_frames = 0;
    }

    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        ++m_frames;
        QMutexLocker locker(&m_lock);
        // Compared by area, and kept when the stream changes, unlike the frame count.
        if (frame->width * frame->height > m_largest.width() * m_largest.height())
            m_largest = QSize(frame->width, frame->height);
    }

    TestHub m_hub;
    const QString m_connectInfo;
    const bool m_local;
    QSharedPointer<TLMediaStream> m_stream;
    std::atomic_int m_frames {0};
    QMutex m_lock;
    QSize m_largest;
};
