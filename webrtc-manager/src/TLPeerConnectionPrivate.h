#pragma once

#include "TLDataChannel.h"
#include "TLPeerConnection.h"

#include "OfferAnswerWait.h"
#include "PeerConnectionStatsCollector.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEnableSharedFromThis>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <api/jsep.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>

#include <memory>
#include <string>
#include <vector>

class FileManager;
class LocalCaptureKeeper;
class PeerConnectionObserverBridge;
class TransportReceivingWatch;


// The peer connection over one native connection (Unified Plan). The library's callbacks arrive
// through a PeerConnectionObserverBridge and are handled here in the object's own thread, so
// none of the state below is shared with a WebRTC thread.
//
// Streams travel as tracks: the outgoing stream's tracks are added with the stream's id as their
// stream id, and incoming tracks are grouped by their stream id into one TLMediaStream each.
//
// Made by TLWebRTCManager only, owned through QSharedPointer and released with deleteLater.
class TLPeerConnectionPrivate : public TLPeerConnection, public QEnableSharedFromThis<TLPeerConnectionPrivate>
{
    Q_OBJECT

public:
    // receive true: the answering side, which asks the other side to renegotiate; false: the
    // side that makes every offer.
    TLPeerConnectionPrivate(rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory, bool receive,
                            QObject *parent = nullptr);
    ~TLPeerConnectionPrivate() override;

    void handleSignalMessage(QVariantMap signal) override;
    void requestRenegotiation(bool needIceRestart) override;
    void sendData(QByteArray data, QString label) override;
    qint64 maxMessageSize() const override { return m_maxMessageSize; }
    void addStream(QSharedPointer<TLMediaStream> stream) override;
    void removeStream() override;
    void muteAudio(bool mute) override;
    ConnectionState connectionState() override;
    void sendFile(QString path, QUuid transferId) override;

    // Closes the native connection and announces every remote stream as removed, and every file
    // still on its way, in or out, as lost or not sent. Used by the manager, on a failed local
    // description and on destruction; after it every operation that needs the native connection
    // only logs. The library's own closing, and the release of what this side held of it, run on
    // a thread of their own (SharedPeerConnectionFactory::closeElsewhere): they wait for the
    // library's threads, for seconds on a loaded machine, and the calling thread goes on at once.
    void close();
    bool isClosed() const { return m_closed; }
    // The end of a session while files are still arriving: closes at once when none is.
    // Otherwise the remote streams are announced as removed at once, media stops both ways, the
    // files on their way out are not sent, no new transfer starts, and the files under way in
    // may complete; it closes when none is left, when none advanced for stallMs, or deadlineMs
    // after it began, whatever still comes (what is missing then is announced as lost). Emits
    // closedAfterReceiving once closed either way.
    void closeAfterReceiving(int stallMs, int deadlineMs);
    bool isClosingAfterReceiving() const { return m_closingAfterReceiving; }
    bool isReceiving() const { return m_receive; }

    // "TLPeerConnectionPrivate<0x…>:(id = … state = …)", the start of every line about it.
    QString description() const;

    // The channel wrappers, null until made (diagnostics and tests).
    TLDataChannel *ownDataChannel() const { return m_ownChannel; }
    TLDataChannel *announcedDataChannel() const { return m_announcedChannel; }
    TLDataChannel *negotiatedDataChannel() const { return m_negotiatedChannel; }

    // A data-channel message that opens with the file-transfer magic (0xFF 0xFF "zkdeck").
    static bool isFileChunk(const QByteArray &data);

    FileManager *fileManager() const { return m_fileManager.get(); }

    // The native connection, null when none could be made (benches read its statistics).
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> nativeConnection() const { return m_peerConnection; }

Q_SIGNALS:
    void peerConnectionSignalMessage(QString clientIdentifier, QVariantMap msg);
    void peerConnectionAddedDevice(QString clientIdentifier, QSharedPointer<TLMediaStream> stream);
    void peerConnectionRemovedDevice(QString clientIdentifier, QSharedPointer<TLMediaStream> stream);
    void peerConnectionDisconnected(QString clientIdentifier);
    void peerConnectionDidConnect(QString clientIdentifier);
    void peerConnectionDataBuffer(QString clientIdentifier, QByteArray buffer);
    void peerConnectionRequestRenegotiate(QString clientIdentifier);
    // File transfer reports through these three.
    void peerConnectionReceivedFile(QString clientIdentifier, QString label, QString filename);
    void peerConnectionError(QString clientIdentifier, QString error);
    void peerConnectionFileProgress(QString clientIdentifier, QString label, double complete);
    // A file that had begun to arrive will never be complete (see TLPeerConnection::FileLoss).
    void peerConnectionLostFile(QString clientIdentifier, QString label, TLPeerConnection::FileLoss reason);
    // A file sent from here does not reach the other side (see TLPeerConnection::FileSendFailure).
    void peerConnectionFileNotSent(QString clientIdentifier, QUuid transferId, QString fileName,
                                   TLPeerConnection::FileSendFailure reason);
    void closedAfterReceiving();

private Q_SLOTS:
    void getStatsForConnection();
    void OnMessage(QByteArray data);

private:
    friend class PeerConnectionObserverBridge;

    // Library callbacks, already in the object's thread.
    void onSignalingChange(webrtc::PeerConnectionInterface::SignalingState state);
    void onIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state);
    void onIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state);
    // The standardised state: ICE and DTLS together.
    void onConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state);
    // Whether anything arrives on the transport (TransportReceivingWatch): it stops in a cut that
    // ICE itself does not call a disconnection, and comes back with the link.
    void onReceivingChange(bool receiving);
    // Has the receiving watch follow the transport the connection uses now.
    void watchTransport();
    // ICE picked another path (after an ICE restart, or when the old one failed).
    void onSelectedPathChange();
    // A statistics report has been taken in by the collector.
    void onStatsDelivered();
    void onNegotiationNeeded(uint32_t eventId);
    void onDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel);
    void onLocalCandidate(const QString &mid, int mLineIndex, const QString &candidate);
    void onLocalCandidateError();
    // Brings the remote streams in line with what the receivers get now: one per stream id.
    void syncRemoteStreams();
    void onDescriptionCreated(std::unique_ptr<webrtc::SessionDescriptionInterface> description);
    void onDescriptionFailed(const QString &error);
    void onLocalDescriptionSet(bool ok, const QString &error);
    void onOfferRolledBack(bool ok, const QString &error);
    void onRemoteDescriptionSet(const QString &type, bool ok, const QString &error);
    void onCandidateApplied(const QString &candidate, bool ok, const QString &error);

    void processCandidate(const QVariantMap &signal);
    void processSessionDescription(const QString &type, const QVariantMap &signal);
    // Reads an answer to our open offer as the offer asked for where the two disagree on
    // rejected sections (see RemoteDescriptionCheck::rejectWhatTheOfferRejected).
    void mendAnswer(webrtc::SessionDescriptionInterface &answer);
    // A refused description, in the program's log whatever the media layer's debug switch says.
    void warnRefused(const QString &type, const QString &reason) const;
    // A description our own checks refused before the library saw it: an answer to our open
    // offer is then refused as one the library refused.
    void refuseDescription(const QString &type, const QString &reason);
    // The other side refused our offer in effect: the offer is given up (giveUpOffer).
    void recoverFromRefusedAnswer(const QString &reason);
    // Our open offer found no answer in a whole wait: sent again (onAnswerCopyDue), or given up
    // after its last copy (onAnswerOverdue, giveUpOffer).
    void onAnswerCopyDue();
    void onAnswerOverdue();
    // The open offer goes again as it is, when its wait lets it (see OfferAnswerWait); why: what
    // asked for it, for the log.
    void sendOfferAgain(const char *why);
    // Empty when the answer has our open offer's media sections, in its order; otherwise why it
    // cannot be the answer to that offer.
    QString answersAnotherOffer(const webrtc::SessionDescriptionInterface &answer) const;
    // An answer that came when none was awaited: when it carries other ICE credentials than the
    // one taken for the same sections, the one taken answered an earlier offer.
    void checkUnawaitedAnswer(const webrtc::SessionDescriptionInterface &answer);
    // Back to the last settled exchange, and a new offer after the hold-off; or, when the offer
    // brought sections, which the other side may hold as settled, the connection closes. what:
    // the offer as the log names it ("refused offer", "unanswered offer").
    void giveUpOffer(const char *what);
    // Our open offer has media sections the last settled exchange did not have.
    bool offerBringsSections() const;
    void endOfferHoldOff();
    void applyCandidate(std::unique_ptr<webrtc::IceCandidateInterface> candidate);
    void renegotiate();
    void queueRenegotiate();
    // Every request so far is carried by the last offer built, ICE restart included.
    bool requestsCarriedByLastOffer() const;
    void makeDataChannels();
    // Message and back-pressure connections of one channel wrapper, and the other side's
    // message size limit.
    void followChannel(TLDataChannel *channel);
    // Reads the other side's message size limit from its description and gives it to every channel.
    void updateMaxMessageSize();
    // The channel sendData uses now; null before any channel exists.
    TLDataChannel *sendingChannel() const;
    // The current local description as {"type", "sdp"}; an empty "sdp" when there is none.
    QVariantMap localDescription() const;
    void sendDescription(const QVariantMap &local);
    void emitSignalMessage(const QVariantMap &inner);
    void dropRemoteStreams();
    // A video track of ours that the other side agreed to receive.
    bool sendsVideo() const;
    // The transport can carry media again (why: for the log): a cast on it starts over with key
    // frames and is watched from now.
    void transportUp(const char *why);
    // Key frames for the cast now and keyFrameRepeats times shortly after.
    void sendKeyFrames(const char *why);
    void repeatKeyFrames();
    // The watch on the sent cast (see TLPeerConnection::sentVideoQuietMs): begins anew from the
    // newest statistics; judged at each statistics tick on the report the previous tick asked for.
    void watchSentVideo();
    void judgeSentVideo(const PeerConnectionStatsCollector::SentVideo &now);
    void resetSentVideoQuiet();
    // Takes the cast's video tracks off their senders and puts them back: the source hands the
    // encoder its picture again, and the encoder is fed anew.
    void reattachSentVideo();
    void setState(ConnectionState state);
    void warnClosed() const;
    webrtc::PeerConnectionInterface::SignalingState signalingState() const;

    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> m_factory;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> m_peerConnection;
    rtc::scoped_refptr<PeerConnectionObserverBridge> m_observer;
    rtc::scoped_refptr<PeerConnectionStatsCollector> m_statsCollector;

    // Outlives the channels: their buffered-amount reports reach it on the signalling thread.
    std::unique_ptr<FileManager> m_fileManager;
    // Null once closed.
    std::unique_ptr<TransportReceivingWatch> m_receivingWatch;

    QPointer<TLDataChannel> m_ownChannel;
    QPointer<TLDataChannel> m_announcedChannel;
    QPointer<TLDataChannel> m_negotiatedChannel;

    // Candidates that came before any remote description was given to the library: it can only
    // use a candidate once it knows the description the candidate belongs to.
    std::vector<std::unique_ptr<webrtc::IceCandidateInterface>> m_pendingCandidates;

    // The outgoing stream's transceivers, one per track.
    std::vector<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> m_localTransceivers;
    // Keeps the sent stream's capture running from addStream on, not only once the library's
    // encoder attaches after the answer: the capturer starts during the round trip.
    std::unique_ptr<LocalCaptureKeeper> m_captureKeeper;

    const bool m_receive;
    bool m_remoteDescriptionGiven = false;
    bool m_renegotiationPending = false;
    bool m_offerInProgress = false;
    // Every request for an offer counts here (the owner's, the other side's, the library's need
    // to negotiate, a refused offer wanted again); the last offer built carries those counted
    // before it was asked for. One it carries needs no offer of its own after its answer: the
    // same offer again is one more exchange for nothing, and a peer may end what it receives on
    // any new exchange.
    quint64 m_offerRequests = 0;
    quint64 m_offerRequestsCarried = 0;
    // Runs while our offer went out and no answer to it has been taken or refused yet: the first
    // answer with the offer's sections is the one that settles it.
    OfferAnswerWait m_answerWait;
    // The ICE user fragment and the media sections of the last answer handed to the library for
    // our offer, until it is refused: an answer to an earlier offer (one given up, or a copy of
    // one) that came first and was taken in its place shows when the true one follows.
    QString m_takenAnswerUfrag;
    QStringList m_takenAnswerSections;
    // An earlier offer went more often than it was answered (it was given up, or answered after
    // it went again): its answers, or more of them, may still come. The other side's answers come
    // in the order it made them, so once the next offer has its answer, none can.
    bool m_earlierAnswersMayCome = false;
    bool m_closed = false;
    bool m_destroying = false;
    bool m_needIceRestart = false;
    // The last offer made asked for an ICE restart: one made again in its place asks for it too.
    bool m_offerRestartsIce = false;
    // The other side's offer this side is answering, until its answer is set: the same offer
    // again meanwhile is not taken a second time.
    QString m_offerInHand;
    // The library's last negotiation-needed event, and whether it came while our own offer was
    // being made (it is looked at again when the exchange is over).
    uint32_t m_negotiationEventId = 0;
    bool m_negotiationCheckPending = false;

    // Runs while offers wait after a refused answer or an unanswered offer; the offers given up
    // in a row so far.
    QTimer m_offerHoldOff;
    int m_offersGivenUp = 0;

    QTimer m_statsTimer;
    // What the transports had received at the last statistics tick: more since is a sign of the
    // other side.
    quint64 m_transportBytesSeen = 0;
    bool m_closingAfterReceiving = false;
    // Run out when no chunk came for the stall time, and when the wait as a whole is over,
    // while closing after receiving.
    QTimer m_receivingStallTimer;
    QTimer m_closingDeadlineTimer;
    // Key frames still to come after the first of a burst.
    QTimer m_keyFrameTimer;
    int m_keyFrameRepeatsLeft = 0;
    // The sent cast's watch: on while the connection is up and a cast is negotiated; the newest
    // statistics judged, the key frames encoded when the transport last came up, how long and over
    // how many reports nothing showed, and whether it was attached anew in this quiet spell.
    bool m_watchingSentVideo = false;
    PeerConnectionStatsCollector::SentVideo m_sentVideoSeen;
    quint32 m_keyFramesAtUp = 0;
    QElapsedTimer m_sentVideoQuiet;
    int m_sentVideoQuietReports = 0;
    int m_sentVideoAliveInARow = 0;
    bool m_sentVideoRetried = false;
    // The transport stopped receiving (a cut): its return is a new start for the cast.
    bool m_receivingLost = false;
    // Packets of the cast the other side had reported lost at the last report.
    qint64 m_sentVideoLost = 0;
    ConnectionState m_state = Disconnected;
    qint64 m_maxMessageSize = TLDataChannel::DefaultMaxMessageSize;
};
