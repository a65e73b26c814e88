/*
 * Brings up the WebRTC connection to the hub and carries data messages, files and the shared
 * screen over it. A start stops what was there, makes a new connection, wires its signals, shares
 * a remembered capture again and then asks for an offer, all under a time limit. Signal messages
 * from the media layer leave through sendMessage, and the hub's come in through handleMessage. The
 * connection can be gone whenever a method is called, so m_peerConnection is tested before use.
 * m_sharingCaptureInfo carries a cast over from one connection to the next, so ending a cast means
 * clearing it.
 */
#include "PeerConnection.h"

#include "ApplicationLogging.h"
#include "ApplicationReporter.h"
#include "ApplicationSettingsManager.h"
#include "AudioDevices.h"
#include "CaptureManager.h"
#include "JsonHelpers.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TLCommon.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QTimer>
#include <QUuid>

namespace OCC {

namespace {

// Lets a QVariant that holds a QList<QUrl> be iterated as a sequence, and lets the type travel
// through queued signals. The static initialiser runs once per process, however many objects are
// made, and the test before the registration keeps the same converter from being registered twice.
void registerUrlListType()
{
    static const bool registered = [] {
        qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
        return QMetaType::hasRegisteredConverterFunction<QList<QUrl>, QtMetaTypePrivate::QSequentialIterableImpl>()
               || QMetaType::registerConverter<QList<QUrl>, QtMetaTypePrivate::QSequentialIterableImpl>(
                   QtMetaTypePrivate::QSequentialIterableConvertFunctor<QList<QUrl>>());
    }();
    Q_UNUSED(registered)
}

// Whole signal messages carry session descriptions of tens of lines: only with the media layer's
// debug switch on. Otherwise the kind of signal (offer, answer, candidate) is enough to follow a
// negotiation.
bool mediaDebug()
{
    return settingValue(QStringLiteral("debugWebRTC"), false).toBool();
}

// A message without these keys gives an empty type, as the QVariant conversions fall back to empty
// values.
QString signalType(const QVariantMap &message)
{
    return message.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type")).toString();
}

}

PeerConnection::PeerConnection(QObject *parent)
    : OrbicasterSignalingComponent(parent)
    , m_webrtc(TLWebRTCManager::create())
    , m_audioDevices(new AudioDevices(this))
    , m_streamRemovalDelayMs(settingValue(QStringLiteral("delayStartStream"), 300).toInt())
{
    registerUrlListType();
    // The media layer keeps received files inside the program's temporary folder.
    TLWebRTCManager::setDownloadDirectory(
        QDir(ApplicationSettingsManager::instance()->temporaryDirectory().filePath(QStringLiteral("ReceivedFiles"))));

    // The media layer's own signals are connected once, for the life of this object. Those of a
    // single connection are wired in start, anew for each one.
    TLWebRTCManager *webrtc = m_webrtc.data();
    connect(webrtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
            &PeerConnection::onDataChannelBufferWithClientIdenfitier);
    connect(webrtc, &TLWebRTCManager::signalMessageToClientIdentifier, this,
            &PeerConnection::OnSignalMessageToClientIdentifier);
    connect(webrtc, &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this,
            &PeerConnection::OnRequestRenegotiationWithClientIdentifier);
    connect(webrtc, &TLWebRTCManager::peerConnectionConnected, this, &PeerConnection::OnPeerConnectionConnected);
    connect(webrtc, &TLWebRTCManager::peerConnectionDisconnected, this, &PeerConnection::OnPeerConnectionDisconnected);
    connect(webrtc, &TLWebRTCManager::streamAddWithClientIdentifier, this,
            &PeerConnection::OnStreamAddWithClientIdentifier);
    connect(webrtc, &TLWebRTCManager::streamRemoveWithClientIdentifier, this,
            &PeerConnection::OnStreamRemoveWithClientIdentifier);
    connect(webrtc, &TLWebRTCManager::receivedFileWithClientIdentifier, this,
            &PeerConnection::OnReceivedFileWithClientIdentifier);
    connect(webrtc, &TLWebRTCManager::lostFileWithClientIdentifier, this,
            &PeerConnection::OnLostFileWithClientIdentifier);
    connect(webrtc, &TLWebRTCManager::peerConnectionError, this, &PeerConnection::onPeerConnectionError);
    connect(webrtc, &TLWebRTCManager::fileNotSentWithClientIdentifier, this, &PeerConnection::onFileNotSent);

    // No peer connection exists yet, so this can only choose the recording device; nothing is
    // started by it.
    if (settingValue(QStringLiteral("shareComputerAudioEnabled")).toBool())
        switchAudioRouting(true);
}

PeerConnection::~PeerConnection()
{
    // Members are destroyed after this body, so m_webrtc is still there to remove the connection
    // from.
    stop();
}

bool PeerConnection::canHandleAudioRouting() const
{
    return m_audioDevices->canHandleAudioRouting();
}

QString PeerConnection::audioSystemType() const
{
    return TLCommon::osPropertyType();
}

void PeerConnection::setSessionId(const QString &sessionId)
{
    if (m_sessionId == sessionId)
        return;
    m_sessionId = sessionId;
    Q_EMIT sessionIdChanged(m_sessionId);
}

void PeerConnection::setConnectionStatus(ConnectionStatusType::Value status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void PeerConnection::setIceConnected(bool connected)
{
    if (m_iceConnected == connected)
        return;
    m_iceConnected = connected;
    Q_EMIT iceConnectedChanged(m_iceConnected);
}

void PeerConnection::setDataChannelOpen(bool open)
{
    if (m_dataChannelOpen == open)
        return;
    m_dataChannelOpen = open;
    Q_EMIT dataChannelOpenChanged(m_dataChannelOpen);
}

// Needs a connection: the pointer is used untested here, so both callers test it first. The
// signals are cut before the pointer is dropped, so that a late change in the old connection
// cannot alter the state kept for a later one. The two flags are put down by hand, because after
// the cut nothing else would report them down.
void PeerConnection::forgetPeerConnection()
{
    m_peerConnection->disconnect(this);
    m_peerConnection.reset();
    setIceConnected(false);
    setDataChannelOpen(false);
}

void PeerConnection::setHandlingAudioRouting(bool handling)
{
    if (m_handlingAudioRouting == handling)
        return;
    m_handlingAudioRouting = handling;
    Q_EMIT handlingAudioRoutingChanged(m_handlingAudioRouting);
}

// The count is of time-outs in a row, so this gives the first limit again as soon as a connection
// came up or the session ended.
int PeerConnection::initialConnectionLimitMs() const
{
    return TLCommon::doubledWaitMs(initialConnectionTimeoutMs, initialConnectionTimeoutMostMs, m_attemptsTimedOut);
}

// Uses deleteLater because this also runs inside the timer's own timeout signal, by way of
// onTimeout and stop. The pointer is cleared at once, so a second call finds nothing to release.
void PeerConnection::releaseInitialTimer()
{
    if (!m_initialTimer)
        return;
    m_initialTimer->stop();
    m_initialTimer->deleteLater();
    m_initialTimer = nullptr;
}

void PeerConnection::handleConnect()
{
    start();
}

void PeerConnection::handleDisconnect()
{
    OCLOG_DEBUG("{}: handle user disconnect", metaObject()->className());
    // Unlike a plain stop, the end of a session also ends the cast; otherwise the next start would
    // share the old capture again.
    m_sharingCaptureInfo.reset();
    m_castRefusals = 0;
    // The next session, or the one admitted again, starts with the first limit.
    m_attemptsTimedOut = 0;
    stop();
}

void PeerConnection::start()
{
    // What is left of an earlier attempt goes first, so that two connections never stand side by
    // side here. It also brings the status back to Closed.
    stop();
    releaseInitialTimer();
    m_initialTimer = new QTimer(this);
    m_initialTimer->setSingleShot(true);
    // An attempt has the whole of its limit: a coarse timer may end it up to 5 % early.
    m_initialTimer->setTimerType(Qt::PreciseTimer);
    connect(m_initialTimer, &QTimer::timeout, this, &PeerConnection::onTimeout);
    const int limit = initialConnectionLimitMs();
    m_initialTimer->start(limit);
    OCLOG_DEBUG("{}: starting peerConnection (up within {} ms, after {} attempts in a row that were not)",
                metaObject()->className(), limit, m_attemptsTimedOut);
    // The timer already runs at this point, so an attempt that gets no connection from the media
    // layer still ends in onTimeout and is counted there.
    if (!m_webrtc)
        return;
    // The laptop is the side that makes the offers.
    m_peerConnection = m_webrtc->peerConnection(TLCommon::ocIdentifier(), false, true);
    if (!m_peerConnection)
        return;
    connect(m_peerConnection.data(), &TLPeerConnection::connectionStateChanged, this,
            &PeerConnection::onPeerConnectionStateChanged);
    // Every ICE state other than IceConnected counts as not connected, also the ones passed
    // through on the way up.
    connect(m_peerConnection.data(), &TLPeerConnection::iceStateChanged, this,
            [this](TLPeerConnection::IceState state) { setIceConnected(state == TLPeerConnection::IceConnected); });
    connect(m_peerConnection.data(), &TLPeerConnection::heardFromPeer, this, &PeerConnection::heardFromHub);
    connect(m_peerConnection.data(), &TLPeerConnection::dataChannelOpened, this, [this] { setDataChannelOpen(true); });
    connect(m_peerConnection.data(), &TLPeerConnection::answerRefused, this, &PeerConnection::onAnswerRefused);
    // An accepted answer breaks the row: refusals count towards castRefusalsMost only while no
    // answer is taken between them.
    connect(m_peerConnection.data(), &TLPeerConnection::answerTaken, this, [this] { m_castRefusals = 0; });
    connect(m_peerConnection.data(), &TLPeerConnection::sentVideoStalled, this, &PeerConnection::onSentVideoStalled);
    connect(m_peerConnection.data(), &TLPeerConnection::offerUnanswered, this, &PeerConnection::onOfferUnanswered);
    // The signals tell only of changes from now on, so the state the connection already has is
    // copied over by hand. The setters emit nothing when the value is the same.
    onPeerConnectionStateChanged(m_peerConnection->connectionState());
    setIceConnected(m_peerConnection->isIceConnected());
    setDataChannelOpen(m_peerConnection->isDataChannelOpen());
    // A capture remembered here comes from the connection before this one. It is attached before
    // the renegotiation is requested, so that the first offer can already describe the cast.
    if (m_sharingCaptureInfo)
        shareCaptureUsingPeerConnection(m_sharingCaptureInfo);
    // No ICE restart is asked for, as a new connection has no earlier path to replace.
    m_peerConnection->requestRenegotiation(false);
}

// Ends the attempt and the connection but keeps m_sharingCaptureInfo and the count of time-outs,
// so that the next start can go on with the cast and with the longer limit. With neither a timer
// nor a connection it only makes sure that the status is Closed.
void PeerConnection::stop()
{
    releaseInitialTimer();
    setConnectionStatus(ConnectionStatusType::Closed);
    if (m_webrtc && m_peerConnection) {
        OCLOG_DEBUG("{}: stopping peerConnection: ", metaObject()->className());
        QElapsedTimer took;
        took.start();
        // Copied before the pointer is dropped, since the media layer is asked to remove the
        // connection by its identifier. Forgetting comes before removing, so that
        // OnPeerConnectionDisconnected finds no connection and does not report this close as one
        // that happened by itself.
        const QString identifier = m_peerConnection->clientIdentifier();
        forgetPeerConnection();
        m_webrtc->removePeerConnection(identifier);
        // The library closes it on a thread of its own: this is only what the close cost here.
        OCLOG_DEBUG("{}: peerConnection stopped in {} ms", metaObject()->className(), took.elapsed());
    }
}

void PeerConnection::onTimeout()
{
    // The limit that has just run out is read before the count goes up; after that,
    // initialConnectionLimitMs gives the limit of the next attempt. The fallback serves a call
    // made while no timer exists.
    const int limit = m_initialTimer ? m_initialTimer->interval() : initialConnectionLimitMs();
    ++m_attemptsTimedOut;
    OCLOG_INFO("{}: the peer connection was not up within {} ms ({} attempts in a row); the next one gets {} ms",
               metaObject()->className(), limit, m_attemptsTimedOut, initialConnectionLimitMs());
    // Stopped before the signal goes out, so that a listener that starts again at once does not
    // have its new connection stopped here.
    stop();
    Q_EMIT initialConnectionTimeout();
}

// Changes only the status. Even when it falls to Closed the connection object is kept, until stop
// or OnPeerConnectionDisconnected forgets it.
void PeerConnection::onPeerConnectionStateChanged(TLPeerConnection::ConnectionState state)
{
    OCLOG_DEBUG("{}: connection state changed: {}", metaObject()->className(), int(state));
    switch (state) {
    case TLPeerConnection::Connected:
        setConnectionStatus(ConnectionStatusType::Connected);
        break;
    case TLPeerConnection::Connecting:
        setConnectionStatus(ConnectionStatusType::Connecting);
        break;
    default:
        setConnectionStatus(ConnectionStatusType::Closed);
        break;
    }
}

void PeerConnection::requestRenegotiation(bool restartIce)
{
    // Without a connection the request is dropped; the next start asks for an offer of its own.
    if (m_peerConnection)
        m_peerConnection->requestRenegotiation(restartIce);
}

void PeerConnection::handleMessage(QVariantMap msg)
{
    const QVariantMap meta = msg.value(MessageEnvelope::metaKey).toMap();
    const QString request = meta.value(QStringLiteral("request")).toString();
    // Taken from each message that arrives here, also when its request is not one of those handled
    // below.
    setSessionId(meta.value(QStringLiteral("identifier")).toString());
    // Both names are understood from the hub, while this class itself sends webRTCMessage.
    if (request == QLatin1String("webRTCMessage") || request == QLatin1String("signalMessage")) {
        if (mediaDebug())
            OCLOG_TRACE("{}: handle signal message request: {}", metaObject()->className(), msg);
        else
            OCLOG_TRACE("{}: handle signal message {}", metaObject()->className(), signalType(msg));
        // A signal can arrive after its connection was given up. It is dropped, as it would
        // describe a negotiation that no longer exists.
        if (!m_peerConnection) {
            OCLOG_TRACE("{}: peerConnection is null", metaObject()->className());
            return;
        }
        m_peerConnection->handleSignalMessage(msg.value(QStringLiteral("signalMessage")).toMap());
    } else if (request == QLatin1String("renegotiation")) {
        // The laptop makes the offers, so a hub that wants to negotiate again has to ask for one
        // with this request.
        OCLOG_DEBUG("{}: handle renegotiation request: {}", metaObject()->className(), msg);
        if (m_peerConnection)
            m_peerConnection->requestRenegotiation(false);
    }
}

void PeerConnection::OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier)
{
    Q_UNUSED(clientIdentifier)
    msg.insert(QStringLiteral("sendConnection"), false);
    // These keys go into this method's own copy of the message, and insert replaces a value
    // already held under the same key.
    msg.insert(QStringLiteral("deviceTypeSource"), QStringLiteral("RTCOrbicaster"));
    msg.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), QStringLiteral("webRTCMessage")}});
    if (mediaDebug())
        OCLOG_TRACE("{}: send signal message request: {}", metaObject()->className(), msg);
    else
        OCLOG_TRACE("{}: send signal message {}", metaObject()->className(), signalType(msg));
    Q_EMIT sendMessage(msg);
}

// The opposite direction of the renegotiation request in handleMessage: here the media layer wants
// one and the hub is asked.
void PeerConnection::OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier)
{
    const QVariantMap msg {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("request"), QStringLiteral("renegotiation")}}}};
    OCLOG_DEBUG("{}: send renegotiation request: {}", metaObject()->className(), clientIdentifier);
    Q_EMIT sendMessage(msg);
}

void PeerConnection::OnPeerConnectionConnected(QString clientIdentifier)
{
    OCLOG_DEBUG("{}: peerConnection connected: {}", metaObject()->className(), clientIdentifier);
    // The attempt has succeeded, so its limit must not end the connection any more, and a later
    // attempt begins with the first limit again.
    releaseInitialTimer();
    m_attemptsTimedOut = 0;
}

void PeerConnection::OnPeerConnectionDisconnected(QString clientIdentifier)
{
    OCLOG_DEBUG("{}: peerConnection disconnected: {}", metaObject()->className(), clientIdentifier);
    // Null after stop, which forgets the connection before removing it. Only a close that this
    // side did not ask for gets past this test and is reported.
    if (!m_peerConnection)
        return;
    // Its limit went with it: the session's wait for a new one decides when that comes. Left
    // running, it would start one early whenever the closing was noticed late.
    releaseInitialTimer();
    // Forgotten before the signal goes out, so that a listener that starts anew does not first
    // have to stop the closed connection.
    forgetPeerConnection();
    Q_EMIT peerConnectionClosed();
}

void PeerConnection::OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream>, QString)
{
}

void PeerConnection::OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream>, QString)
{
}

void PeerConnection::OnReceivedFileWithClientIdentifier(QString clientIdentifier, QString label, QString filename)
{
    // The identifier is left out of the signal, since this class holds one connection at a time,
    // the one to the hub.
    Q_UNUSED(clientIdentifier)
    Q_EMIT fileReceivedMessage(label, filename);
}

void PeerConnection::OnLostFileWithClientIdentifier(QString clientIdentifier, QString label,
                                                    TLPeerConnection::FileLoss reason)
{
    Q_UNUSED(clientIdentifier)
    Q_EMIT fileLostMessage(label, reason);
}

void PeerConnection::onPeerConnectionError(QString, QString)
{
}

// Counts the hub's refusals in a row while something is cast, and ends the cast when they reach
// castRefusalsMost. The connection itself stays. The signals are queued with this object as their
// context, so they are dropped should it be destroyed before they are delivered.
void PeerConnection::onAnswerRefused(const QString &reason)
{
    if (!m_sharingCaptureInfo)
        return;
    // The count goes up before it is compared, so the refusal that reaches the limit ends the cast
    // itself: with a limit of 3, two would pass and the third would end it.
    if (++m_castRefusals < castRefusalsMost)
        return;
    OCLOG_WARN("{}: the hub refused the cast {} times in a row ({}); the cast ends", metaObject()->className(),
               m_castRefusals, reason);
    m_castRefusals = 0;
    // Not shared again should the peer connection be replaced before the cast has ended.
    m_sharingCaptureInfo.reset();
    // Called from inside the media layer's handling of the answer: the cast ends once that is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Q_EMIT castRefused();
            Q_EMIT connectionWarning(tr("The hub refused the screen share, so it has ended. The session goes on."));
        },
        Qt::QueuedConnection);
}

void PeerConnection::onSentVideoStalled()
{
    // Once the cast has been cleared, a further report of a stall ends here, so the user is warned
    // once for each cast.
    if (!m_sharingCaptureInfo)
        return;
    OCLOG_WARN("{}: the cast sent nothing the hub could show, also after it was attached anew; the cast ends",
               metaObject()->className());
    // Not shared again should the peer connection be replaced before the cast has ended.
    m_sharingCaptureInfo.reset();
    Q_EMIT castStalled();
    Q_EMIT connectionWarning(tr("The screen share sent nothing the hub could show for a while, so it has ended. The session goes on."));
}

// Ends neither the cast nor the connection. It passes on two facts, whether a cast waited for the
// offer and whether ICE was up, and leaves the decision to the listener.
void PeerConnection::onOfferUnanswered(bool castWaited)
{
    // A cast that has ended since the offer was made no longer counts as waiting for it.
    const bool cast = castWaited && m_sharingCaptureInfo;
    // Read now: the media layer gives the offer up right after, which may close the connection.
    const bool ice = m_iceConnected;
    OCLOG_WARN("{}: the hub left an offer unanswered, also after it was sent again{}", metaObject()->className(),
               cast ? "; the cast waited for it" : "");
    // Called from inside the media layer: the cast ends once it has given the offer up.
    QMetaObject::invokeMethod(this, [this, cast, ice] { Q_EMIT offerUnanswered(cast, ice); }, Qt::QueuedConnection);
}

void PeerConnection::endCastNotTaken()
{
    // With no cast remembered there is nothing to end and nothing to tell the user. The peer
    // connection is left alone either way.
    if (!m_sharingCaptureInfo)
        return;
    OCLOG_WARN("{}: the hub did not take the cast; the cast ends", metaObject()->className());
    // Not shared again should the peer connection be replaced before the cast has ended.
    m_sharingCaptureInfo.reset();
    m_castRefusals = 0;
    Q_EMIT castNotTaken();
    Q_EMIT connectionWarning(tr("The hub did not take the screen share, so it has ended. The session goes on."));
}

// Keeps the remembered capture, unlike the methods that end a cast, so the next start shares it
// again. No peerConnectionClosed follows, because stop forgets the connection before it is
// removed; the caller has to see to the next start.
void PeerConnection::dropPeerConnection()
{
    OCLOG_INFO("{}: the peer connection goes; a new one comes with the next start", metaObject()->className());
    stop();
}

void PeerConnection::onFileNotSent(QString clientIdentifier, QUuid transferId, QString fileName,
                                   TLPeerConnection::FileSendFailure reason)
{
    Q_UNUSED(clientIdentifier)
    Q_UNUSED(transferId)
    // The media layer's log line says why in detail; the user hears which file and what to do.
    QString text;
    // There is no default case, so that a compiler that warns about unhandled enum values can
    // point at a new reason that still lacks its text.
    switch (reason) {
    case TLPeerConnection::FileUnreadable:
        text = tr("The file \"%1\" could not be sent: it could not be read.");
        break;
    case TLPeerConnection::FileTooLarge:
        text = tr("The file \"%1\" could not be sent: it is larger than the largest file that can be sent.");
        break;
    case TLPeerConnection::FileTooManyAtOnce:
        text = tr("The file \"%1\" could not be sent: too many files were being sent at once. Please send it again "
                  "once they are done.");
        break;
    case TLPeerConnection::FileChunksTooLarge:
        text = tr("The file \"%1\" could not be sent: the hub takes data only in pieces smaller than those files are "
                  "sent in.");
        break;
    case TLPeerConnection::FileNoChannel:
        text = tr("The file \"%1\" could not be sent: the connection to the hub was not ready.");
        break;
    case TLPeerConnection::FileInterrupted:
        text = tr("The file \"%1\" could not be sent: the connection to the hub ended before all of it had gone.");
        break;
    }
    // The name is filled in after the translation, so each text above needs its %1, and a
    // translation may put it where its grammar wants it.
    Q_EMIT connectionWarning(text.arg(plainFileName(fileName)));
}

void PeerConnection::onDataChannelBufferWithClientIdenfitier(QByteArray buffer, QString clientIdentifier)
{
    Q_UNUSED(clientIdentifier)
    const QJsonDocument document = QJsonDocument::fromJson(buffer);
    // Data that does not parse, and JSON whose top level is an array, end here without a signal,
    // because listeners are given a map of keys.
    if (!document.isObject())
        return;
    Q_EMIT dataChannelMessage(document.object().toVariantMap());
}

// The common way out for messages on the data channel. Without a connection the message is
// dropped, and the caller is not told.
void PeerConnection::sendJson(const QVariantMap &msg)
{
    if (!m_peerConnection)
        return;
    m_peerConnection->sendData(QJsonDocument(QJsonObject::fromVariantMap(msg)).toJson(QJsonDocument::Indented),
                               QString());
}

void PeerConnection::sendDataChannelMessage(QVariantMap msg)
{
    sendJson(msg);
}

// Lifts the name of the request to the top level and sends the whole message along under "data",
// its own request key included. For example, {"request": "clear", "page": 2} goes out as
// {"request": "clear", "data": {"request": "clear", "page": 2}}.
void PeerConnection::sendCanvasRequestMessage(QVariantMap msg)
{
    sendJson(QVariantMap {{QStringLiteral("request"), msg.value(QStringLiteral("request")).toString()},
                          {QStringLiteral("data"), msg}});
}

// Sends a file in two parts: a placeFile message that says where it belongs, then the file itself.
// Both carry the same new id, which is what ties the file to its place, so the two must not be
// given ids of their own.
void PeerConnection::sendFileURL(QUrl fileURL, double locationX, double locationY)
{
    if (!m_peerConnection)
        return;
    const QUuid id = QUuid::createUuid();
    const QString path = fileURL.toLocalFile();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash stays in the label: /home/plan.pdf gives /plan.pdf. A path without a slash is used
    // whole.
    const QString label = slash < 0 ? path : path.mid(slash);
    sendDataChannelMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("placeFile")},
                                        {QStringLiteral("data"),
                                         QVariantMap {{QStringLiteral("label"), label},
                                                      {QStringLiteral("locationX"), locationX},
                                                      {QStringLiteral("locationY"), locationY},
                                                      {QStringLiteral("uuid"), id}}}});
    m_peerConnection->sendFile(path, id);
}

// Each file is placed 0.01 further along both axes than the one before, so that they do not cover
// each other completely: three files sent to 0.50, 0.50 get the positions 0.50, 0.51 and 0.52 on
// each axis.
void PeerConnection::sendFileURLs(QList<QUrl> fileURLs, double locationX, double locationY)
{
    for (const QUrl &url : qAsConst(fileURLs)) {
        sendFileURL(url, locationX, locationY);
        locationX += 0.01;
        locationY += 0.01;
    }
}

// Attaches a capture to the connection in place of the one shared so far. It serves both a new
// cast and start, which passes in the remembered capture to carry a cast over to a new connection.
void PeerConnection::shareCaptureUsingPeerConnection(QSharedPointer<CaptureInfo> capture)
{
    if (!m_peerConnection || !capture)
        return;
    // Another capture is another cast; the same one again is the cast going on over a new peer
    // connection.
    if (capture != m_sharingCaptureInfo)
        m_castRefusals = 0;
    // Clears m_sharingCaptureInfo when a stream was attached. The parameter is a pointer of its
    // own, so the capture stays alive through this even when the caller passed that very member.
    removeCaptureUsingPeerConnection();
    OCLOG_DEBUG("Attempting to get CaptureManager::Shared()->getStream with parameter m_sharingCaptureInfo: {}",
                TLCommon::objectDescription(capture.data()));
    // The unshare has just turned the output routing off. It must be on again before the next line
    // reads it, because that reading decides whether the stream is made with sound and whether the
    // audio is muted.
    if (m_handlingAudioRouting)
        setAudioOutputRouting(true);
    const bool withAudio = m_audioDevices->handleAudioRouting();
    const QSharedPointer<TLMediaStream> stream = CaptureManager::Shared()->getStream(capture, withAudio);
    // The unshare above ran a local event loop: the session may have ended meanwhile.
    if (!stream || !m_peerConnection)
        return;
    stream->pauseVideo(false);
    m_peerConnection->addStream(stream);
    m_peerConnection->muteAudio(!withAudio);
    // Set once the stream is attached. From here on, start shares the capture again over a new
    // connection, and the methods that end a cast have something to end.
    m_sharingCaptureInfo = capture;
    ApplicationReporter::sharedInstance()->send({{QStringLiteral("activity"), QStringLiteral("screen share started")},
                                                 {QStringLiteral("type"), QStringLiteral("Orbicaster")},
                                                 {QStringLiteral("session"), m_sessionId}});
}

// Takes the shared stream off the connection and waits before it returns, so that a caller can
// attach the next stream straight away.
void PeerConnection::removeCaptureUsingPeerConnection()
{
    if (m_handlingAudioRouting)
        setAudioOutputRouting(false);
    // With no stream attached, the remembered capture is left as it is. Start depends on that: it
    // shares through a connection that has no stream yet, and clearing the capture here would lose
    // the cast.
    if (!m_peerConnection || !m_peerConnection->localStream())
        return;
    m_peerConnection->removeStream();
    // The hub needs a moment to let go of the old stream before a new one arrives.
    QEventLoop loop;
    // The wait is 300 ms unless the delayStartStream setting says otherwise. Events are still
    // handled during it, so other slots may run and stop the connection; code that goes on after
    // this method has to test m_peerConnection again.
    QTimer::singleShot(m_streamRemovalDelayMs, &loop, &QEventLoop::quit);
    loop.exec();
    m_sharingCaptureInfo.reset();
    ApplicationReporter::sharedInstance()->send({{QStringLiteral("activity"), QStringLiteral("screen share stopped")},
                                                 {QStringLiteral("type"), QStringLiteral("Orbicaster")},
                                                 {QStringLiteral("session"), m_sessionId}});
}

void PeerConnection::enableAudioRouting(bool flag)
{
    switchAudioRouting(flag);
}

// Changes the recording device between the default one and the routing device. The media layer is
// reset for this, so the connection is stopped before and started again after. A cast survives the
// change, because stop keeps its capture and start shares it again.
void PeerConnection::switchAudioRouting(bool flag)
{
    // Past this test the wanted state is the opposite of the present one, so the code below can go
    // by m_handlingAudioRouting alone: true means that routing is to be turned off.
    if (!m_webrtc || flag == m_handlingAudioRouting)
        return;
    if (!m_audioDevices->canHandleAudioRouting()) {
        OCLOG_WARN("Audio: Cannot switch audio routing");
        return;
    }
    // Index 0 is the default device, as the switch back below uses it, so a 0 here leaves no
    // separate device to route through.
    const int index = m_audioDevices->audioRoutingDeviceIndex();
    if (index == 0)
        return;
    // Noted before stop drops the pointer, so that a switch made between sessions does not start a
    // connection.
    const bool hadPeerConnection = !m_peerConnection.isNull();
    stop();
    m_webrtc->reset();
    if (m_handlingAudioRouting) {
        OCLOG_DEBUG("Audio: Switch WebRTC input to default");
        m_webrtc->setRecordingDevice(0);
        setHandlingAudioRouting(false);
    } else {
        OCLOG_DEBUG("Audio: Switch webrtc intput to {}", index);
        m_webrtc->setRecordingDevice(index);
        setHandlingAudioRouting(true);
    }
    // Comes after m_handlingAudioRouting has its new value, because start may share the capture
    // again, and that reads the flag to decide about the sound output.
    if (hadPeerConnection)
        start();
}

// Turns the sound output routing on for a cast and off after it, whereas switchAudioRouting sets
// the recording device. Asking for the state already in place does nothing, so each share and
// unshare can call it without checking first.
void PeerConnection::setAudioOutputRouting(bool on)
{
    if (m_audioDevices->handleAudioRouting() == on)
        return;
    // When routing is not possible the state stays off, and a share that asked for it then goes on
    // without sound.
    if (!m_audioDevices->canHandleAudioRouting()) {
        OCLOG_WARN("Audio: Cannot switch audio routing device");
        return;
    }
    if (on)
        OCLOG_DEBUG("Audio: Turning on audio output device");
    else
        OCLOG_DEBUG("Audio: Turning off audio output device");
    m_audioDevices->setHandleAudioRouting(on);
}

}
