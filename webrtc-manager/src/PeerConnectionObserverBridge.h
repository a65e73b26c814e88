#pragma once

#include <QMutex>
#include <QString>

#include <api/jsep.h>
#include <api/peer_connection_interface.h>
#include <api/rtc_error.h>
#include <api/scoped_refptr.h>
#include <api/set_local_description_observer_interface.h>
#include <api/set_remote_description_observer_interface.h>
#include <rtc_base/ref_count.h>

#include <functional>

class TLPeerConnectionPrivate;

// The one door through which the library reaches a peer connection. The library calls it on its
// signalling thread and may still hold it after the peer connection is gone, so it is a
// reference-counted object of its own that only knows the peer connection through a pointer the
// peer connection clears (detach) before it dies. Every callback is carried over to the peer
// connection's thread and runs there, after the peer connection has been checked to be alive.
//
// The one-use observers it hands out for asynchronous operations report through it, so one
// detach silences them too.
//
// Made with rtc::make_ref_counted<PeerConnectionObserverBridge>(peerConnection).
class PeerConnectionObserverBridge : public webrtc::PeerConnectionObserver, public rtc::RefCountInterface
{
public:
    explicit PeerConnectionObserverBridge(TLPeerConnectionPrivate *target);
    ~PeerConnectionObserverBridge() override;

    // After this returns no callback reaches the peer connection, and none is still running.
    void detach();

    rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver> createDescriptionObserver();
    rtc::scoped_refptr<webrtc::SetLocalDescriptionObserverInterface> setLocalDescriptionObserver();
    // For the rollback of a local offer: its completion is reported apart from a local
    // description of our own, which goes out to the other side once set.
    rtc::scoped_refptr<webrtc::SetLocalDescriptionObserverInterface> rollbackObserver();
    rtc::scoped_refptr<webrtc::SetRemoteDescriptionObserverInterface> setRemoteDescriptionObserver(const QString &type);
    std::function<void(webrtc::RTCError)> candidateObserver(const QString &candidate);

    // webrtc::PeerConnectionObserver
    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState state) override;
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override;
    void OnNegotiationNeededEvent(uint32_t eventId) override;
    void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state) override;
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override;
    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override;
    void OnIceSelectedCandidatePairChanged(const cricket::CandidatePairChangeEvent &event) override;
    void OnIceCandidate(const webrtc::IceCandidateInterface *candidate) override;
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override;
    void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
    void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;

    // Reports of the one-use observers, on the signalling thread.
    void descriptionCreated(webrtc::SessionDescriptionInterface *description);
    void descriptionFailed(const webrtc::RTCError &error);
    void localDescriptionSet(const webrtc::RTCError &error);
    void offerRolledBack(const webrtc::RTCError &error);
    void remoteDescriptionSet(const QString &type, const webrtc::RTCError &error);
    void candidateApplied(const QString &candidate, const webrtc::RTCError &error);
    // The statistics collector took in a report, on the library's thread.
    void statsDelivered();
    // The connection's transport stopped receiving, or receives again (TransportReceivingWatch),
    // on the library's network thread.
    void transportReceivingChanged(bool receiving);

private:
    // Runs handler(peerConnection) later in the peer connection's thread, unless it is detached
    // now or destroyed by then.
    void post(std::function<void(TLPeerConnectionPrivate *)> handler);

    QMutex m_mutex;
    TLPeerConnectionPrivate *m_target; // guarded by m_mutex
};
