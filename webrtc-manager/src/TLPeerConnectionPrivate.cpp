#include "TLPeerConnectionPrivate.h"

#include "ApplicationLogging.h"
#include "FileManager.h"
#include "LocalCaptureKeeper.h"
#include "PeerConnectionConfiguration.h"
#include "PeerConnectionObserverBridge.h"
#include "CpuBoundVideoEncoderFactory.h"
#include "PeerConnectionStatsCollector.h"
#include "RemoteDescriptionCheck.h"
#include "SharedPeerConnectionFactory.h"
#include "TLCommon.h"
#include "TLDataChannel.h"
#include "TLMediaStreamPrivate.h"
#include "TransportReceivingWatch.h"
#include "WebRTCLogging.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <api/media_stream_interface.h>
#include <api/media_types.h>
#include <pc/session_description.h>
#include <api/rtp_transceiver_interface.h>
#include <rtc_base/thread.h>

#include <algorithm>
#include <utility>

namespace {

const char *signalingStateName(webrtc::PeerConnectionInterface::SignalingState state)
{
    using S = webrtc::PeerConnectionInterface::SignalingState;
    switch (state) {
    case S::kStable:
        return "STABLE";
    case S::kHaveLocalOffer:
        return "HAVE_LOCAL_OFFER";
    case S::kHaveLocalPrAnswer:
        return "HAVE_LOCAL_PRANSWER";
    case S::kHaveRemoteOffer:
        return "HAVE_REMOTE_OFFER";
    case S::kHaveRemotePrAnswer:
        return "HAVE_REMOTE_PRANSWER";
    case S::kClosed:
        return "CLOSED";
    }
    return "CLOSED";
}

const char *iceConnectionStateName(webrtc::PeerConnectionInterface::IceConnectionState state)
{
    using S = webrtc::PeerConnectionInterface::IceConnectionState;
    switch (state) {
    case S::kIceConnectionNew:
        return "NEW";
    case S::kIceConnectionChecking:
        return "CHECKING";
    case S::kIceConnectionConnected:
        return "CONNECTED";
    case S::kIceConnectionCompleted:
        return "COMPLETED";
    case S::kIceConnectionFailed:
        return "FAILED";
    case S::kIceConnectionDisconnected:
        return "DISCONNECTED";
    case S::kIceConnectionClosed:
        return "CLOSED";
    case S::kIceConnectionMax:
        return "MAX";
    }
    return "MAX";
}

const char *iceGatheringStateName(webrtc::PeerConnectionInterface::IceGatheringState state)
{
    using S = webrtc::PeerConnectionInterface::IceGatheringState;
    switch (state) {
    case S::kIceGatheringNew:
        return "NEW";
    case S::kIceGatheringGathering:
        return "GATHERING";
    case S::kIceGatheringComplete:
        return "COMPLETE";
    }
    return "NEW";
}

// A chunk of at least this many bytes left in a channel's buffer is announced to the owner.
constexpr qint64 sendingFileNoticeBytes = 63489;

TLMediaStreamPrivate *nativeOf(const QSharedPointer<TLMediaStream> &stream)
{
    return dynamic_cast<TLMediaStreamPrivate *>(stream.data());
}

QString streamIdOf(const QSharedPointer<TLMediaStream> &stream)
{
    const TLMediaStreamPrivate *native = nativeOf(stream);
    return native ? native->streamId() : QString();
}

}

TLPeerConnectionPrivate::TLPeerConnectionPrivate(rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory,
                                                 bool receive, QObject *parent)
    : TLPeerConnection(parent)
    , m_factory(std::move(factory))
    , m_fileManager(std::make_unique<FileManager>())
    , m_receive(receive)
    , m_answerWait(offerAnswerWaitMs, offerSendsMost)
{
    connect(m_fileManager.get(), &FileManager::sendData, this, [this](const QByteArray &chunk) { sendData(chunk, QString()); });
    // Called in this thread, right after each chunk went out through sendData above.
    m_fileManager->setBufferedAmountReader([this] {
        const TLDataChannel *channel = sendingChannel();
        return channel ? channel->bufferedAmount() : qint64(0);
    });
    // A closed connection sends nothing more, whatever its channels still held.
    m_fileManager->setCarrierReader([this](const QObject *carrier) {
        FileManager::CarrierState state;
        for (const TLDataChannel *channel : findChildren<TLDataChannel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (channel != carrier)
                continue;
            state.sentBytes = channel->sentBytes();
            state.carrying = !m_closed && channel->isCarrying();
        }
        return state;
    });
    connect(m_fileManager.get(), &FileManager::receivedFile, this, [this](const QString &label, const QString &filename) {
        Q_EMIT peerConnectionReceivedFile(m_clientIdentifier, label, filename);
    });
    connect(m_fileManager.get(), &FileManager::reportError, this,
            [this](const QString &error) { Q_EMIT peerConnectionError(m_clientIdentifier, error); });
    connect(m_fileManager.get(), &FileManager::taskProgress, this, [this](const QString &label, double complete) {
        Q_EMIT peerConnectionFileProgress(m_clientIdentifier, label, complete);
    });
    connect(m_fileManager.get(), &FileManager::lostFile, this, [this](const QString &label, FileLoss reason) {
        Q_EMIT peerConnectionLostFile(m_clientIdentifier, label, reason);
    });
    // Checked before each chunk goes: one the other side cannot take is never handed over.
    m_fileManager->setMessageSizeReader([this] { return m_maxMessageSize; });
    connect(m_fileManager.get(), &FileManager::sendFailed, this,
            [this](const QUuid &transferId, const QString &fileName, FileSendFailure reason) {
                Q_EMIT peerConnectionFileNotSent(m_clientIdentifier, transferId, fileName, reason);
            });
    m_receivingStallTimer.setSingleShot(true);
    connect(&m_receivingStallTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcWebRTC, "%s: no file chunk came for %d ms after the end, closing with %d files unfinished",
                  qPrintable(description()), m_receivingStallTimer.interval(), m_fileManager->receivingCount());
        close();
    });
    m_closingDeadlineTimer.setSingleShot(true);
    connect(&m_closingDeadlineTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcWebRTC, "%s: the files still arriving %d ms after the end are given up, closing with %d unfinished",
                  qPrintable(description()), m_closingDeadlineTimer.interval(), m_fileManager->receivingCount());
        close();
    });
    m_offerHoldOff.setSingleShot(true);
    connect(&m_offerHoldOff, &QTimer::timeout, this, &TLPeerConnectionPrivate::endOfferHoldOff);
    connect(&m_answerWait, &OfferAnswerWait::copyDue, this, &TLPeerConnectionPrivate::onAnswerCopyDue);
    connect(&m_answerWait, &OfferAnswerWait::overdue, this, &TLPeerConnectionPrivate::onAnswerOverdue);
    m_keyFrameTimer.setSingleShot(true);
    connect(&m_keyFrameTimer, &QTimer::timeout, this, &TLPeerConnectionPrivate::repeatKeyFrames);
    m_observer = rtc::make_ref_counted<PeerConnectionObserverBridge>(this);

    if (m_factory) {
        webrtc::PeerConnectionDependencies dependencies(m_observer.get());
        auto result = m_factory->CreatePeerConnectionOrError(PeerConnectionConfiguration::build(),
                                                             std::move(dependencies));
        if (result.ok())
            m_peerConnection = result.MoveValue();
        else
            qCCritical(lcWebRTC, "%s: Could not create the native peer connection: %s", qPrintable(description()),
                       result.error().message());
    } else {
        qCCritical(lcWebRTC, "%s: No peer-connection factory", qPrintable(description()));
    }
    // Without a native connection there is nothing to negotiate: it behaves as a closed one.
    m_closed = !m_peerConnection;
    if (!m_closed) {
        m_receivingWatch = std::make_unique<TransportReceivingWatch>(
            SharedPeerConnectionFactory::instance()->networkThread(),
            [observer = m_observer](bool receiving) { observer->transportReceivingChanged(receiving); });
    }

    m_statsCollector = rtc::make_ref_counted<PeerConnectionStatsCollector>();
    m_statsCollector->setDelivered([observer = m_observer] { observer->statsDelivered(); });
    m_statsTimer.setInterval(PeerConnectionStatsCollector::intervalMs);
    connect(&m_statsTimer, &QTimer::timeout, this, &TLPeerConnectionPrivate::getStatsForConnection);
    if (!m_closed)
        m_statsTimer.start();
}

TLPeerConnectionPrivate::~TLPeerConnectionPrivate()
{
    // First of all: from here on no library callback reaches this object.
    m_observer->detach();
    m_destroying = true;
    close();
    // The channels let go of their native channels before the connection goes.
    delete m_ownChannel.data();
    delete m_announcedChannel.data();
    delete m_negotiatedChannel.data();
    // Earlier announced channels too: no channel may report a buffered amount to the file
    // manager once it is gone.
    qDeleteAll(findChildren<TLDataChannel *>(QString(), Qt::FindDirectChildrenOnly));
    m_fileManager.reset();
    m_localTransceivers.clear();
    m_pendingCandidates.clear();
    m_peerConnection = nullptr;
    m_statsCollector = nullptr;
    m_factory = nullptr;
}

QString TLPeerConnectionPrivate::description() const
{
    return QStringLiteral("%1:(id = %2 state = %3)")
        .arg(TLCommon::objectDescription(this), m_clientIdentifier,
             QString::fromLatin1(signalingStateName(signalingState())));
}

webrtc::PeerConnectionInterface::SignalingState TLPeerConnectionPrivate::signalingState() const
{
    return m_peerConnection ? m_peerConnection->signaling_state() : webrtc::PeerConnectionInterface::kClosed;
}

void TLPeerConnectionPrivate::warnClosed() const
{
    qCCritical(lcWebRTC, "%s: is being used after closed", qPrintable(description()));
}

bool TLPeerConnectionPrivate::isFileChunk(const QByteArray &data)
{
    return FileManager::isFileChunk(data);
}

TLPeerConnection::ConnectionState TLPeerConnectionPrivate::connectionState()
{
    return m_state;
}

void TLPeerConnectionPrivate::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

// ---- signalling input ----------------------------------------------------------------------

void TLPeerConnectionPrivate::handleSignalMessage(QVariantMap signal)
{
    const QString type = signal.value(QStringLiteral("type")).toString();
    if (m_closed) {
        warnClosed();
        return;
    }
    if (type == QLatin1String("candidate"))
        processCandidate(signal);
    else if (type == QLatin1String("offer") || type == QLatin1String("pranswer") || type == QLatin1String("answer"))
        processSessionDescription(type, signal);
    else
        qCWarning(lcWebRTC, "%s: Unknown SDP type: %s", qPrintable(description()), qPrintable(type));
}

void TLPeerConnectionPrivate::processCandidate(const QVariantMap &signal)
{
    const QVariant mid = signal.value(QStringLiteral("id"));
    const QVariant label = signal.value(QStringLiteral("label"));
    const QVariant line = signal.value(QStringLiteral("candidate"));
    bool labelOk = false;
    const int mLineIndex = label.toInt(&labelOk);
    if (!mid.isValid() || !line.isValid() || !labelOk || mLineIndex < 0 || line.toString().isEmpty()) {
        qCWarning(lcWebRTC, "%s: Can't parse received message.", qPrintable(description()));
        return;
    }

    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(
        webrtc::CreateIceCandidate(mid.toString().toStdString(), mLineIndex, line.toString().toStdString(), &error));
    if (!candidate) {
        qCWarning(lcWebRTC, "%s: Can't parse received candidate message. SdpParseError was: %s",
                  qPrintable(description()), error.description.c_str());
        return;
    }

    if (!m_remoteDescriptionGiven) {
        qCDebug(lcWebRTC, "%s: holding candidate until the remote description arrives: %s", qPrintable(description()),
                qPrintable(line.toString()));
        m_pendingCandidates.push_back(std::move(candidate));
        return;
    }
    applyCandidate(std::move(candidate));
}

void TLPeerConnectionPrivate::applyCandidate(std::unique_ptr<webrtc::IceCandidateInterface> candidate)
{
    std::string line;
    candidate->ToString(&line);
    // Chained behind any description still being applied, so a candidate never overtakes the
    // description it belongs to.
    m_peerConnection->AddIceCandidate(std::move(candidate),
                                      m_observer->candidateObserver(QString::fromStdString(line)));
}

void TLPeerConnectionPrivate::processSessionDescription(const QString &type, const QVariantMap &signal)
{
    const QString sdp = signal.value(QStringLiteral("sdp")).toString();
    if (sdp.isEmpty()) {
        qCWarning(lcWebRTC, "%s: Can't parse received session description message.", qPrintable(description()));
        refuseDescription(type, QStringLiteral("it is empty"));
        return;
    }
    const QString refusedLine = RemoteDescriptionCheck::unsupportedMediaLine(sdp);
    if (!refusedLine.isEmpty()) {
        qCWarning(lcWebRTC, "%s: Refused a session description %s with a media section this side cannot handle: %s",
                  qPrintable(description()), qPrintable(type), qPrintable(refusedLine));
        refuseDescription(type, QStringLiteral("a media section this side cannot handle: ") + refusedLine);
        return;
    }
    const absl::optional<webrtc::SdpType> sdpType = webrtc::SdpTypeFromString(type.toStdString());
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> remote =
        sdpType ? webrtc::CreateSessionDescription(*sdpType, sdp.toStdString(), &error) : nullptr;
    if (!remote) {
        qCWarning(lcWebRTC, "%s: Can't parse received session description message. SdpParseError was: %s",
                  qPrintable(description()), error.description.c_str());
        refuseDescription(type, QStringLiteral("it cannot be parsed: ") + QString::fromStdString(error.description));
        return;
    }
    const QString refusedSection = RemoteDescriptionCheck::unsupportedSection(*remote);
    if (!refusedSection.isEmpty()) {
        qCWarning(lcWebRTC, "%s: Refused a session description %s with a media section this side cannot handle: %s",
                  qPrintable(description()), qPrintable(type), qPrintable(refusedSection));
        refuseDescription(type, QStringLiteral("a media section this side cannot handle: ") + refusedSection);
        return;
    }
    qCDebug(lcWebRTC, "%s: Received session description %s : %s", qPrintable(description()), qPrintable(type),
            qPrintable(sdp));

    const bool isOffer = type == QLatin1String("offer");
    if (isOffer && m_receive && sdp == m_offerInHand) {
        // The other side sends an offer again while it waits for the answer (the first may have
        // been lost). Taken again while its answer is being made, it would meet that answer in
        // the wrong state and end the connection; the answer goes out in a moment anyway.
        qCDebug(lcWebRTC, "%s: the offer being answered came again", qPrintable(description()));
        return;
    }
    if (isOffer && m_receive)
        m_offerInHand = sdp;
    const bool isAnswer = !m_receive && type == QLatin1String("answer");
    // A second answer to the open offer (the hub answered it again when it was sent again) while
    // the first is still being applied would only fail, and be taken for a refusal of the offer.
    const bool answerAwaited =
        isAnswer && m_answerWait.isWaiting() && signalingState() == webrtc::PeerConnectionInterface::kHaveLocalOffer;
    if (isAnswer && answerAwaited && m_earlierAnswersMayCome) {
        // An answer to an offer given up or to a copy of one, late: it would be refused as an
        // answer to this one (and the offer given up with it) or, taken, leave the two sides
        // disagreeing on what was settled. This offer's own answer is still on its way. With no
        // such answer to come, one with other sections is the other side's to this offer, and
        // the library refuses it as such.
        const QString another = answersAnotherOffer(*remote);
        if (!another.isEmpty()) {
            OCLOG_WARN("{}: an answer that cannot be the one to our open offer came ({}); it is left, the offer "
                       "still waits for its own",
                       description(), another);
            return;
        }
    }
    const bool takenNow = m_receive
                          || (isAnswer ? answerAwaited
                                       : signalingState() == webrtc::PeerConnectionInterface::kHaveLocalOffer);
    if (takenNow) {
        if (isAnswer) {
            mendAnswer(*remote);
            m_earlierAnswersMayCome = m_answerWait.sends() > 1;
            m_answerWait.end();
            m_takenAnswerUfrag = RemoteDescriptionCheck::iceUfrag(*remote);
            m_takenAnswerSections = RemoteDescriptionCheck::sectionNames(*remote);
        }
        m_peerConnection->SetRemoteDescription(std::move(remote), m_observer->setRemoteDescriptionObserver(type));
        if (!m_remoteDescriptionGiven) {
            m_remoteDescriptionGiven = true;
            auto pending = std::move(m_pendingCandidates);
            m_pendingCandidates.clear();
            if (!pending.empty())
                qCDebug(lcWebRTC, "%s: applying %d candidate(s) that came before the description",
                        qPrintable(description()), int(pending.size()));
            for (auto &candidate : pending)
                applyCandidate(std::move(candidate));
        }
    } else {
        qCWarning(lcWebRTC,
                  "%s: Got remote answer but we are in the wrong state to use it. We are just discarding it.",
                  qPrintable(description()));
        if (isAnswer)
            checkUnawaitedAnswer(*remote);
    }

    if (isOffer) {
        makeDataChannels();
        m_peerConnection->CreateAnswer(m_observer->createDescriptionObserver().get(),
                                       webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
    }
}

// ---- negotiation ---------------------------------------------------------------------------

void TLPeerConnectionPrivate::requestRenegotiation(bool needIceRestart)
{
    qCDebug(lcWebRTC, "%s: requestRenegotiation", qPrintable(description()));
    if (m_closed) {
        warnClosed();
        return;
    }
    if (m_closingAfterReceiving) {
        // Nobody carries an offer any more; the files under way either make it or are given up.
        qCDebug(lcWebRTC, "%s: no renegotiation while closing after the files", qPrintable(description()));
        return;
    }
    if (needIceRestart)
        m_needIceRestart = true;
    ++m_offerRequests;

    const auto state = signalingState();
    // While an exchange is open a new offer would cross the answer on its way back: the request
    // waits for STABLE instead.
    if (state != webrtc::PeerConnectionInterface::kStable)
        m_renegotiationPending = true;
    else
        queueRenegotiate();

    // An offer still waiting for its answer may have been lost on the way: send it again.
    if (state == webrtc::PeerConnectionInterface::kHaveLocalOffer)
        sendOfferAgain("an offer was asked for while it waited");
}

void TLPeerConnectionPrivate::sendOfferAgain(const char *why)
{
    const int sentBefore = m_answerWait.sends();
    if (!m_answerWait.sendAgain()) {
        if (m_answerWait.isWaiting())
            OCLOG_INFO("{}: our offer is not sent again ({}): it went {} times already", description(), why,
                       sentBefore);
        return;
    }
    OCLOG_INFO("{}: sending our offer again ({}); its answer has {} ms from now", description(), why,
               m_answerWait.waitMs());
    sendDescription(localDescription());
}

void TLPeerConnectionPrivate::queueRenegotiate()
{
    QMetaObject::invokeMethod(this, &TLPeerConnectionPrivate::renegotiate, Qt::QueuedConnection);
}

void TLPeerConnectionPrivate::renegotiate()
{
    makeDataChannels();
    m_renegotiationPending = false;
    qCDebug(lcWebRTC, "%s: renegotiate (receive=%d) (needIceRestart=%d)", qPrintable(description()), int(m_receive),
            int(m_needIceRestart));
    if (m_closed) {
        warnClosed();
        return;
    }
    // Asked for before the session ended while files still arrive: nobody carries an offer now.
    if (m_closingAfterReceiving)
        return;
    if (m_receive) {
        Q_EMIT peerConnectionRequestRenegotiate(m_clientIdentifier);
        return;
    }
    if (m_offerHoldOff.isActive()) {
        qCDebug(lcWebRTC, "%s: the next offer waits %d ms more after a refused answer", qPrintable(description()),
                m_offerHoldOff.remainingTime());
        m_renegotiationPending = true;
        return;
    }
    if (m_offerInProgress || signalingState() != webrtc::PeerConnectionInterface::kStable) {
        // Asked for before the offer under way was built (a stream added and an offer asked for
        // in one go, both of which ask for one), the request is carried by that offer.
        if (requestsCarriedByLastOffer()) {
            qCDebug(lcWebRTC, "%s: the offer under way carries what was asked for", qPrintable(description()));
            return;
        }
        qCDebug(lcWebRTC, "%s: an offer is under way, the next one follows its exchange", qPrintable(description()));
        // Not lost: it runs when the exchange of the outstanding offer is over.
        m_renegotiationPending = true;
        return;
    }
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.ice_restart = m_needIceRestart;
    m_offerRestartsIce = m_needIceRestart;
    m_needIceRestart = false;
    m_offerInProgress = true;
    m_offerRequestsCarried = m_offerRequests;
    m_peerConnection->CreateOffer(m_observer->createDescriptionObserver().get(), options);
}

bool TLPeerConnectionPrivate::requestsCarriedByLastOffer() const
{
    return m_offerRequests == m_offerRequestsCarried && !m_needIceRestart;
}

void TLPeerConnectionPrivate::makeDataChannels()
{
    if (m_closed) {
        warnClosed();
        return;
    }
    if (!m_ownChannel) {
        m_ownChannel = new TLDataChannel(m_peerConnection, m_clientIdentifier, 0, this);
        followChannel(m_ownChannel);
    }
    if (!m_negotiatedChannel) {
        m_negotiatedChannel = new TLDataChannel(m_peerConnection, m_clientIdentifier,
                                                TLDataChannel::NegotiatedChannelId, this);
        followChannel(m_negotiatedChannel);
    }
}

void TLPeerConnectionPrivate::onNegotiationNeeded(uint32_t eventId)
{
    if (m_closed || m_closingAfterReceiving)
        return;
    m_negotiationEventId = eventId;
    // The library stales an event when an exchange already under way covers the change, and
    // raises a fresh one when it is over and something is still left to negotiate.
    if (!m_peerConnection->ShouldFireNegotiationNeededEvent(eventId))
        return;
    if (!m_receive && m_offerInProgress) {
        // Our own offer may or may not hold the change, depending on when the library made it:
        // asked again once that exchange is over.
        m_negotiationCheckPending = true;
        return;
    }
    qCDebug(lcWebRTC, "%s: renegotiation needed", qPrintable(description()));
    if (m_receive)
        Q_EMIT peerConnectionRequestRenegotiate(m_clientIdentifier);
    else
        requestRenegotiation(false);
}

void TLPeerConnectionPrivate::onDescriptionCreated(std::unique_ptr<webrtc::SessionDescriptionInterface> created)
{
    if (m_closed) {
        warnClosed();
        return;
    }
    const auto state = signalingState();
    qCDebug(lcWebRTC, "%s: session description success %s (have local=%d, have remote=%d, state = %d)",
            qPrintable(description()), webrtc::SdpTypeToString(created->GetType()),
            int(m_peerConnection->local_description() != nullptr),
            int(m_peerConnection->remote_description() != nullptr), int(state));
    m_peerConnection->SetLocalDescription(std::move(created), m_observer->setLocalDescriptionObserver());
}

void TLPeerConnectionPrivate::onDescriptionFailed(const QString &error)
{
    qCWarning(lcWebRTC, "%s: session description failed: %s", qPrintable(description()), qPrintable(error));
    // One failed offer must not refuse every later renegotiation, nor stand for the requests it
    // was to carry.
    if (!m_receive && m_offerInProgress)
        m_offerRequestsCarried = 0;
    m_offerInProgress = false;
    m_offerInHand.clear();
}

void TLPeerConnectionPrivate::onLocalDescriptionSet(bool ok, const QString &error)
{
    m_offerInProgress = false;
    m_offerInHand.clear();
    if (!ok) {
        qCWarning(lcWebRTC, "set local session description failed %s", qPrintable(error));
        close();
        return;
    }
    if (m_closed)
        return;
    const QVariantMap local = localDescription();
    qCDebug(lcWebRTC, "set local session description success %s",
            qPrintable(local.value(QStringLiteral("type")).toString()));
    if (local.value(QStringLiteral("type")).toString() == QLatin1String("offer"))
        m_answerWait.begin();
    sendDescription(local);
}

void TLPeerConnectionPrivate::onRemoteDescriptionSet(const QString &type, bool ok, const QString &error)
{
    if (!ok) {
        qCWarning(lcWebRTC, "%s: set remote session description failed: %s", qPrintable(description()),
                  qPrintable(error));
        warnRefused(type, error);
        if (type == QLatin1String("offer"))
            m_offerInHand.clear();
        if (!m_receive && type == QLatin1String("answer") && !m_closed)
            recoverFromRefusedAnswer(error);
        return;
    }
    qCDebug(lcWebRTC, "%s: set remote session description success %s", qPrintable(description()), qPrintable(type));
    const bool answer = !m_receive && type == QLatin1String("answer");
    if (answer && m_offersGivenUp > 0) {
        OCLOG_INFO("{}: the answer was taken after {} offers refused or unanswered", description(), m_offersGivenUp);
        m_offersGivenUp = 0;
    }
    updateMaxMessageSize();
    // Not every change of what the other side sends comes with a track or stream callback.
    syncRemoteStreams();
    // A cast newly agreed on a connection that is already up: watched from now.
    if (answer && !m_closed && isIceConnected() && !m_watchingSentVideo && sendsVideo())
        watchSentVideo();
    if (answer && !m_closed)
        Q_EMIT answerTaken();
}

void TLPeerConnectionPrivate::warnRefused(const QString &type, const QString &reason) const
{
    OCLOG_WARN("{}: refused the {} of the other side: {}", description(), type, reason);
}

void TLPeerConnectionPrivate::refuseDescription(const QString &type, const QString &reason)
{
    warnRefused(type, reason);
    // Only the first answer to the offer that is still open settles it: a second one (to the
    // same offer sent again) is no further refusal.
    if (!m_receive && type == QLatin1String("answer") && m_answerWait.isWaiting()
        && signalingState() == webrtc::PeerConnectionInterface::kHaveLocalOffer)
        recoverFromRefusedAnswer(reason);
}

void TLPeerConnectionPrivate::mendAnswer(webrtc::SessionDescriptionInterface &answer)
{
    // Our offer belongs to the signalling thread: it is read there.
    QStringList mended;
    auto mend = [this, &answer, &mended] {
        if (const webrtc::SessionDescriptionInterface *offer = m_peerConnection->pending_local_description())
            mended = RemoteDescriptionCheck::rejectWhatTheOfferRejected(*offer, answer);
    };
    if (rtc::Thread *signalingThread = m_peerConnection->signaling_thread())
        signalingThread->BlockingCall(mend);
    else
        mend();
    if (!mended.isEmpty())
        OCLOG_INFO("{}: the answer keeps media sections that our offer rejected ({}); they are read as rejected",
                   description(), mended.join(QStringLiteral(", ")));
}

void TLPeerConnectionPrivate::recoverFromRefusedAnswer(const QString &reason)
{
    // A copy of the refused answer, or the one answer, coming again, is not taken for a true one.
    m_takenAnswerUfrag.clear();
    m_takenAnswerSections.clear();
    giveUpOffer("refused offer");
    Q_EMIT answerRefused(reason);
}

void TLPeerConnectionPrivate::onAnswerCopyDue()
{
    // The wait is kept only while the offer is open; it ends with the answer, the give-up, the
    // end of the session and the close.
    OCLOG_WARN("{}: our offer has had no answer for {} ms; sending it again", description(), m_answerWait.waitMs());
    sendDescription(localDescription());
}

void TLPeerConnectionPrivate::onAnswerOverdue()
{
    if (m_closed || m_closingAfterReceiving || signalingState() != webrtc::PeerConnectionInterface::kHaveLocalOffer)
        return;
    // Read before the offer is given up: a rollback or a close changes what the senders hold.
    const bool castWaited = m_localStream && !m_localTransceivers.empty() && !sendsVideo();
    OCLOG_WARN("{}: our offer is still unanswered {} ms after it was last sent{}; giving it up", description(),
               m_answerWait.waitMs(), castWaited ? " (the cast waits for it)" : "");
    m_earlierAnswersMayCome = true;
    // Told first: whoever hears it reads the connection as it stood while the offer was out.
    Q_EMIT offerUnanswered(castWaited);
    if (!m_closed)
        giveUpOffer("unanswered offer");
}

QString TLPeerConnectionPrivate::answersAnotherOffer(const webrtc::SessionDescriptionInterface &answer) const
{
    // Our offer belongs to the signalling thread: it is read there.
    QStringList offered;
    auto read = [this, &offered] {
        if (const webrtc::SessionDescriptionInterface *offer = m_peerConnection->pending_local_description())
            offered = RemoteDescriptionCheck::sectionNames(*offer);
    };
    if (rtc::Thread *signalingThread = m_peerConnection->signaling_thread())
        signalingThread->BlockingCall(read);
    else
        read();
    const QStringList answered = RemoteDescriptionCheck::sectionNames(answer);
    if (RemoteDescriptionCheck::sameSections(answered, offered))
        return QString();
    return QStringLiteral("its media sections are %1, our offer's %2")
        .arg(answered.join(QLatin1Char(',')), offered.join(QLatin1Char(',')));
}

void TLPeerConnectionPrivate::checkUnawaitedAnswer(const webrtc::SessionDescriptionInterface &answer)
{
    if (m_closed || m_closingAfterReceiving || m_takenAnswerUfrag.isEmpty())
        return;
    // The answers to one offer, and to its copies, carry the same credentials: the other side
    // changes them only when an offer asks it to. One that differs for the same sections came
    // after the one taken, and so answers the later offer: the one taken answered an earlier
    // offer, whose credentials the other side no longer uses. The routes carry the other side's
    // answers in the order it made them, so the true answer is always the later one.
    const QString ufrag = RemoteDescriptionCheck::iceUfrag(answer);
    if (ufrag.isEmpty() || ufrag == m_takenAnswerUfrag
        || !RemoteDescriptionCheck::sameSections(RemoteDescriptionCheck::sectionNames(answer), m_takenAnswerSections))
        return;
    OCLOG_WARN("{}: the answer taken for our last offer answered an earlier one (the other side's credentials are "
               "those of a later answer now); restarting ICE",
               description());
    m_takenAnswerUfrag.clear();
    m_takenAnswerSections.clear();
    requestRenegotiation(true);
}

void TLPeerConnectionPrivate::giveUpOffer(const char *what)
{
    m_answerWait.end();
    // Once the session ended, no offer is made again: the files still arriving need none.
    if (m_closingAfterReceiving) {
        OCLOG_INFO("{}: the {} is let go of; the session has ended", description(), what);
        return;
    }
    ++m_offersGivenUp;
    const int holdOff = TLCommon::doubledWaitMs(refusedAnswerRetryFirstMs, refusedAnswerRetryMostMs, m_offersGivenUp - 1);
    // What the offer asked for is still wanted: it is asked for again after the hold-off.
    m_renegotiationPending = true;
    ++m_offerRequests;
    m_needIceRestart = m_needIceRestart || m_offerRestartsIce;
    m_offerHoldOff.start(holdOff);
    if (signalingState() != webrtc::PeerConnectionInterface::kHaveLocalOffer) {
        OCLOG_WARN("{}: a new offer follows in {} ms", description(), holdOff);
    } else if (offerBringsSections()) {
        // The other side answered, or may have taken the offer without an answer reaching us, so
        // it may hold the offer as settled, sections and all. Rolled back, the sections would be
        // offered again under new names, which the other side refuses as out of order: the two
        // could never agree again on this connection. It closes, as one that can no longer
        // negotiate, and its owner makes a new one.
        OCLOG_WARN("{}: the {} brought media sections the other side may hold now; the connection closes",
                   description(), what);
        close();
    } else {
        // Back to the exchange that was last settled: the media and data channels it set up
        // carry on meanwhile, untouched by the given-up one.
        OCLOG_WARN("{}: rolling the {} back; a new one follows in {} ms", description(), what, holdOff);
        m_peerConnection->SetLocalDescription(
            webrtc::CreateSessionDescription(webrtc::SdpType::kRollback, std::string()), m_observer->rollbackObserver());
    }
}

bool TLPeerConnectionPrivate::offerBringsSections() const
{
    // The descriptions belong to the signalling thread: they are read there.
    bool brings = false;
    auto read = [this, &brings] {
        const webrtc::SessionDescriptionInterface *offer = m_peerConnection->pending_local_description();
        const webrtc::SessionDescriptionInterface *settled = m_peerConnection->current_local_description();
        if (!offer || !offer->description())
            return;
        for (const cricket::ContentInfo &content : offer->description()->contents()) {
            if (!settled || !settled->description() || !settled->description()->GetContentByName(content.name)) {
                brings = true;
                return;
            }
        }
    };
    if (rtc::Thread *signalingThread = m_peerConnection->signaling_thread())
        signalingThread->BlockingCall(read);
    else
        read();
    return brings;
}

void TLPeerConnectionPrivate::onOfferRolledBack(bool ok, const QString &error)
{
    if (ok) {
        qCDebug(lcWebRTC, "%s: offer rolled back", qPrintable(description()));
        return;
    }
    if (m_closed)
        return;
    // The library refuses every description from now on (a refusal while it applied the answer
    // to its transports leaves it so): nothing can be negotiated on this connection any more.
    // It closes, as on a failed local description, and its owner makes a new one.
    OCLOG_WARN("{}: the offer could not be rolled back ({}); the connection can no longer negotiate and closes",
               description(), error);
    close();
}

void TLPeerConnectionPrivate::endOfferHoldOff()
{
    if (m_closed || m_closingAfterReceiving || !m_renegotiationPending || signalingState() != webrtc::PeerConnectionInterface::kStable)
        return;
    m_renegotiationPending = false;
    queueRenegotiate();
}

QVariantMap TLPeerConnectionPrivate::localDescription() const
{
    if (!m_peerConnection)
        return {};
    // The description belongs to the signalling thread: it is written out there.
    std::string type;
    std::string sdp;
    auto read = [this, &type, &sdp] {
        if (const webrtc::SessionDescriptionInterface *local = m_peerConnection->local_description()) {
            type = local->type();
            local->ToString(&sdp);
        }
    };
    if (rtc::Thread *signalingThread = m_peerConnection->signaling_thread())
        signalingThread->BlockingCall(read);
    else
        read();
    return {{QStringLiteral("type"), QString::fromStdString(type)}, {QStringLiteral("sdp"), QString::fromStdString(sdp)}};
}

void TLPeerConnectionPrivate::sendDescription(const QVariantMap &local)
{
    const QString type = local.value(QStringLiteral("type")).toString();
    const QString sdp = local.value(QStringLiteral("sdp")).toString();
    if (sdp.isEmpty()) {
        // Nothing the other side could use: an empty description would only break its state.
        qCCritical(lcWebRTC, "%s: sdp is NULL", qPrintable(description()));
        return;
    }
    // The type tells a support case how far the negotiation got; the description itself (tens of
    // lines) only with the media layer's debug switch on.
    qCInfo(lcWebRTC, "%s: Sending session description %s (%d bytes)", qPrintable(description()), qPrintable(type),
           int(sdp.size()));
    qCDebug(lcWebRTC, "%s: session description %s : %s", qPrintable(description()), qPrintable(type),
            qPrintable(sdp));
    emitSignalMessage(local);
}

void TLPeerConnectionPrivate::emitSignalMessage(const QVariantMap &inner)
{
    Q_EMIT peerConnectionSignalMessage(m_clientIdentifier, QVariantMap{{QStringLiteral("signalMessage"), inner}});
}

void TLPeerConnectionPrivate::onLocalCandidate(const QString &mid, int mLineIndex, const QString &candidate)
{
    if (m_closed)
        return;
    qCDebug(lcWebRTC, "%s: %s %i", qPrintable(description()), "TLPeerConnectionPrivate::OnIceCandidate", mLineIndex);
    emitSignalMessage(QVariantMap{{QStringLiteral("id"), mid},
                                  {QStringLiteral("label"), mLineIndex},
                                  {QStringLiteral("candidate"), candidate},
                                  {QStringLiteral("type"), QStringLiteral("candidate")}});
}

void TLPeerConnectionPrivate::onLocalCandidateError()
{
    qCCritical(lcWebRTC, "%s: IceCandidate error", qPrintable(description()));
}

void TLPeerConnectionPrivate::onCandidateApplied(const QString &candidate, bool ok, const QString &error)
{
    if (ok)
        qCInfo(lcWebRTC, "%s: Received candidate: %s", qPrintable(description()), qPrintable(candidate));
    else
        qCWarning(lcWebRTC, "%s: Failed to apply the received candidate (%s)", qPrintable(description()),
                  qPrintable(error));
}

// ---- state changes -------------------------------------------------------------------------

void TLPeerConnectionPrivate::onSignalingChange(webrtc::PeerConnectionInterface::SignalingState state)
{
    qCDebug(lcWebRTC, "%s: signal state changed = %s (%d)", qPrintable(description()), signalingStateName(state),
            int(state));
    using S = webrtc::PeerConnectionInterface::SignalingState;
    switch (state) {
    case S::kStable:
        // A request the answered offer carried is settled with it.
        if (m_renegotiationPending && !m_receive && requestsCarriedByLastOffer()) {
            qCDebug(lcWebRTC, "%s: the answered offer carried every request made before it", qPrintable(description()));
            m_renegotiationPending = false;
        }
        if (m_renegotiationPending) {
            m_renegotiationPending = false;
            m_negotiationCheckPending = false;
            queueRenegotiate();
        } else if (m_negotiationCheckPending && !m_closed) {
            m_negotiationCheckPending = false;
            onNegotiationNeeded(m_negotiationEventId);
        }
        setState(Connected);
        break;
    case S::kHaveLocalOffer:
    case S::kHaveLocalPrAnswer:
    case S::kHaveRemoteOffer:
    case S::kHaveRemotePrAnswer:
        // A new offer over a transport that carries packets changes what is sent, not whether the
        // other side is there: a session stays Connected through it, however slowly the answer
        // comes back over a busy route.
        if (!isIceConnected())
            setState(Connecting);
        break;
    case S::kClosed:
        dropRemoteStreams();
        setState(Disconnected);
        Q_EMIT peerConnectionDisconnected(m_clientIdentifier);
        break;
    }
}

void TLPeerConnectionPrivate::onIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state)
{
    qCDebug(lcWebRTC, "%s: ice state changed = %s (%d)", qPrintable(description()), iceConnectionStateName(state),
            int(state));
    const bool wasConnected = isIceConnected();
    using S = webrtc::PeerConnectionInterface::IceConnectionState;
    switch (state) {
    case S::kIceConnectionNew:
        setIceState(IceNew);
        break;
    case S::kIceConnectionChecking:
        setIceState(IceChecking);
        break;
    case S::kIceConnectionConnected:
    case S::kIceConnectionCompleted:
        setIceState(IceConnected);
        break;
    case S::kIceConnectionDisconnected:
        setIceState(IceDisconnected);
        break;
    case S::kIceConnectionFailed:
        setIceState(IceFailed);
        break;
    case S::kIceConnectionClosed:
    case S::kIceConnectionMax:
        setIceState(IceClosed);
        break;
    }
    if (!isIceConnected()) {
        // Whatever the cast sends now goes nowhere: it is judged again once the transport is back.
        m_watchingSentVideo = false;
    } else if (!wasConnected && !m_closed) {
        watchTransport();
        transportUp("ICE connected");
    }
    switch (state) {
    case S::kIceConnectionConnected:
        setState(Connected);
        Q_EMIT peerConnectionDidConnect(m_clientIdentifier);
        break;
    case S::kIceConnectionDisconnected:
        setState(Connecting);
        break;
    case S::kIceConnectionFailed:
        if (!m_closed)
            requestRenegotiation(true);
        break;
    default:
        break;
    }
}

void TLPeerConnectionPrivate::onConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state)
{
    // ICE may be connected a while before DTLS is: media can only go once both are. The key
    // frames already asked for wait in the encoder for its next frame; these make sure one comes
    // after the transport became writable.
    if (state == webrtc::PeerConnectionInterface::PeerConnectionState::kConnected && !m_closed && sendsVideo())
        sendKeyFrames("transport connected");
}

void TLPeerConnectionPrivate::onReceivingChange(bool receiving)
{
    qCDebug(lcWebRTC, "%s: the transport %s", qPrintable(description()), receiving ? "receives again" : "stopped receiving");
    if (!receiving) {
        m_receivingLost = true;
        return;
    }
    // The connection stayed up: key frames for a picture lost in the lapse, but the watch on the
    // sent cast goes on as it was. A quiet connection on a busy machine lapses now and then with
    // no cut at all, and a cast that sends nothing must not be judged from the start each time.
    if (std::exchange(m_receivingLost, false) && !m_closed && isIceConnected() && sendsVideo())
        sendKeyFrames("the transport receives again");
}

void TLPeerConnectionPrivate::watchTransport()
{
    if (!m_receivingWatch || !m_peerConnection)
        return;
    // Bundled: media and data share one transport, which any section shows.
    rtc::scoped_refptr<webrtc::DtlsTransportInterface> transport;
    for (const auto &transceiver : m_peerConnection->GetTransceivers()) {
        if (!transceiver->stopped() && (transport = transceiver->sender()->dtls_transport()))
            break;
    }
    m_receivingWatch->watch(transport, transport ? nullptr : m_peerConnection->GetSctpTransport());
}

void TLPeerConnectionPrivate::onSelectedPathChange()
{
    watchTransport();
    if (!m_closed && isIceConnected() && sendsVideo())
        sendKeyFrames("a new path");
}

void TLPeerConnectionPrivate::onStatsDelivered()
{
    if (m_closed)
        return;
    const PeerConnectionStatsCollector::SentVideo now = m_statsCollector->sentVideo();
    // The other side lost packets of the cast since the last report: it may lack the picture the
    // next frames build on, and it may never ask for a new one.
    const qint64 lost = std::exchange(m_sentVideoLost, now.packetsLost);
    if (now.packetsLost > lost && isIceConnected() && sendsVideo()) {
        OCLOG_INFO("{}: the other side reports {} packets of the cast lost; a key frame follows", description(),
                   now.packetsLost - lost);
        CpuBoundVideoEncoderFactory::requestKeyFrames();
    }
    judgeSentVideo(now);
}

void TLPeerConnectionPrivate::onIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state)
{
    qCDebug(lcWebRTC, "%s: ice gathering state changed = %s (%d)", qPrintable(description()),
            iceGatheringStateName(state), int(state));
}

// ---- data ----------------------------------------------------------------------------------

void TLPeerConnectionPrivate::onDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel)
{
    if (m_closed)
        return;
    // A later announcement replaces the pointer; the older wrapper stays a child until the end.
    m_announcedChannel = new TLDataChannel(channel, m_clientIdentifier, this);
    followChannel(m_announcedChannel);
}

void TLPeerConnectionPrivate::followChannel(TLDataChannel *channel)
{
    channel->setMaxMessageSize(m_maxMessageSize);
    connect(channel, &TLDataChannel::message, this, &TLPeerConnectionPrivate::OnMessage);
    connect(channel, &TLDataChannel::opened, this, [this] {
        if (!m_closed)
            noteDataChannelOpen();
    });
    // A chunk that waited in the channel while the other side's limit became smaller: its file is
    // not sent after all. Queued: the channel is in the middle of sending.
    connect(
        channel, &TLDataChannel::messageDropped, this,
        [this](const QByteArray &data, qint64 limit) {
            if (m_fileManager && isFileChunk(data))
                m_fileManager->chunkNotSent(data, FileChunksTooLarge, limit);
        },
        Qt::QueuedConnection);
    // A chunk the channel would not carry (closing, closed, or refused by the library) leaves a
    // hole: its file is not sent. Queued, as above.
    connect(
        channel, &TLDataChannel::messageRefused, this,
        [this](const QByteArray &data) {
            if (m_fileManager && isFileChunk(data))
                m_fileManager->chunkNotSent(data, FileInterrupted, 0);
        },
        Qt::QueuedConnection);
    // A file stands or falls with what each channel that took a chunk of it sends. In this
    // thread, as the channel hands it over.
    connect(channel, &TLDataChannel::messageAccepted, this, [this, channel](const QByteArray &data, qint64 acceptedEnd) {
        if (m_fileManager && isFileChunk(data))
            m_fileManager->chunkAccepted(data, channel, acceptedEnd);
    });
    // What the files were going on takes nothing more: the files still being read are not sent.
    connect(channel, &TLDataChannel::closed, this, [this, channel] {
        if (m_fileManager && channel == sendingChannel())
            m_fileManager->interruptSending(QStringLiteral("its data channel closed"));
    });
    // Closed at last: what it still held as it closed has gone, or was dropped.
    connect(channel, &TLDataChannel::ended, this, [this] {
        if (m_fileManager)
            m_fileManager->settleHandedOver(QStringLiteral("its data channel closed"));
    });
    // Back-pressure acts on the signalling thread where the library reports it; the file
    // manager outlives every channel wrapper (see the destructor).
    FileManager *files = m_fileManager.get();
    connect(
        channel, &TLDataChannel::bufferAmountChange, files,
        [this, files](qlonglong amount) {
            files->bufferedAmountChanged(amount);
            if (amount >= sendingFileNoticeBytes) {
                QMetaObject::invokeMethod(
                    this, [this] { Q_EMIT peerConnectionDataBuffer(m_clientIdentifier, QByteArrayLiteral("{\"request\":\"sendingFile\"}")); },
                    Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
}

void TLPeerConnectionPrivate::updateMaxMessageSize()
{
    if (!m_peerConnection)
        return;
    // The description belongs to the signalling thread: it is read there.
    qint64 limit = TLDataChannel::DefaultMaxMessageSize;
    auto read = [this, &limit] { limit = TLDataChannel::maxMessageSizeOf(m_peerConnection->remote_description()); };
    if (rtc::Thread *signalingThread = m_peerConnection->signaling_thread())
        signalingThread->BlockingCall(read);
    else
        read();
    if (limit != m_maxMessageSize)
        qCInfo(lcWebRTC, "%s: the other side takes data-channel messages of up to %lld bytes", qPrintable(description()),
               static_cast<long long>(limit));
    m_maxMessageSize = limit;
    // Earlier announced channels too: they still carry what was queued on them.
    for (TLDataChannel *channel : findChildren<TLDataChannel *>(QString(), Qt::FindDirectChildrenOnly))
        channel->setMaxMessageSize(limit);
}

void TLPeerConnectionPrivate::sendFile(QString path, QUuid transferId)
{
    m_fileManager->sendFile(path, transferId);
}

TLDataChannel *TLPeerConnectionPrivate::sendingChannel() const
{
    if (m_negotiatedChannel && m_negotiatedChannel->isReady())
        return m_negotiatedChannel;
    return m_ownChannel;
}

void TLPeerConnectionPrivate::sendData(QByteArray data, QString label)
{
    if (TLDataChannel *channel = sendingChannel()) {
        channel->send(data, label);
        return;
    }
    qCDebug(lcWebRTC, "%s: no data channel yet, dropping %d bytes", qPrintable(description()), int(data.size()));
    if (isFileChunk(data))
        m_fileManager->chunkNotSent(data, FileNoChannel, 0);
}

void TLPeerConnectionPrivate::OnMessage(QByteArray data)
{
    noteHeard();
    if (m_closingAfterReceiving) {
        // The session is over: only the files on their way still count.
        if (!isFileChunk(data)) {
            qCDebug(lcWebRTC, "%s: dropped a message of %d bytes that came after the end", qPrintable(description()),
                    int(data.size()));
            return;
        }
        // Only a file under way moves the wait on: chunks of transfers that begin now are
        // dropped and do not hold the connection open.
        const bool advanced = m_fileManager->handleChunk(data);
        if (m_fileManager->receivingCount() == 0)
            close();
        else if (advanced && m_closingAfterReceiving)
            m_receivingStallTimer.start();
        return;
    }
    if (isFileChunk(data)) {
        m_fileManager->handleChunk(data);
        Q_EMIT peerConnectionDataBuffer(m_clientIdentifier, QByteArrayLiteral("{\"request\":\"receivingFile\"}"));
        return;
    }
    Q_EMIT peerConnectionDataBuffer(m_clientIdentifier, data);
}

// ---- media ---------------------------------------------------------------------------------

void TLPeerConnectionPrivate::addStream(QSharedPointer<TLMediaStream> stream)
{
    removeStream();
    m_localStream = stream;
    if (!stream)
        return;
    if (m_closed) {
        warnClosed();
        return;
    }
    const TLMediaStreamPrivate *native = nativeOf(stream);
    const rtc::scoped_refptr<webrtc::MediaStreamInterface> nativeStream = native ? native->stream() : nullptr;
    if (!nativeStream) {
        qCWarning(lcWebRTC, "%s Error: Could not add media stream", qPrintable(description()));
        return;
    }
    // Each track gets a transceiver of its own, carrying the stream's id so that the other side
    // regroups the tracks into this one stream. Never one taken over from an earlier stream: the
    // library can hand such a transceiver's old stream id back to it after a later exchange.
    webrtc::RtpTransceiverInit init;
    init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
    init.stream_ids = {nativeStream->id()};
    std::vector<rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>> tracks;
    for (const auto &track : nativeStream->GetAudioTracks())
        tracks.emplace_back(track);
    for (const auto &track : nativeStream->GetVideoTracks())
        tracks.emplace_back(track);
    for (const auto &track : tracks) {
        auto result = m_peerConnection->AddTransceiver(track, init);
        if (!result.ok()) {
            qCWarning(lcWebRTC, "%s Error: Could not add media stream (%s)", qPrintable(description()),
                      result.error().message());
            continue;
        }
        m_localTransceivers.push_back(result.MoveValue());
    }
    if (!m_localTransceivers.empty())
        m_captureKeeper = std::make_unique<LocalCaptureKeeper>(stream);
}

void TLPeerConnectionPrivate::removeStream()
{
    if (!m_localStream)
        return;
    if (m_closed) {
        warnClosed();
    } else {
        // Stopped, their media sections are closed with the next exchange and free for reuse.
        for (const auto &transceiver : m_localTransceivers) {
            const webrtc::RTCError error = transceiver->StopStandard();
            if (!error.ok())
                qCWarning(lcWebRTC, "%s Error: Could not remove media stream (%s)", qPrintable(description()),
                          error.message());
        }
    }
    m_localTransceivers.clear();
    m_captureKeeper.reset();
    m_localStream.reset();
    m_watchingSentVideo = false;
    m_keyFrameTimer.stop();
}

void TLPeerConnectionPrivate::muteAudio(bool mute)
{
    const TLMediaStreamPrivate *native = nativeOf(m_localStream);
    if (!native || !native->stream())
        return;
    const webrtc::AudioTrackVector tracks = native->stream()->GetAudioTracks();
    if (!tracks.empty())
        tracks.front()->set_enabled(!mute);
}

void TLPeerConnectionPrivate::syncRemoteStreams()
{
    // Closing after the files, the remote streams were already announced as ended.
    if (m_closed || m_closingAfterReceiving)
        return;
    // What the receivers get now, by stream id in transceiver order. A receiver that stopped
    // receiving has no streams any more.
    std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>> current;
    for (const auto &transceiver : m_peerConnection->GetTransceivers()) {
        if (transceiver->stopped())
            continue;
        for (const auto &stream : transceiver->receiver()->streams()) {
            const bool known = std::any_of(current.begin(), current.end(),
                                           [&stream](const auto &other) { return other->id() == stream->id(); });
            if (!known)
                current.push_back(stream);
        }
    }

    // A wrapper stays while its stream is received as the same object, and, as it takes its video
    // track once, while it is not missing a video track the stream has gained since.
    auto stillValid = [&current](const QSharedPointer<TLMediaStream> &wrapper) {
        const TLMediaStreamPrivate *native = nativeOf(wrapper);
        return std::any_of(current.begin(), current.end(), [native](const auto &stream) {
            return native->stream() == stream && (native->videoTrack() || stream->GetVideoTracks().empty());
        });
    };
    std::vector<QSharedPointer<TLMediaStream>> gone;
    for (auto it = m_remoteStreams.begin(); it != m_remoteStreams.end();) {
        if (stillValid(*it)) {
            ++it;
        } else {
            gone.push_back(*it);
            it = m_remoteStreams.erase(it);
        }
    }
    std::vector<QSharedPointer<TLMediaStream>> arrived;
    for (const auto &stream : current) {
        const QString id = QString::fromStdString(stream->id());
        const bool wrapped = std::any_of(m_remoteStreams.begin(), m_remoteStreams.end(),
                                         [&id](const auto &wrapper) { return streamIdOf(wrapper) == id; });
        if (wrapped)
            continue;
        arrived.push_back(QSharedPointer<TLMediaStream>(new TLMediaStreamPrivate(stream)));
        m_remoteStreams.push_back(arrived.back());
    }

    for (const auto &stream : gone) {
        qCDebug(lcWebRTC, "%s: remove stream %s", qPrintable(description()), qPrintable(streamIdOf(stream)));
        Q_EMIT peerConnectionRemovedDevice(m_clientIdentifier, stream);
    }
    for (const auto &stream : arrived) {
        // A receiver may have closed the connection meanwhile, which already announced these gone.
        if (m_closed)
            return;
        qCDebug(lcWebRTC, "%s: add stream %s", qPrintable(description()), qPrintable(streamIdOf(stream)));
        Q_EMIT peerConnectionAddedDevice(m_clientIdentifier, stream);
    }
}

void TLPeerConnectionPrivate::dropRemoteStreams()
{
    const std::vector<QSharedPointer<TLMediaStream>> streams = std::move(m_remoteStreams);
    m_remoteStreams.clear();
    for (const auto &stream : streams)
        Q_EMIT peerConnectionRemovedDevice(m_clientIdentifier, stream);
}

// ---- closing and statistics ----------------------------------------------------------------

void TLPeerConnectionPrivate::close()
{
    qCDebug(lcWebRTC, "%s: closing", qPrintable(description()));
    // Letting go of the transport watch waits for the network thread, which a close may keep
    // busy: it goes with the native objects to the closing thread.
    std::shared_ptr<TransportReceivingWatch> receivingWatch(std::move(m_receivingWatch));
    m_statsTimer.stop();
    m_offerHoldOff.stop();
    m_answerWait.end();
    m_keyFrameTimer.stop();
    m_watchingSentVideo = false;
    // The capture's sink comes off here, while the library's threads are free to take it off.
    m_captureKeeper.reset();
    if (m_peerConnection) {
        // Nothing on this thread asks the library about this connection from here on: every
        // native object goes to the closing thread, and the last references with it. The
        // observer stays alive as long as the native connection that reports to it.
        std::vector<rtc::scoped_refptr<webrtc::DataChannelInterface>> channels;
        for (TLDataChannel *channel : findChildren<TLDataChannel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (rtc::scoped_refptr<webrtc::DataChannelInterface> native = channel->endWithConnection())
                channels.push_back(std::move(native));
        }
        const QString name = description();
        SharedPeerConnectionFactory::instance()->closeElsewhere(
            [connection = std::exchange(m_peerConnection, nullptr), observer = m_observer,
             transceivers = std::exchange(m_localTransceivers, {}), channels = std::move(channels), name,
             receivingWatch = std::move(receivingWatch)]() mutable {
                QElapsedTimer took;
                took.start();
                receivingWatch.reset();
                connection->Close();
                transceivers.clear();
                channels.clear();
                connection = nullptr;
                observer = nullptr;
                qCDebug(lcWebRTC, "%s: closed in %lld ms", qPrintable(name), static_cast<long long>(took.elapsed()));
            });
    }
    m_closed = true;
    // Nobody is told about an object in its destructor.
    if (!m_destroying)
        setIceState(IceClosed);
    dropRemoteStreams();
    // No further chunk can arrive or leave: a file still on its way, either way, is announced,
    // never dropped unheard.
    m_fileManager->abandonSending(QStringLiteral("its connection closed"));
    m_fileManager->abandonReceiving();
    if (m_closingAfterReceiving) {
        m_closingAfterReceiving = false;
        m_receivingStallTimer.stop();
        m_closingDeadlineTimer.stop();
        Q_EMIT closedAfterReceiving();
    }
}

void TLPeerConnectionPrivate::closeAfterReceiving(int stallMs, int deadlineMs)
{
    if (m_closed || m_closingAfterReceiving)
        return;
    if (m_fileManager->receivingCount() == 0) {
        close();
        Q_EMIT closedAfterReceiving();
        return;
    }
    qCInfo(lcWebRTC, "%s: %d files still arriving, closing once they are complete (at most %d ms)",
           qPrintable(description()), m_fileManager->receivingCount(), deadlineMs);
    m_closingAfterReceiving = true;
    // No offer is waited for or made from now on: an answer that never comes would otherwise give
    // the offer up under the files (a close, or a rollback and new offers that go nowhere).
    m_answerWait.end();
    m_offerHoldOff.stop();
    m_renegotiationPending = false;
    m_negotiationCheckPending = false;
    m_fileManager->refuseNewTransfers();
    // Only what arrives is waited for: a file on its way out stops here, as it does when nothing
    // arrives and the connection closes at once.
    m_fileManager->abandonSending(QStringLiteral("its session ended"));
    // Nothing but the files goes on: whoever shows the other side's media hears now that it
    // ended, and no media flows either way.
    dropRemoteStreams();
    removeStream();
    if (m_peerConnection) {
        for (const auto &transceiver : m_peerConnection->GetTransceivers()) {
            if (!transceiver->stopped())
                transceiver->StopStandard();
        }
    }
    m_statsTimer.stop();
    m_receivingStallTimer.start(stallMs);
    m_closingDeadlineTimer.start(deadlineMs);
}

void TLPeerConnectionPrivate::getStatsForConnection()
{
    if (m_closed) {
        warnClosed();
        return;
    }
    // The previous request's report has long been delivered: traffic since is a sign of the other
    // side even when nothing reaches this object as a message (media, the other side's data).
    const quint64 received = m_statsCollector->transportBytesReceived();
    if (received > m_transportBytesSeen)
        noteHeard();
    m_transportBytesSeen = received;
    m_peerConnection->GetStats(m_statsCollector.get());
}

// ---- the sent cast -------------------------------------------------------------------------

bool TLPeerConnectionPrivate::sendsVideo() const
{
    for (const auto &transceiver : m_localTransceivers) {
        if (transceiver->media_type() != cricket::MEDIA_TYPE_VIDEO || transceiver->stopped())
            continue;
        const absl::optional<webrtc::RtpTransceiverDirection> direction = transceiver->current_direction();
        if (direction
            && (*direction == webrtc::RtpTransceiverDirection::kSendOnly
                || *direction == webrtc::RtpTransceiverDirection::kSendRecv)
            && transceiver->sender()->track())
            return true;
    }
    return false;
}

void TLPeerConnectionPrivate::transportUp(const char *why)
{
    if (!sendsVideo())
        return;
    sendKeyFrames(why);
    watchSentVideo();
}

void TLPeerConnectionPrivate::sendKeyFrames(const char *why)
{
    qCInfo(lcWebRTC, "%s: key frames for the cast (%s)", qPrintable(description()), why);
    CpuBoundVideoEncoderFactory::requestKeyFrames();
    m_keyFrameRepeatsLeft = keyFrameRepeats;
    m_keyFrameTimer.start(keyFrameRepeatFirstMs);
}

void TLPeerConnectionPrivate::repeatKeyFrames()
{
    if (m_closed || m_keyFrameRepeatsLeft <= 0 || !sendsVideo())
        return;
    CpuBoundVideoEncoderFactory::requestKeyFrames();
    if (--m_keyFrameRepeatsLeft > 0)
        m_keyFrameTimer.start(m_keyFrameTimer.interval() * 2);
}

void TLPeerConnectionPrivate::watchSentVideo()
{
    m_watchingSentVideo = true;
    m_sentVideoSeen = m_statsCollector->sentVideo();
    m_keyFramesAtUp = m_sentVideoSeen.keyFramesEncoded;
    m_sentVideoRetried = false;
    resetSentVideoQuiet();
}

void TLPeerConnectionPrivate::resetSentVideoQuiet()
{
    m_sentVideoQuiet.start();
    m_sentVideoQuietReports = 0;
    m_sentVideoAliveInARow = 0;
}

void TLPeerConnectionPrivate::judgeSentVideo(const PeerConnectionStatsCollector::SentVideo &now)
{
    if (!m_watchingSentVideo)
        return;
    if (!sendsVideo() || !isIceConnected()) {
        m_watchingSentVideo = false;
        return;
    }
    // Judged by reports only: a machine too busy to make them gives no evidence either way.
    if (now.reports == m_sentVideoSeen.reports)
        return;
    const PeerConnectionStatsCollector::SentVideo before = std::exchange(m_sentVideoSeen, now);
    // Fewer than before: a stream was replaced, and its successor counts from zero.
    m_keyFramesAtUp = std::min(m_keyFramesAtUp, now.keyFramesEncoded);
    const bool decodable = now.keyFramesEncoded > m_keyFramesAtUp;
    const bool flowing = now.framesEncoded > before.framesEncoded && now.bytesSent > before.bytesSent;
    // An other side that never sends receiver reports is not held to them.
    const bool reported = now.lastReceiverReportUs == 0 || now.lastReceiverReportUs > before.lastReceiverReportUs
                          || now.receiverReports > before.receiverReports;
    if (decodable && flowing && reported) {
        // Right after a retry the source hands the encoder its last picture once, which shows in
        // one report even when nothing follows it: back only when the next report shows signs too.
        if (m_sentVideoRetried && ++m_sentVideoAliveInARow < 2)
            return;
        if (m_sentVideoRetried)
            OCLOG_INFO("{}: the cast gets through again", description());
        m_sentVideoRetried = false;
        resetSentVideoQuiet();
        return;
    }
    m_sentVideoAliveInARow = 0;
    ++m_sentVideoQuietReports;
    if (m_sentVideoQuiet.elapsed() < sentVideoQuietMs || m_sentVideoQuietReports < sentVideoQuietReports)
        return;
    const QString signs = QStringLiteral("%1 reports over %2 ms: %3 frames and %4 key frames encoded (%5 since the "
                                         "transport came up), %6 bytes sent, %7 receiver reports")
                              .arg(m_sentVideoQuietReports)
                              .arg(m_sentVideoQuiet.elapsed())
                              .arg(now.framesEncoded)
                              .arg(now.keyFramesEncoded)
                              .arg(now.keyFramesEncoded - m_keyFramesAtUp)
                              .arg(now.bytesSent)
                              .arg(now.receiverReports);
    if (!m_sentVideoRetried) {
        OCLOG_WARN("{}: the cast shows no sign of getting through ({}); attaching it anew", description(), signs);
        m_sentVideoRetried = true;
        reattachSentVideo();
        sendKeyFrames("cast attached anew");
        // Counted from the retry's end: the next quiet spell is a whole one after it.
        resetSentVideoQuiet();
        Q_EMIT sentVideoRetried();
        return;
    }
    OCLOG_WARN("{}: the cast still shows no sign of getting through after it was attached anew ({}); giving it up",
               description(), signs);
    m_watchingSentVideo = false;
    Q_EMIT sentVideoStalled();
}

void TLPeerConnectionPrivate::reattachSentVideo()
{
    for (const auto &transceiver : m_localTransceivers) {
        if (transceiver->media_type() != cricket::MEDIA_TYPE_VIDEO || transceiver->stopped())
            continue;
        const rtc::scoped_refptr<webrtc::RtpSenderInterface> sender = transceiver->sender();
        const rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track = sender->track();
        if (!track)
            continue;
        if (!sender->SetTrack(nullptr) || !sender->SetTrack(track.get()))
            OCLOG_WARN("{}: the cast's track could not be attached anew", description());
    }
}
