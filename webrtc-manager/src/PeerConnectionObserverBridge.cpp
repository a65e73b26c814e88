/*
 * Carries the library's callbacks over to the peer connection's thread. Each callback, and each
 * completion reported by a one-use observer, copies what it needs out of its arguments, wraps it
 * in a lambda and gives it to post(). Under the mutex, post() either queues that lambda for the
 * target or, once detach() has cleared the pointer, drops it. The observers hold counted
 * references to the bridge, so an operation still under way keeps the bridge alive but not the
 * peer connection.
 */
#include "PeerConnectionObserverBridge.h"

#include "QueuedCall.h"
#include "TLPeerConnectionPrivate.h"

#include <QMutexLocker>

#include <memory>
#include <utility>

namespace {

// Makes a copy of the message, so the text outlives the error it came from.
QString errorText(const webrtc::RTCError &error)
{
    return QString::fromUtf8(error.message());
}

// The one-use observers hold the bridge, never the peer connection.
class CreateDescriptionObserver : public webrtc::CreateSessionDescriptionObserver
{
public:
    explicit CreateDescriptionObserver(rtc::scoped_refptr<PeerConnectionObserverBridge> bridge)
        : m_bridge(std::move(bridge))
    {
    }
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override
    {
        // The raw pointer is passed on with its ownership: descriptionCreated() wraps it at once,
        // and nothing here may delete it or use it afterwards.
        m_bridge->descriptionCreated(description);
    }
    void OnFailure(webrtc::RTCError error) override { m_bridge->descriptionFailed(error); }

private:
    // A counted reference: the bridge stays valid until the library lets go of this observer, even
    // if everyone else has released it by then.
    rtc::scoped_refptr<PeerConnectionObserverBridge> m_bridge;
};

class SetLocalDescriptionObserver : public webrtc::SetLocalDescriptionObserverInterface
{
public:
    explicit SetLocalDescriptionObserver(rtc::scoped_refptr<PeerConnectionObserverBridge> bridge)
        : m_bridge(std::move(bridge))
    {
    }
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { m_bridge->localDescriptionSet(error); }

private:
    rtc::scoped_refptr<PeerConnectionObserverBridge> m_bridge;
};

// Implements the same library interface as SetLocalDescriptionObserver. Both completions carry
// nothing but an error, so the class chosen when the operation starts is what tells a rollback
// from a description being set.
class RollbackObserver : public webrtc::SetLocalDescriptionObserverInterface
{
public:
    explicit RollbackObserver(rtc::scoped_refptr<PeerConnectionObserverBridge> bridge)
        : m_bridge(std::move(bridge))
    {
    }
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { m_bridge->offerRolledBack(error); }

private:
    rtc::scoped_refptr<PeerConnectionObserverBridge> m_bridge;
};

class SetRemoteDescriptionObserver : public webrtc::SetRemoteDescriptionObserverInterface
{
public:
    // The completion does not say which description it was for, so the type is stored here at the
    // start and handed back with the result.
    SetRemoteDescriptionObserver(rtc::scoped_refptr<PeerConnectionObserverBridge> bridge, QString type)
        : m_bridge(std::move(bridge))
        , m_type(std::move(type))
    {
    }
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override
    {
        m_bridge->remoteDescriptionSet(m_type, error);
    }

private:
    rtc::scoped_refptr<PeerConnectionObserverBridge> m_bridge;
    const QString m_type;
};

}

PeerConnectionObserverBridge::PeerConnectionObserverBridge(TLPeerConnectionPrivate *target)
    : m_target(target)
{
}

PeerConnectionObserverBridge::~PeerConnectionObserverBridge() = default;

// Taking the mutex makes this wait for a post() in progress on another thread. Every later post()
// finds the null pointer and drops its handler; a second call changes nothing.
void PeerConnectionObserverBridge::detach()
{
    QMutexLocker locker(&m_mutex);
    m_target = nullptr;
}

void PeerConnectionObserverBridge::post(std::function<void(TLPeerConnectionPrivate *)> handler)
{
    // Held while posting: the peer connection cannot finish detaching, and so cannot be
    // destroyed, while its guard is being made here on the library's thread.
    QMutexLocker locker(&m_mutex);
    // Once detached, the handler is dropped without running, and whatever it captured is released
    // with it.
    if (!m_target)
        return;
    // The queued lambda captures this local copy and not the bridge, because it runs later without
    // the mutex and must not read m_target then.
    TLPeerConnectionPrivate *target = m_target;
    postToObject(target, [target, handler = std::move(handler)] { handler(target); });
}

rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver> PeerConnectionObserverBridge::createDescriptionObserver()
{
    // Wrapping this in a scoped_refptr adds to the count the bridge already carries, which is why
    // the bridge itself has to be reference-counted from the start. The other observer makers
    // below rely on the same.
    return rtc::make_ref_counted<CreateDescriptionObserver>(rtc::scoped_refptr<PeerConnectionObserverBridge>(this));
}

rtc::scoped_refptr<webrtc::SetLocalDescriptionObserverInterface>
PeerConnectionObserverBridge::setLocalDescriptionObserver()
{
    return rtc::make_ref_counted<SetLocalDescriptionObserver>(rtc::scoped_refptr<PeerConnectionObserverBridge>(this));
}

rtc::scoped_refptr<webrtc::SetLocalDescriptionObserverInterface> PeerConnectionObserverBridge::rollbackObserver()
{
    return rtc::make_ref_counted<RollbackObserver>(rtc::scoped_refptr<PeerConnectionObserverBridge>(this));
}

rtc::scoped_refptr<webrtc::SetRemoteDescriptionObserverInterface>
PeerConnectionObserverBridge::setRemoteDescriptionObserver(const QString &type)
{
    return rtc::make_ref_counted<SetRemoteDescriptionObserver>(rtc::scoped_refptr<PeerConnectionObserverBridge>(this),
                                                               type);
}

// Returns a plain function where the other operations get an observer object. The captured self
// does the work of their m_bridge, and the candidate text comes back with the result so that it
// can be matched when several candidates are being applied.
std::function<void(webrtc::RTCError)> PeerConnectionObserverBridge::candidateObserver(const QString &candidate)
{
    rtc::scoped_refptr<PeerConnectionObserverBridge> self(this);
    return [self, candidate](webrtc::RTCError error) { self->candidateApplied(candidate, error); };
}

void PeerConnectionObserverBridge::OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState state)
{
    post([state](TLPeerConnectionPrivate *pc) { pc->onSignalingChange(state); });
}

void PeerConnectionObserverBridge::OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel)
{
    // The captured reference keeps the channel alive while the call waits in the queue; if the
    // call is dropped, the reference goes with it.
    post([channel](TLPeerConnectionPrivate *pc) { pc->onDataChannel(channel); });
}

void PeerConnectionObserverBridge::OnNegotiationNeededEvent(uint32_t eventId)
{
    // The id travels along because negotiation may no longer be needed when the handler runs; the
    // library can tell by the id whether the event still holds.
    post([eventId](TLPeerConnectionPrivate *pc) { pc->onNegotiationNeeded(eventId); });
}

void PeerConnectionObserverBridge::OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state)
{
    post([state](TLPeerConnectionPrivate *pc) { pc->onIceConnectionChange(state); });
}

void PeerConnectionObserverBridge::OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state)
{
    post([state](TLPeerConnectionPrivate *pc) { pc->onConnectionChange(state); });
}

void PeerConnectionObserverBridge::transportReceivingChanged(bool receiving)
{
    post([receiving](TLPeerConnectionPrivate *pc) { pc->onReceivingChange(receiving); });
}

void PeerConnectionObserverBridge::OnIceSelectedCandidatePairChanged(const cricket::CandidatePairChangeEvent &)
{
    // The event's details are left behind: the handler learns that the path changed, not what it
    // changed to.
    post([](TLPeerConnectionPrivate *pc) { pc->onSelectedPathChange(); });
}

void PeerConnectionObserverBridge::statsDelivered()
{
    post([](TLPeerConnectionPrivate *pc) { pc->onStatsDelivered(); });
}

void PeerConnectionObserverBridge::OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state)
{
    post([state](TLPeerConnectionPrivate *pc) { pc->onIceGatheringChange(state); });
}

void PeerConnectionObserverBridge::OnIceCandidate(const webrtc::IceCandidateInterface *candidate)
{
    // The candidate belongs to the library and lives only during this call: written out here.
    std::string line;
    // The null test has to come first, as ToString() is called through the pointer. A missing
    // candidate and one that cannot be written as text end alike, in an error report without mid
    // or index.
    if (!candidate || !candidate->ToString(&line)) {
        post([](TLPeerConnectionPrivate *pc) { pc->onLocalCandidateError(); });
        return;
    }
    const QString mid = QString::fromStdString(candidate->sdp_mid());
    const int mLineIndex = candidate->sdp_mline_index();
    const QString text = QString::fromStdString(line);
    // Only copies are captured, never the candidate pointer, which would dangle by the time the
    // handler runs.
    post([mid, mLineIndex, text](TLPeerConnectionPrivate *pc) { pc->onLocalCandidate(mid, mLineIndex, text); });
}

// Incoming tracks and their streams: any of these means the set of remote streams may have
// changed. A reused transceiver can even move its track to another stream with none of the track
// callbacks, which is why the stream callbacks count too.
void PeerConnectionObserverBridge::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface>)
{
    // The transceiver is not passed on, so the sync has to work from the current state. A new
    // track in a new stream can fire both OnTrack and OnAddStream and so queue two runs, the
    // second of which may find nothing changed.
    post([](TLPeerConnectionPrivate *pc) { pc->syncRemoteStreams(); });
}

void PeerConnectionObserverBridge::OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface>)
{
    post([](TLPeerConnectionPrivate *pc) { pc->syncRemoteStreams(); });
}

void PeerConnectionObserverBridge::OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>)
{
    post([](TLPeerConnectionPrivate *pc) { pc->syncRemoteStreams(); });
}

void PeerConnectionObserverBridge::OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>)
{
    post([](TLPeerConnectionPrivate *pc) { pc->syncRemoteStreams(); });
}

void PeerConnectionObserverBridge::descriptionCreated(webrtc::SessionDescriptionInterface *description)
{
    // Ours from here on; dropped with the call if the peer connection is gone.
    auto owned = std::make_shared<std::unique_ptr<webrtc::SessionDescriptionInterface>>(description);
    // A std::function must be copyable, and a lambda holding a unique_ptr is not; the shared_ptr
    // around it makes it so. All copies share the one description, and the first run moves it out,
    // so the handler is good for a single run.
    post([owned](TLPeerConnectionPrivate *pc) { pc->onDescriptionCreated(std::move(*owned)); });
}

void PeerConnectionObserverBridge::descriptionFailed(const webrtc::RTCError &error)
{
    const QString text = errorText(error);
    post([text](TLPeerConnectionPrivate *pc) { pc->onDescriptionFailed(text); });
}

void PeerConnectionObserverBridge::localDescriptionSet(const webrtc::RTCError &error)
{
    // Both values are taken out before posting, because the error is a reference that need not
    // outlive this call. The reports below do the same.
    const bool ok = error.ok();
    const QString text = errorText(error);
    post([ok, text](TLPeerConnectionPrivate *pc) { pc->onLocalDescriptionSet(ok, text); });
}

void PeerConnectionObserverBridge::offerRolledBack(const webrtc::RTCError &error)
{
    const bool ok = error.ok();
    const QString text = errorText(error);
    post([ok, text](TLPeerConnectionPrivate *pc) { pc->onOfferRolledBack(ok, text); });
}

void PeerConnectionObserverBridge::remoteDescriptionSet(const QString &type, const webrtc::RTCError &error)
{
    const bool ok = error.ok();
    const QString text = errorText(error);
    // The type goes first into the handler, so the peer connection knows whose result it has
    // without keeping a record of its own for this call.
    post([type, ok, text](TLPeerConnectionPrivate *pc) { pc->onRemoteDescriptionSet(type, ok, text); });
}

void PeerConnectionObserverBridge::candidateApplied(const QString &candidate, const webrtc::RTCError &error)
{
    const bool ok = error.ok();
    const QString text = errorText(error);
    // A failed candidate is reported through the same handler as an applied one, with ok false and
    // the library's message as text.
    post([candidate, ok, text](TLPeerConnectionPrivate *pc) { pc->onCandidateApplied(candidate, ok, text); });
}
