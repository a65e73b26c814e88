/*
 * Runs one Janus gateway session: a main handler joins the video room, and further handlers
 * publish or receive single devices. Requests leave through the sendMessageToJanus signal; replies
 * and events enter through handleJanusMessage, which sorts them to the session, the room lists or
 * a handler. The WebRTC manager reports offers, answers, candidates and streams under a client
 * identifier, which is matched to a handler by name or feed id. createSession comes first, and
 * devices asked for before the room is joined are only remembered until the main handler reports
 * its join. close() ends the session and releases its handlers, lists and remote devices.
 */
#include "TLAbstractJanusManager.h"

#include "BandwidthSettings.h"
#include "CaptureManager.h"
#include "DeviceHandler.h"
#include "JanusTransaction.h"
#include "TLCommon.h"
#include "TLJanusVideoRoomHandler.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"
#include "WebRTCDeviceObject.h"

#include <QTimer>
#include <QUuid>
#include <functional>

namespace {

// Has to stay well below the gateway's session timeout, or the session would expire between two
// keepalives. 5000 ms gives twelve a minute.
constexpr int keepAliveIntervalMs = 5000;
// The gateway's code for a session it does not know.
constexpr int errorSessionNotFound = 458;
// The video-room plugin's code for a feed it does not know.
constexpr int errorNoSuchFeed = 428;

// A missing level yields an empty map, so a message without plugin data gives an empty result and
// callers can look up keys without checking first.
QVariantMap pluginData(const QVariantMap &message)
{
    return message.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap();
}

QString description(const QObject *object)
{
    return TLCommon::objectDescription(object);
}

}

// m_uuid goes into the transactions built here. handleJanusMessage compares it with the one in a
// reply, to tell this manager's replies from those meant for another.
TLAbstractJanusManager::TLAbstractJanusManager(const QString &identifier, const QString &secondName,
                                               const QVariant &room, QObject *parent)
    : QObject(parent)
    , m_secondName(secondName)
    , m_sessionId(QString())
    , m_room(room)
    , m_identifier(identifier)
    , m_uuid(QUuid::createUuid().toString())
{
    JANUS_TRACE("{}: created instance with identifier: {}", description(this), identifier);
    m_webRTCManager = TLWebRTCManager::create();
    TLWebRTCManager *webRTC = m_webRTCManager.data();
    connect(webRTC, &TLWebRTCManager::signalMessageToClientIdentifier, this,
            &TLAbstractJanusManager::OnSignalMessageToClientIdentifier);
    connect(webRTC, &TLWebRTCManager::streamAddWithClientIdentifier, this,
            &TLAbstractJanusManager::OnStreamAddWithClientIdentifier);
    connect(webRTC, &TLWebRTCManager::streamRemoveWithClientIdentifier, this,
            &TLAbstractJanusManager::OnStreamRemoveWithClientIdentifier);
    connect(webRTC, &TLWebRTCManager::peerConnectionDisconnected, this,
            &TLAbstractJanusManager::OnPeerConnectionDisconnected);
    connect(webRTC, &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this,
            &TLAbstractJanusManager::OnRequestRenegotiationWithClientIdentifier);
    // Registration lets these types travel as arguments of queued signal connections, which need
    // to copy them by their run-time type.
    qRegisterMetaType<QSharedPointer<TLMediaStream>>("QSharedPointer<TLMediaStream>");
    qRegisterMetaType<QPointer<TLJanusVideoRoomHandler>>();
    // Remote streams enter and leave the shared device list through these two signals, so a device
    // announced with the first has to be withdrawn with the second. releaseRemoteDevice does that.
    connect(this, &TLAbstractJanusManager::addDeviceObject, DeviceHandler::Shared(), &DeviceHandler::addDeviceObject);
    connect(this, &TLAbstractJanusManager::removeDeviceObject, DeviceHandler::Shared(),
            &DeviceHandler::removeDeviceObject);
}

TLAbstractJanusManager::~TLAbstractJanusManager()
{
    JANUS_TRACE("{}: dealloc", description(this));
    // Runs while the outgoing signals are still connected, so the unpublish and destroy requests
    // can still be delivered.
    close();
    // The manager's peer connections go with it: nothing of theirs may call back into it.
    m_webRTCManager->disconnect(this);
}

// The middle field, the handler's transaction id, stays empty. handleError and handleJanusMessage
// use that to recognise requests of the session itself, and then go by the request name.
QString TLAbstractJanusManager::transaction(const QString &request) const
{
    return JanusTransaction(m_uuid, QString(), request).toString();
}

void TLAbstractJanusManager::setRoom(const QVariant &room)
{
    JANUS_TRACE("{}: set room {}", description(this), room);
    // Handlers receive the room when createHandler constructs them. A change here is not passed on
    // to handlers that already exist; it affects later handlers and the requests built from
    // m_room.
    m_room = room;
}

// ---------------------------------------------------------------------------------------------
// Session

void TLAbstractJanusManager::createSession()
{
    JANUS_TRACE("{}: create janus session", description(this));
    // close() empties both published lists, so they are copied first and put back afterwards. The
    // devices are then published again once the new session's main handler has joined.
    const QList<DeviceDescription> devices = m_publishedDevices;
    const QList<bool> audio = m_publishedAudio;
    close();
    for (int i = 0; i < devices.size(); ++i) {
        if (!m_publishedDevices.contains(devices.at(i))) {
            m_publishedDevices.append(devices.at(i));
            m_publishedAudio.append(audio.at(i));
        }
    }
    // Has to follow close(), which clears the flag. A success reply is accepted only while it is
    // set, so a repeated reply cannot replace the running session.
    m_sessionCreatePending = true;
    messageForJanus(QVariantMap {
        {QStringLiteral("janus"), QStringLiteral("create")},
        {QStringLiteral("transaction"), transaction(QStringLiteral("createSession"))},
    });
}

void TLAbstractJanusManager::sessionCreated(const QVariantMap &msg)
{
    JANUS_TRACE("{}: handle session create success", description(this));
    const QVariant id = JanusTransaction::gatewayId(msg.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
    if (id.isNull() || id.toString().isEmpty()) {
        OCLOG_WARN("{}: the gateway made a session without an id; ignored", description(this));
        return;
    }
    m_sessionCreatePending = false;
    // Needed before createHandler below, which hands the id to the handler's constructor.
    m_sessionId = id;
    m_sessionLive = true;

    // A timer left over from an earlier session would go on firing beside the new one and double
    // the keepalives.
    if (m_keepAliveTimer) {
        m_keepAliveTimer->stop();
        m_keepAliveTimer->deleteLater();
    }
    m_keepAliveTimer = new QTimer(this);
    m_keepAliveTimer->setInterval(keepAliveIntervalMs);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &TLAbstractJanusManager::sendKeepAlive);
    m_keepAliveTimer->start();

    TLJanusVideoRoomHandler *handler = createHandler();
    m_mainHandler = handler;
    // Connected before the attach request is sent, so the join cannot be missed. Publishing the
    // remembered devices waits for this signal.
    connect(handler, &TLJanusVideoRoomHandler::videoRoomHandlerJoined, this,
            &TLAbstractJanusManager::mainvideoRoomHandlerJoined);
    handler->attachAsPublisher();
    handler->setName(m_identifier);
}

void TLAbstractJanusManager::sendKeepAlive()
{
    messageForJanus(QVariantMap {
        {QStringLiteral("janus"), QStringLiteral("keepalive")},
        {QStringLiteral("transaction"), transaction(QStringLiteral("keepalive"))},
        {QStringLiteral("session_id"), m_sessionId},
    });
}

// Can be called without a session and more than once: each part checks for something to release,
// and the destroy request depends on m_sessionLive. m_listenedDevices is kept, so the next session
// receives the same devices again.
void TLAbstractJanusManager::close()
{
    JANUS_TRACE("{}: close", description(this));
    if (m_keepAliveTimer) {
        m_keepAliveTimer->stop();
        m_keepAliveTimer->deleteLater();
        m_keepAliveTimer = nullptr;
    }
    // Comes before the destroy request, because the unpublish messages name handles of the session
    // that is about to end.
    unpublishAllDevices();
    // The loop works on a copy, so changes to m_handlers while handlers are being stopped cannot
    // upset the iteration.
    const QList<QPointer<TLJanusVideoRoomHandler>> handlers = m_handlers;
    for (const QPointer<TLJanusVideoRoomHandler> &handler : handlers) {
        if (!handler)
            continue;
        // Stopping comes before releasing: releaseHandler forgets the key of the sending peer
        // connection, which stopVideoRoomHandler needs to find that connection.
        stopVideoRoomHandler(handler);
        releaseHandler(handler);
    }
    m_handlers.clear();
    m_mainHandler = nullptr;
    // The room as this session saw it goes with it; a new session lists the room afresh once it
    // is in. An entry kept from here could be a member that left with the old session, and serve
    // requests of a participant id that no longer exists.
    m_participants.clear();
    m_publishers.clear();
    // The keys are copied because releaseRemoteDevice takes entries out of the map.
    const QStringList remote = m_remoteDevices.keys();
    for (const QString &clientIdentifier : remote)
        releaseRemoteDevice(clientIdentifier);
    m_sessionCreatePending = false;
    // The gateway would keep the session (and this machine's place in the room) until its
    // keepalive timeout: end it now.
    if (m_sessionLive) {
        // m_sessionId keeps the old value after this, so the flag and not the id tells whether a
        // session exists. Clearing it before sending means a second close() sends no second
        // destroy.
        m_sessionLive = false;
        messageForJanus(QVariantMap {
            {QStringLiteral("janus"), QStringLiteral("destroy")},
            {QStringLiteral("session_id"), m_sessionId},
            {QStringLiteral("transaction"), transaction(QStringLiteral("destroySession"))},
        });
    }
}

TLJanusVideoRoomHandler *TLAbstractJanusManager::createHandler()
{
    // The manager is the handler's parent, and m_handlers only watches it through a QPointer. The
    // session id, room and pin are those of this moment, so the session must exist before a
    // handler is made.
    auto *handler = new TLJanusVideoRoomHandler(m_uuid, m_identifier, m_sessionId, m_room, this);
    handler->setPin(m_pin);
    connect(handler, &TLJanusVideoRoomHandler::didCreateRoomSignal, this, &TLAbstractJanusManager::didCreateRoom);
    connect(handler, &TLJanusVideoRoomHandler::sendMessageSignal, this, &TLAbstractJanusManager::messageForJanus);
    connect(handler, &TLJanusVideoRoomHandler::createPeerConnectionVideoRoomHandler, this,
            [this](TLJanusVideoRoomHandler *h) { onCreatePeerConnectionVideoRoomHandler(h); });
    connect(handler, &TLJanusVideoRoomHandler::requestFailed, this, &TLAbstractJanusManager::requestFailed);
    // While a handle of ours is on its way into the room, an entry under a shared name is taken
    // for ours (isOwnEntry), though it may be another client's of the same bridge: once the
    // handle is in, its id tells the entries apart, and the room is listed again.
    connect(handler, &TLJanusVideoRoomHandler::videoRoomHandlerJoined, this, [this, handler] {
        if (m_identifierShared && handler != m_mainHandler && handler->isPublisher() && m_mainHandler)
            m_mainHandler->requestParticipants();
    });
    // Appending keeps the list in order of creation, which decides the match when a lookup fits
    // more than one handler.
    m_handlers.append(handler);
    return handler;
}

// Does not take the handler out of m_handlers; callers do that themselves. Signals to the manager
// are cut at once, while deletion waits for the event loop, since the call may come from within
// one of the handler's own signals.
void TLAbstractJanusManager::releaseHandler(TLJanusVideoRoomHandler *handler)
{
    m_sendingPeerConnections.remove(handler);
    handler->disconnect(this);
    handler->deleteLater();
}

void TLAbstractJanusManager::didCreateRoom(QVariant room)
{
    JANUS_TRACE("{}: did create room", description(this));
    // Stored before the signal goes out, so a receiver that publishes or closes in response
    // already works with the new room.
    m_room = room;
    Q_EMIT didUpdateRoomSignal(room);
}

void TLAbstractJanusManager::messageForHandle(const QString &janus, const QVariant &handleId,
                                              const QString &transaction, QVariantMap fields)
{
    // These four keys overwrite entries of the same name in fields. fields is a copy, so the
    // caller's map stays as it was.
    fields.insert(QStringLiteral("janus"), janus);
    fields.insert(QStringLiteral("session_id"), m_sessionId);
    fields.insert(QStringLiteral("handle_id"), handleId);
    fields.insert(QStringLiteral("transaction"), transaction);
    messageForJanus(fields);
}

void TLAbstractJanusManager::messageForJanus(QVariantMap msg)
{
    JANUS_TRACE("{}: Send Janus Message: {}", description(this), msg);
    Q_EMIT sendMessageToJanus(msg);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void TLAbstractJanusManager::handleJanusMessage(QVariantMap msg)
{
    // A sender that belongs to none of the current handlers means another manager's handle, or one
    // already released here. After close() the list is empty, so late messages from old handles
    // end at this check.
    const QVariant sender = JanusTransaction::gatewayId(msg.value(QStringLiteral("sender")));
    if (!sender.isNull() && !handlerForHandleId(sender))
        return;
    const JanusTransaction transaction =
        JanusTransaction::fromString(msg.value(QStringLiteral("transaction")).toString());
    // Events that the gateway sends unasked carry no transaction, so an empty uuid passes and only
    // a different one is turned away.
    if (!transaction.uuid.isEmpty() && transaction.uuid != m_uuid)
        return;
    JANUS_TRACE("{}: Received Janus Message: {}", description(this), msg);

    const QString janus = msg.value(QStringLiteral("janus")).toString();
    if (janus == QLatin1String("error")) {
        // A lost session makes this call replace the session and clear m_handlers, so the lookup
        // by transaction id further down finds no handler for the failed request.
        handleError(msg);
    } else if (janus == QLatin1String("hangup")) {
        if (m_mainHandler)
            m_mainHandler->requestParticipants();
    } else if (msg.contains(QStringLiteral("jsep"))) {
        // Messages with a session description end here: neither handleRoomEvent nor the handler's
        // handleMessage sees them, even if they are also events.
        handleJsepMessage(msg);
        return;
    } else if (janus == QLatin1String("event")) {
        handleRoomEvent(msg);
    } else if (janus == QLatin1String("media")) {
        handleMediaMessage(msg);
    }

    // An event that answers a handler's request is used twice: handleRoomEvent has already updated
    // the room lists, and now the handler learns the outcome of its own request.
    if (!transaction.transactionId.isEmpty()) {
        if (TLJanusVideoRoomHandler *handler = handlerForTransactionId(transaction.transactionId)) {
            handler->handleMessage(msg);
            return;
        }
    }
    // Reached only by replies whose transaction id is empty or fits no current handler. The
    // request name then tells a new session from a participant list.
    if (janus == QLatin1String("success")) {
        if (transaction.request == QLatin1String("createSession")) {
            if (m_sessionCreatePending)
                sessionCreated(msg);
            else
                OCLOG_WARN("{}: a session nobody asked for was reported; ignored", description(this));
        } else if (transaction.request == QLatin1String("listparticipants")) {
            handleParticipants(msg);
        }
    }
}

void TLAbstractJanusManager::handleError(const QVariantMap &msg)
{
    JANUS_TRACE("{}: handle error", description(this));
    const QVariantMap error = msg.value(QStringLiteral("error")).toMap();
    const int code = error.value(QStringLiteral("code")).toInt();
    const QVariant session = JanusTransaction::gatewayId(msg.value(QStringLiteral("session_id")));
    // The id is compared so that a late error about an earlier session does not tear down the
    // current one. Once close() has run, m_sessionLive is false and such an error starts nothing.
    if (code == errorSessionNotFound && m_sessionLive && session == m_sessionId) {
        OCLOG_INFO("{}: the gateway lost session {}; making a new one", description(this), m_sessionId);
        // Cleared first so that close(), called by createSession, does not send a destroy request
        // for a session the gateway no longer knows.
        m_sessionLive = false;
        createSession();
        return;
    }
    // The session's own requests; a handle's go on to the handle.
    const JanusTransaction transaction =
        JanusTransaction::fromString(msg.value(QStringLiteral("transaction")).toString());
    if (!transaction.transactionId.isEmpty())
        return;
    const QString reason = error.value(QStringLiteral("reason")).toString();
    if (transaction.request == QLatin1String("createSession") && m_sessionCreatePending) {
        m_sessionCreatePending = false;
        // The gateway's text is cut to 200 characters for the log only; the signal carries it in
        // full.
        OCLOG_WARN("{}: the gateway refused a session: {} {}", description(this), code, reason.left(200));
        Q_EMIT requestFailed(transaction.request, code, reason);
        return;
    }
    OCLOG_INFO("{}: the gateway answered {} with error {} {}", description(this), transaction.request.left(64), code,
               reason.left(200));
}

// ---------------------------------------------------------------------------------------------
// Publishing and listening

void TLAbstractJanusManager::publishDevice(DeviceDescription device, bool audio)
{
    JANUS_TRACE("{}: publishing device: {} with audio {}", description(this), device.toJson(), audio);
    // The wish is recorded before any check, so a device named too early is published on joining.
    // The two lists run in parallel: entry i of one belongs to entry i of the other. A device
    // already listed keeps its first audio setting.
    if (!m_publishedDevices.contains(device)) {
        m_publishedDevices.append(device);
        m_publishedAudio.append(audio);
    }
    // One handler per device: a repeated call, such as the one on joining, does not attach a
    // second handle.
    if (handlerForDevice(device))
        return;
    // The id alone is not enough, since close() leaves the old one in place. Leaving here loses
    // nothing, because mainvideoRoomHandlerJoined goes through the list again.
    if (m_sessionId.isNull() || !m_sessionLive || !m_mainHandler || !m_mainHandler->isJoined())
        return;
    TLJanusVideoRoomHandler *handler = createHandler();
    // The name is the device as JSON. It is sent as the display text with an offer, and
    // publishersForDevice turns such a text back into a device to compare it.
    handler->setName(device.toJson());
    handler->attachAsPublisher(device, audio);
}

void TLAbstractJanusManager::unpublishDevice(DeviceDescription device)
{
    JANUS_TRACE("{}: unpublish deviceName: {}", description(this), device.toJson());
    // Counting down keeps the remaining indexes valid while entries are removed, and both lists
    // lose the same index so that they stay paired.
    for (int i = m_publishedDevices.size() - 1; i >= 0; --i) {
        if (m_publishedDevices.at(i) == device) {
            m_publishedDevices.removeAt(i);
            m_publishedAudio.removeAt(i);
        }
    }
    TLJanusVideoRoomHandler *handler = handlerForDevice(device);
    if (!handler)
        return;
    // From here on the lookups no longer find this handler, so the gateway's further messages from
    // its handle are dropped in handleJanusMessage.
    m_handlers.removeAll(handler);
    // With a handle id of -1 the handler is released directly: no unpublish request is sent and no
    // peer connection is looked for.
    if (handler->videoRoomHandleId() == QVariant(-1)) {
        releaseHandler(handler);
        return;
    }
    const QString unpublishTransaction = transaction(QStringLiteral("unpublishDeviceName"));
    messageForHandle(QStringLiteral("message"), handler->videoRoomHandleId(), unpublishTransaction, QVariantMap {
        {QStringLiteral("body"),
         QVariantMap {
             {QStringLiteral("request"), QStringLiteral("unpublish")},
             {QStringLiteral("room"), m_room},
             {QStringLiteral("id"), handler->videoRoomHandleId()},
         }},
    });
    // The key under which sending began is preferred, and the present feed id serves when none was
    // recorded. It has to be read before releaseHandler removes the record.
    const QString key = m_sendingPeerConnections.value(handler, handler->feedId().toString());
    if (QSharedPointer<TLPeerConnection> pc = m_webRTCManager->peerConnection(key, true, false)) {
        pc->removeStream();
        removePeerConnection(key);
    }
    releaseHandler(handler);
}

void TLAbstractJanusManager::unpublishAllDevices()
{
    JANUS_TRACE("{}: unpublish all devices", description(this));
    // unpublishDevice shortens m_publishedDevices, so the loop needs its own copy.
    const QList<DeviceDescription> devices = m_publishedDevices;
    for (const DeviceDescription &device : devices)
        unpublishDevice(device);
}

bool TLAbstractJanusManager::isDevicePublished(const DeviceDescription &device) const
{
    // Having a handler is not enough: until its join is confirmed the device counts as not
    // published.
    TLJanusVideoRoomHandler *handler = handlerForDevice(device);
    return handler && handler->isJoined();
}

void TLAbstractJanusManager::listenToDevice(DeviceDescription device)
{
    // Remembered even if nobody publishes the device yet. shouldListenToDevice consults this list
    // whenever the gateway reports publishers, so reception starts when the device appears.
    if (!m_listenedDevices.contains(device))
        m_listenedDevices.append(device);
    // A publisher already known is received at once, without waiting for the list requested below.
    // If several entries describe the device, the first is used.
    const QList<VideoRoomParticipant> publishers = publishersForDevice(device);
    if (!publishers.isEmpty())
        listenToPublisher(publishers.first());
    if (m_mainHandler)
        m_mainHandler->requestParticipants();
}

void TLAbstractJanusManager::stopListeningToDevice(DeviceDescription device)
{
    if (!m_listenedDevices.contains(device))
        return;
    // Taken off the list before the handlers are stopped, so the device is no longer wanted when
    // publishers are next checked. In listen-to-all mode shouldListenToDevice enters it again.
    m_listenedDevices.removeAll(device);
    for (const VideoRoomParticipant &publisher : publishersForDevice(device))
        stopListeningToPublisher(publisher);
}

QVariant TLAbstractJanusManager::mainVideoRoomJoinId()
{
    return m_mainHandler ? m_mainHandler->joinId() : QVariant();
}

void TLAbstractJanusManager::setListenToAllPublishers(bool listenToAll)
{
    JANUS_TRACE("{}: set listen to all publishers in room {}", description(this), listenToAll);
    // Switching on asks for a fresh list, which starts reception of publishers already in the
    // room. Switching off stops no reception that is running.
    m_listenToAllPublishers = listenToAll;
    if (listenToAll && m_mainHandler)
        m_mainHandler->requestParticipants();
}

void TLAbstractJanusManager::mainvideoRoomHandlerJoined()
{
    if (m_mainHandler)
        m_mainHandler->requestParticipants();
    // Devices listed before the join, or carried over from a lost session, go into the room now.
    const QList<DeviceDescription> devices = m_publishedDevices;
    const QList<bool> audio = m_publishedAudio;
    // The devices are already listed, so publishDevice adds nothing to the lists. It attaches a
    // handler for each one that has none, now that the main handler is in the room.
    for (int i = 0; i < devices.size(); ++i)
        publishDevice(devices.at(i), audio.at(i));
    Q_EMIT didUpdateMainVideoRoomJoinId(m_mainHandler ? m_mainHandler->joinId() : QVariant());
}

bool TLAbstractJanusManager::shouldListenToDevice(const DeviceDescription &device)
{
    // In this mode the question also records the device, so it is still wanted after the mode is
    // switched off, until stopListeningToDevice removes it.
    if (m_listenToAllPublishers) {
        if (!m_listenedDevices.contains(device))
            m_listenedDevices.append(device);
        return true;
    }
    return m_listenedDevices.contains(device);
}

QList<VideoRoomParticipant> TLAbstractJanusManager::publishersForDevice(const DeviceDescription &device) const
{
    QList<VideoRoomParticipant> result;
    for (const VideoRoomParticipant &publisher : m_publishers) {
        // Compares decoded devices and not the text, so the match follows DeviceDescription's own
        // equality. Entries without a display text can never match.
        if (!publisher.display.isEmpty() && DeviceDescription::fromJson(publisher.display) == device)
            result.append(publisher);
    }
    return result;
}

void TLAbstractJanusManager::listenToPublisher(const VideoRoomParticipant &participant)
{
    JANUS_TRACE("{}: listen to publisher: {}", description(this), participant.display);
    if (participant.id.isNull() || participant.id.toString().isEmpty()) {
        OCLOG_WARN("{}: the gateway listed a publisher without an id; not received", description(this));
        return;
    }
    // There is one handler per display text. If it is a publishing one, the entry is this
    // manager's own device coming back in the list, and it is not received.
    if (TLJanusVideoRoomHandler *handler = handlerForName(participant.display)) {
        if (handler->isPublisher())
            return;
        if (handler->feedId() != participant.id && handler->videoRoomHandleId().isNull()) {
            JANUS_TRACE("{}: switching feedId: {} to feedId: {}", description(this), handler->feedId(),
                        participant.id);
            handler->switchListenerToFeedId(participant.id);
        }
        return;
    }
    // The name has to be the display text: handleJsepMessage uses it as the key of the receiving
    // peer connection, and later calls find the handler by it.
    TLJanusVideoRoomHandler *handler = createHandler();
    handler->setName(participant.display);
    handler->attachAsListener(participant.id);
}

void TLAbstractJanusManager::stopListeningToPublisher(const VideoRoomParticipant &participant)
{
    JANUS_TRACE("{}: stop listen to publisher: {}", description(this), participant.display);
    TLJanusVideoRoomHandler *handler = handlerForFeedId(participant.id);
    // A publishing handler can carry the same feed id when the entry is this manager's own; that
    // one is ended by unpublishDevice, not here.
    if (!handler || handler->isPublisher())
        return;
    m_handlers.removeAll(handler);
    if (handlerForName(handler->name()))
        return;
    stopVideoRoomHandler(handler);
    releaseHandler(handler);
}

void TLAbstractJanusManager::participantLeft(const QVariant &id)
{
    bool changed = false;
    // Both loops count down because they remove entries as they go. An id that names nobody
    // matches nothing, and then no signal is sent.
    for (int i = m_participants.size() - 1; i >= 0; --i) {
        if (m_participants.at(i).id == id) {
            m_participants.removeAt(i);
            changed = true;
        }
    }
    for (int i = m_publishers.size() - 1; i >= 0; --i) {
        if (m_publishers.at(i).id == id) {
            stopListeningToPublisher(m_publishers.at(i));
            m_publishers.remove(i);
        }
    }
    if (changed)
        Q_EMIT didUpdateParticipantsSignal();
}

bool TLAbstractJanusManager::isOwnEntry(const VideoRoomParticipant &participant) const
{
    // A publishing handle is in the room under the id the gateway gave it on joining (a
    // subscribing handle's "join" answer names the feed it receives, which is someone else's).
    for (const QPointer<TLJanusVideoRoomHandler> &handler : m_handlers) {
        // The validity check keeps a handler that has not joined yet from matching an entry whose
        // id is missing as well.
        if (handler && handler->isPublisher() && handler->joinId().isValid() && handler->joinId() == participant.id)
            return true;
    }
    if (participant.display.isEmpty())
        return false;
    // An entry that uses the identifier itself as its id is this manager's own, whether or not
    // other clients share the name.
    if (participant.id == QVariant(m_identifier))
        return true;
    if (participant.display != m_identifier)
        return false;
    if (!m_identifierShared)
        return true;
    // Another manager's entry may carry the same name: one under it is taken for this manager's
    // own only while one of its handles is on its way into the room and has no id yet.
    for (const QPointer<TLJanusVideoRoomHandler> &handler : m_handlers) {
        // Example: with a shared name "hub" and the handlers here all joined, a further "hub"
        // entry with an unknown id belongs to someone else. While one is still joining, the same
        // entry counts as own.
        if (handler && handler->isPublisher() && !handler->isJoined())
            return true;
    }
    return false;
}

void TLAbstractJanusManager::handleParticipants(const QVariantMap &msg)
{
    JANUS_TRACE("{}: handle participants", description(this));
    const QVariantList list = pluginData(msg).value(QStringLiteral("participants")).toList();
    QList<VideoRoomParticipant> kept;
    for (const QVariant &entry : list) {
        const VideoRoomParticipant participant = VideoRoomParticipant::fromMap(entry.toMap());
        if (!isOwnEntry(participant))
            kept.append(participant);
    }
    // The new list replaces the old one whole, so members that left unnoticed disappear here. The
    // signal goes out before the publisher list below is brought up to date.
    m_participants = kept;
    Q_EMIT didUpdateParticipantsSignal();

    for (const VideoRoomParticipant &participant : kept) {
        if (!participant.publisher)
            continue;
        // Publishers are recorded even when they are not wanted now, so that listenToDevice can
        // later start from m_publishers without waiting for the gateway.
        if (!m_publishers.contains(participant))
            m_publishers.append(participant);
        if (!participant.display.isEmpty() && shouldListenToDevice(DeviceDescription::fromJson(participant.display)))
            listenToPublisher(participant);
    }
    // Removes publishers that the new list no longer names. removeAll can take out several equal
    // entries, so the index may lie past the end: from A, B, A, with both gone, i=2 leaves only B,
    // i=1 is skipped and i=0 removes B.
    for (int i = m_publishers.size() - 1; i >= 0; --i) {
        if (i >= m_publishers.size())
            continue;
        const VideoRoomParticipant publisher = m_publishers.at(i);
        if (kept.contains(publisher))
            continue;
        stopListeningToPublisher(publisher);
        m_publishers.removeAll(publisher);
    }
}

void TLAbstractJanusManager::handleRoomEvent(const QVariantMap &msg)
{
    const QVariantMap data = pluginData(msg);
    if (data.contains(QStringLiteral("unpublished"))) {
        JANUS_TRACE("{}: handle unpublish by request all peers", description(this));
        const QVariant id = JanusTransaction::gatewayId(data.value(QStringLiteral("unpublished")));
        for (int i = m_publishers.size() - 1; i >= 0; --i) {
            if (m_publishers.at(i).id == id) {
                stopListeningToPublisher(m_publishers.at(i));
                m_publishers.remove(i);
            }
        }
    } else if (data.contains(QStringLiteral("publishers"))) {
        const QVariantList list = data.value(QStringLiteral("publishers")).toList();
        for (const QVariant &entry : list) {
            VideoRoomParticipant participant = VideoRoomParticipant::fromMap(entry.toMap());
            // Being in the "publishers" list is what makes the entry a publisher, so the flag is
            // set here whatever the entry itself says.
            participant.publisher = true;
            if (!m_publishers.contains(participant))
                m_publishers.append(participant);
            if (!participant.display.isEmpty()
                && shouldListenToDevice(DeviceDescription::fromJson(participant.display)))
                listenToPublisher(participant);
        }
    } else if (data.contains(QStringLiteral("joining"))) {
        const VideoRoomParticipant participant =
            VideoRoomParticipant::fromMap(data.value(QStringLiteral("joining")).toMap());
        // This manager's own handles join under its identifier: they are no participants of its list.
        if (isOwnEntry(participant))
            return;
        if (!m_participants.contains(participant))
            m_participants.append(participant);
        Q_EMIT didUpdateParticipantsSignal();
    } else if (data.contains(QStringLiteral("leaving")) || data.contains(QStringLiteral("kicked"))) {
        // The gateway answers a handle's own leave with "leaving": "ok", which names nobody.
        const QVariant id = JanusTransaction::gatewayId(
            data.value(data.contains(QStringLiteral("leaving")) ? QStringLiteral("leaving") : QStringLiteral("kicked")));
        participantLeft(id);
    } else if (data.contains(QStringLiteral("error"))) {
        // Going through text accepts the code as a number or as a string. Anything unreadable
        // becomes 0 and is treated like any other code that needs no action here.
        const int code = data.value(QStringLiteral("error_code")).toString().toInt(nullptr, 10);
        JANUS_TRACE("{}: handle plugin error: {}", description(this), code);
        if (code != errorNoSuchFeed)
            return;
        const JanusTransaction transaction =
            JanusTransaction::fromString(msg.value(QStringLiteral("transaction")).toString());
        if (TLJanusVideoRoomHandler *handler = handlerForTransactionId(transaction.transactionId)) {
            // The failed request is traced to its handler and from there to the feed that has
            // gone. Stopping it takes the handler off m_handlers, so handleJanusMessage no longer
            // passes it this error.
            const QVariant feed = handler->feedId();
            const QVector<VideoRoomParticipant> publishers = m_publishers;
            for (const VideoRoomParticipant &publisher : publishers) {
                if (publisher.id == feed)
                    stopListeningToPublisher(publisher);
            }
        }
        // The fresh list settles what is really there: a device that is still wanted and published
        // is received again through a new handler.
        if (m_mainHandler)
            m_mainHandler->requestParticipants();
    }
}

// ---------------------------------------------------------------------------------------------
// Media signalling

QSharedPointer<TLMediaStream> TLAbstractJanusManager::localStreamForDevice(const DeviceDescription &device, bool audio)
{
    return CaptureManager::Shared()->getStream(device.capture, audio);
}

void TLAbstractJanusManager::onCreatePeerConnectionVideoRoomHandler(QPointer<TLJanusVideoRoomHandler> handler)
{
    if (!handler)
        return;
    // Sending connections are filed under the feed id, while receiving ones use the handler's
    // name. The key is remembered because the handler's feed id can differ after a new attachment.
    const QString key = handler->feedId().toString();
    JANUS_TRACE("{}: create peerConnection with handler: {}", description(this), description(handler));
    // After a new attachment the handle sends over a new peer connection.
    const QString previous = m_sendingPeerConnections.value(handler);
    if (!previous.isEmpty() && previous != key)
        removePeerConnection(previous);
    m_sendingPeerConnections.insert(handler, key);

    QSharedPointer<TLPeerConnection> pc = m_webRTCManager->peerConnection(key, false, true);
    if (!pc)
        return;
    // The connection may be an existing one, so its old stream is taken off before the new one is
    // added.
    pc->removeStream();
    const QSharedPointer<TLMediaStream> stream = localStreamForDevice(handler->device(), handler->audio());
    // Without a stream no renegotiation is requested here, so no offer is prompted for this
    // device. The connection and its recorded key remain.
    if (!stream) {
        OCLOG_WARN("{}: no stream for device {}; nothing is published", description(this), handler->device().toJson());
        return;
    }
    pc->addStream(stream);
    pc->requestRenegotiation(false);
}

void TLAbstractJanusManager::OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier)
{
    TLJanusVideoRoomHandler *handler = handlerForClientIdentifier(clientIdentifier);
    if (!handler)
        return;
    const QVariantMap sm = msg.value(QStringLiteral("signalMessage")).toMap();
    const QString type = sm.value(QStringLiteral("type")).toString();
    // All three values go into the messages below. Without them the gateway could not address the
    // handle, and its answer could not be led back to the handler.
    if (!TL_ASSERT(m_sessionId != QVariant() && handler->videoRoomHandleId() != QVariant()
                       && handler->transactionId().length() > 0,
                   "nil values inserted in dictionary"))
        return;
    // Uses the handler's transaction id, unlike transaction(), so that plain replies and errors
    // are passed to this handler.
    const QString transactionText = JanusTransaction(m_uuid, handler->transactionId(), QString()).toString();
    const QVariant handleId = handler->videoRoomHandleId();

    if (type == QLatin1String("offer")) {
        // An offer belongs to a publishing handle, so it travels with "configure". The gateway's
        // answer returns through handleJsepMessage.
        messageForHandle(QStringLiteral("message"), handleId, transactionText, QVariantMap {
            {QStringLiteral("body"),
             QVariantMap {
                 {QStringLiteral("request"), QStringLiteral("configure")},
                 {QStringLiteral("room"), m_room},
                 {QStringLiteral("ptype"), QStringLiteral("publisher")},
                 {QStringLiteral("id"), handleId},
                 {QStringLiteral("display"), handler->name()},
                 {QStringLiteral("video"), true},
                 {QStringLiteral("audio"), true},
                 {QStringLiteral("restart"), true},
             }},
            {QStringLiteral("jsep"), sm},
        });
    } else if (type == QLatin1String("answer")) {
        // An answer belongs to a subscribing handle: it accepts the gateway's offer, and "start"
        // asks for the media to flow.
        messageForHandle(QStringLiteral("message"), handleId, transactionText, QVariantMap {
            {QStringLiteral("body"),
             QVariantMap {{QStringLiteral("request"), QStringLiteral("start")}, {QStringLiteral("room"), m_room}}},
            {QStringLiteral("jsep"), sm},
        });
    } else if (type == QLatin1String("candidate")) {
        // Janus wants candidates as "trickle" messages with other field names: "id" becomes
        // "sdpMid" and "label" becomes "sdpMLineIndex". So id "video" with label 1 is sent as
        // sdpMid "video" and sdpMLineIndex 1.
        messageForHandle(QStringLiteral("trickle"), handleId, transactionText, QVariantMap {
            {QStringLiteral("candidate"),
             QVariantMap {
                 {QStringLiteral("sdpMid"), sm.value(QStringLiteral("id"))},
                 {QStringLiteral("sdpMLineIndex"), sm.value(QStringLiteral("label"))},
                 {QStringLiteral("candidate"), sm.value(QStringLiteral("candidate"))},
             }},
        });
    }
}

void TLAbstractJanusManager::handleJsepMessage(const QVariantMap &msg)
{
    TLJanusVideoRoomHandler *handler =
        handlerForHandleId(JanusTransaction::gatewayId(msg.value(QStringLiteral("sender"))));
    if (!handler) {
        JANUS_TRACE("{}: handler is null for jsep message", description(this));
        return;
    }
    // The gateway's input, not our own state: a bad one is logged and dropped.
    QVariantMap jsep = msg.value(QStringLiteral("jsep")).toMap();
    if (!jsep.contains(QStringLiteral("sdp"))) {
        OCLOG_WARN("{}: a session description without sdp from the gateway; dropped", description(this));
        return;
    }
    const QString sdp = jsep.value(QStringLiteral("sdp")).toString();
    if (!sdp.isEmpty()) {
        // The limit is written into the gateway's description before the peer connection sees it.
        // The setting is read for each description, so a change applies from the next negotiation;
        // 3000 is used when nothing is set.
        const int kbps = settingValue(QStringLiteral("janusManagerSDPBitrate"), 3000).toInt();
        jsep.insert(QStringLiteral("sdp"), BandwidthSettings::setBandwidth(sdp, kbps));
    }
    const QString type = jsep.value(QStringLiteral("type")).toString();
    const bool offer = type == QLatin1String("offer");
    // An offer comes for something received, which is filed under the handler's name. An answer
    // comes for something sent and is looked up by handle id: for handle 77 the key is "77".
    const QString key = offer ? handler->name() : handler->videoRoomHandleId().toString();
    if (key.isEmpty()) {
        OCLOG_WARN("{}: no peer connection for a {} from the gateway; dropped", description(this), type);
        return;
    }
    // Only an offer makes a peer connection: an answer belongs to one that made an offer.
    QSharedPointer<TLPeerConnection> pc = m_webRTCManager->peerConnection(key, true, offer);
    if (!pc) {
        OCLOG_WARN("{}: a {} for a peer connection that is gone; dropped", description(this), type);
        return;
    }
    pc->handleSignalMessage(jsep);
}

void TLAbstractJanusManager::handleMediaMessage(const QVariantMap &msg)
{
    TLJanusVideoRoomHandler *handler = handlerForFeedId(JanusTransaction::gatewayId(msg.value(QStringLiteral("sender"))));
    JANUS_TRACE("{}: Handling media message for handler: {}", description(this),
                handler ? description(handler) : QStringLiteral("nullptr"));
    if (handler)
        handler->handleMediaMessage(msg);
}

void TLAbstractJanusManager::OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream,
                                                             QString clientIdentifier)
{
    JANUS_TRACE("{}: on stream add with client identifier: {}", description(this), clientIdentifier);
    QSharedPointer<TLPeerConnection> pc = m_webRTCManager->peerConnection(clientIdentifier, true, false);
    if (!pc) {
        OCLOG_INFO("{}: a stream arrived for {} after its peer connection went; ignored", description(this),
                   clientIdentifier);
        return;
    }
    // Inserting under an existing key would overwrite the old device without announcing its
    // removal. A second stream for the same identifier therefore replaces the first in full.
    releaseRemoteDevice(clientIdentifier);
    // Created without a parent: m_remoteDevices keeps track of it, and releaseRemoteDevice is
    // where it is deleted.
    auto *device = new WebRTCDeviceObject();
    device->name = clientIdentifier;
    device->displayName = pc->displayName();
    device->setStream(stream);
    device->setPeerConnection(pc.data());
    m_remoteDevices.insert(clientIdentifier, device);
    Q_EMIT addDeviceObject(device);
}

void TLAbstractJanusManager::OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream>, QString clientIdentifier)
{
    JANUS_TRACE("{}: on stream remove with client identifier: {}", description(this), clientIdentifier);
    releaseRemoteDevice(clientIdentifier);
}

void TLAbstractJanusManager::OnPeerConnectionDisconnected(QString clientIdentifier)
{
    // The shown device goes even when no handler is found, since its stream has ended with the
    // connection.
    releaseRemoteDevice(clientIdentifier);
    if (TLJanusVideoRoomHandler *handler = handlerForClientIdentifier(clientIdentifier)) {
        // The media manager drops this peer connection itself right after this call.
        if (m_sendingPeerConnections.value(handler) == clientIdentifier)
            m_sendingPeerConnections.remove(handler);
        handler->reattach();
    }
}

void TLAbstractJanusManager::OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier)
{
    if (TLJanusVideoRoomHandler *handler = handlerForClientIdentifier(clientIdentifier))
        handler->renegotiateListener();
}

void TLAbstractJanusManager::stopVideoRoomHandler(TLJanusVideoRoomHandler *handler)
{
    if (!handler)
        return;
    JANUS_TRACE("{}: stop video room handler: {}", description(this), description(handler));
    // An unnamed handler has no key to look under, so there is nothing to find.
    if (handler->name().isEmpty()) {
        JANUS_TRACE("{}: Handler {} doesn't have a feed.  Nothing to stop.", description(this), description(handler));
        return;
    }
    // The keys are tried from the most specific: the recorded sending key, then the feed id, then
    // the name used for received feeds. A recorded key may point to a connection that is already
    // gone, hence the check before it is used.
    QString key = m_sendingPeerConnections.value(handler);
    if (key.isEmpty() || !m_webRTCManager->peerConnection(key, true, false))
        key = handler->feedId().toString();
    if (!m_webRTCManager->peerConnection(key, true, false))
        key = handler->name();
    if (m_webRTCManager->peerConnection(key, true, false))
        removePeerConnection(key);
    else
        releaseRemoteDevice(handler->name());
}

void TLAbstractJanusManager::removePeerConnection(const QString &clientIdentifier)
{
    // The media manager announces nothing for a peer connection it is told to drop: the device
    // shown for its stream goes here.
    releaseRemoteDevice(clientIdentifier);
    m_webRTCManager->removePeerConnection(clientIdentifier);
}

void TLAbstractJanusManager::releaseRemoteDevice(const QString &clientIdentifier)
{
    // The entry leaves the map before the signal goes out, so a nested call for the same
    // identifier finds nothing and the removal is announced once. An unknown identifier gives null
    // and ends here.
    const QPointer<WebRTCDeviceObject> device = m_remoteDevices.take(clientIdentifier);
    if (!device)
        return;
    Q_EMIT removeDeviceObject(device);
    // Deleted later, so receivers of the signal can still use the object while they handle it.
    device->deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Lookups

namespace {

// Returns the earliest created match, or null. Entries whose handler has been deleted read as null
// and are passed over, so matches is called on live handlers only.
TLJanusVideoRoomHandler *firstHandler(const QList<QPointer<TLJanusVideoRoomHandler>> &handlers,
                                      const std::function<bool(const TLJanusVideoRoomHandler &)> &matches)
{
    for (const QPointer<TLJanusVideoRoomHandler> &handler : handlers) {
        if (handler && matches(*handler))
            return handler;
    }
    return nullptr;
}

}

// The result is a snapshot of plain pointers. Unlike m_handlers they do not turn null when a
// handler is deleted, so they should not be kept beyond the current call.
QList<TLJanusVideoRoomHandler *> TLAbstractJanusManager::handlers() const
{
    QList<TLJanusVideoRoomHandler *> live;
    for (const QPointer<TLJanusVideoRoomHandler> &handler : m_handlers) {
        if (handler)
            live.append(handler);
    }
    return live;
}

// An empty result means that no handle exists for the device, though it may still be waiting in
// m_publishedDevices for the join.
TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForDevice(const DeviceDescription &device) const
{
    return firstHandler(m_handlers, [&](const TLJanusVideoRoomHandler &handler) { return handler.device() == device; });
}

TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForName(const QString &name) const
{
    return firstHandler(m_handlers, [&](const TLJanusVideoRoomHandler &handler) { return handler.name() == name; });
}

TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForFeedId(const QVariant &feedId) const
{
    return firstHandler(m_handlers, [&](const TLJanusVideoRoomHandler &handler) { return handler.feedId() == feedId; });
}

TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForTransactionId(const QString &transactionId) const
{
    return firstHandler(m_handlers,
                        [&](const TLJanusVideoRoomHandler &handler) { return handler.transactionId() == transactionId; });
}

TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForHandleId(const QVariant &handleId) const
{
    return firstHandler(m_handlers,
                        [&](const TLJanusVideoRoomHandler &handler) { return handler.videoRoomHandleId() == handleId; });
}

// The name comes first because received connections are filed under it; identifiers of sending
// connections are feed ids and are found by the second lookup.
TLJanusVideoRoomHandler *TLAbstractJanusManager::handlerForClientIdentifier(const QString &clientIdentifier) const
{
    if (TLJanusVideoRoomHandler *handler = handlerForName(clientIdentifier))
        return handler;
    return handlerForFeedId(QVariant(clientIdentifier));
}
