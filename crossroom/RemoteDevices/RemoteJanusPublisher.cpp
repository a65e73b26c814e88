/*
 * Keeps two lists, captures offered by local components and requests from remote devices, and
 * publishes a device into the video room when an entry of each matches and the requester is seen
 * there. Cross-room messages enter through handleMessage and change the remote list, while local
 * components change the other. Nearly every change ends in runPasses, which compares the lists
 * with the room's participants and calls publishDevice or unpublishDevice on the room client. The
 * published mark on a request records what was done for it and has to be cleared whenever the room
 * client or its gateway session is replaced. Room changes also send this device's client
 * information to the remote side.
 */
#include "RemoteJanusPublisher.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CaptureInfo.h"
#include "JanusBridgeManager.h"
#include "JanusTransaction.h"
#include "NetworkConnection.h"
#include "TLCommon.h"

namespace {

QString description(const QObject *object)
{
    return TLCommon::objectDescription(object);
}

// A text id that is no number also converts to 0, so the text is compared as well: "abc" gives 0
// but is not "0" and counts as a real room, while 0 and a null id do not.
bool isRoomZero(const QVariant &room)
{
    const QVariant id = JanusTransaction::gatewayId(room);
    return id.isNull() || (id.canConvert<qlonglong>() && id.toLongLong() == 0 && id.toString() == QLatin1String("0"));
}

}

RemoteJanusPublisher::RemoteJanusPublisher(const QString &bridgeKey, QObject *parent)
    : QObject(parent)
{
    setBridgeKey(bridgeKey);
}

RemoteJanusPublisher::~RemoteJanusPublisher()
{
    // Closed here, while the members used by the connected slots still exist. The room client was
    // created with this object as parent, so QObject deletes it afterwards.
    if (m_janusManager)
        m_janusManager->close();
}

// Only stores the key and signals a change; remote devices see it with the next client information
// sent, because clientInfo reads it at that moment.
void RemoteJanusPublisher::setJanusRelayKey(const QString &key)
{
    if (m_janusRelayKey == key)
        return;
    m_janusRelayKey = key;
    Q_EMIT janusRelayKeyChanged(m_janusRelayKey);
}

void RemoteJanusPublisher::setRequestToken(const QString &token)
{
    if (m_requestToken == token)
        return;
    m_requestToken = token;
    // Requests of an earlier session go with it, those without a token too; whatever they had
    // published is withdrawn.
    for (int i = m_remoteRequests.size() - 1; i >= 0; --i) {
        // With an empty new token nothing is kept. Going backwards keeps the remaining indexes
        // right while entries are taken out.
        if (!m_requestToken.isEmpty() && m_remoteRequests.at(i).token == m_requestToken)
            continue;
        RemoteDeviceRequest request = m_remoteRequests.takeAt(i);
        // The entry has already left the list, so unpublishRequest sees only the requests still
        // listed. If two stale requests share a device, the first leaves it published because of
        // the second, and the second withdraws it.
        unpublishRequest(request);
    }
    runPasses();
}

void RemoteJanusPublisher::handleMessage(QVariantMap message)
{
    const QString request = NetworkConnection::metaRequest(message);
    if (request == QLatin1String("requireInfo"))
        handleRequireInfo(message);
    else if (request == QLatin1String("publishRequest"))
        handlePublishRequest(message);
    else if (request == QLatin1String("stopPublishRequest"))
        handleStopPublishRequest(message);
    else if (request == QLatin1String("resolutionChangeMessage"))
        handleResolutionChange(message);
    else
        OCLOG_INFO("{}: unknown request {} ignored", description(this), request.left(64));
}

void RemoteJanusPublisher::handleRequireInfo(const QVariantMap &message)
{
    OCLOG_DEBUG("{}: got handle require info request {}", description(this), message);
    const QString key = message.value(QStringLiteral("key")).toString();
    // An empty key must stop here, because sendRemoteClientInfo takes it to mean every known
    // remote device.
    if (!key.isEmpty())
        sendRemoteClientInfo(key);
}

void RemoteJanusPublisher::handlePublishRequest(const QVariantMap &message)
{
    OCLOG_DEBUG("{}: got handle publish request {}", description(this), message);
    const QString text = message.value(QStringLiteral("remoteDeviceRequest")).toString();
    if (text.isEmpty())
        return;
    const RemoteDeviceRequest request = RemoteDeviceRequest::fromJson(text);
    if (!isOfThisSession(request)) {
        OCLOG_WARN("{}: publish request naming another session's key dropped: {}", description(this), text.left(512));
        return;
    }
    // A repeated request keeps its listed entry and published mark; the passes still run, in case
    // the requester has entered the room since.
    if (m_remoteRequests.contains(request)) {
        runPasses();
        return;
    }
    // A requester is in the room under one participant id at a time: a request of the same
    // requester for the same device names its new id (it made a new gateway session) and takes
    // the place of the old one, whose id is gone from the room and could never be withdrawn.
    RemoteDeviceRequest added = request;
    // For example, a request published under participant id 11 is replaced by one with id 12,
    // which inherits the mark and is not published a second time. If id 12 is not in the room yet,
    // the unpublish pass withdraws the device, and a later participant update publishes it again.
    for (int i = m_remoteRequests.size() - 1; i >= 0; --i) {
        const RemoteDeviceRequest &listed = m_remoteRequests.at(i);
        if (listed.identifier == request.identifier && listed.deviceIdentifier == request.deviceIdentifier) {
            // The device stays in the room while the new request is wanted: no unpublish and
            // publish again in between.
            added.published = added.published || listed.published;
            // The reference to the listed entry is invalid after this, so its mark is read first.
            // The backward loop lets several old entries be removed in one go.
            m_remoteRequests.removeAt(i);
        }
    }
    m_remoteRequests.append(added);
    runPasses();
}

void RemoteJanusPublisher::handleStopPublishRequest(const QVariantMap &message)
{
    OCLOG_DEBUG("{}: got handle stop publish request {}", description(this), message);
    const QString text = message.value(QStringLiteral("remoteDeviceRequest")).toString();
    if (text.isEmpty())
        return;
    const RemoteDeviceRequest request = RemoteDeviceRequest::fromJson(text);
    const int index = m_remoteRequests.indexOf(request);
    // The listed entry is passed, not the parsed one, since it carries the published mark and
    // unpublishRequest recognises it by its address. This has to come before the removal, which
    // would make the index stale.
    if (index >= 0)
        unpublishRequest(m_remoteRequests[index]);
    m_remoteRequests.removeAll(request);
    runPasses();
}

void RemoteJanusPublisher::handleResolutionChange(const QVariantMap &message)
{
    if (settingValue(QStringLiteral("debugDRS"), false).toBool())
        OCLOG_DEBUG("{}: got resolution request {}", description(this), message);
    // The requester is taken from the message's meta data and must match the listed request, so
    // one remote device does not change the resolution of another's request.
    const QString requester = NetworkConnection::metaIdentifier(message);
    if (requester.isEmpty())
        return;
    const int pixels = message.value(QStringLiteral("pixelCount")).toInt();
    const DeviceDescription device = DeviceDescription::fromJson(message.value(QStringLiteral("deviceName")).toString());
    if (!m_janusManager)
        return;
    for (const RemoteDeviceRequest &listed : qAsConst(m_remoteRequests)) {
        if (listed.deviceIdentifier == device && listed.identifier == requester) {
            // The pixel count goes into a copy; the listed request stays as it was.
            RemoteDeviceRequest copy = listed;
            copy.pixelCount = pixels;
            registerResolutionRequest(copy);
        }
    }
}

void RemoteJanusPublisher::registerResolutionRequest(const RemoteDeviceRequest &request)
{
    OCLOG_DEBUG("{}: register resolution request {} with resolution {}", description(this), request.toJson(),
                request.pixelCount);
}

void RemoteJanusPublisher::registerPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture)
{
    if (!capture)
        return;
    const LocalPublishRequest request(tag, capture);
    // Registering an equal request again adds nothing, so one unregister call is enough to remove
    // it.
    if (!m_localRequests.contains(request))
        m_localRequests.append(request);
    runPasses();
}

void RemoteJanusPublisher::unregisterPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture)
{
    if (capture) {
        m_localRequests.removeAll(LocalPublishRequest(tag, capture));
    } else {
        for (int i = m_localRequests.size() - 1; i >= 0; --i) {
            if (m_localRequests.at(i).tag == tag)
                m_localRequests.removeAt(i);
        }
    }
    // When the last offer for a capture is gone, isWanted turns false for its requests and this
    // run unpublishes them. The requests stay listed, so a new offer can publish them again.
    runPasses();
}

QSharedPointer<CaptureInfo> RemoteJanusPublisher::offeredCapture(const RemoteDeviceRequest &request) const
{
    const QSharedPointer<CaptureInfo> &wanted = request.deviceIdentifier.capture;
    if (!wanted)
        return {};
    // Only this device's own captures: a request naming another host's capture of the same key
    // is not ours to serve.
    if (request.deviceIdentifier.host != TLCommon::ocIdentifier())
        return {};
    // Captures are matched by key, since the wanted one was read from the requester's text and is
    // a different object. The first match wins, and a capture stays offered while any entry with
    // its key remains.
    for (const LocalPublishRequest &local : m_localRequests) {
        if (local.capture && local.capture->key() == wanted->key())
            return local.capture;
    }
    return {};
}

bool RemoteJanusPublisher::isWanted(const RemoteDeviceRequest &request) const
{
    if (!m_janusManager || !isOfThisSession(request) || !offeredCapture(request))
        return false;
    // Both ids go through gatewayId so that they are compared in the same form. A null id is
    // refused first, as it could otherwise equal that of a participant without a usable id.
    const QVariant handler = JanusTransaction::gatewayId(request.handlerId);
    if (handler.isNull())
        return false;
    const QList<VideoRoomParticipant> participants = m_janusManager->participants();
    for (const VideoRoomParticipant &participant : participants) {
        if (!participant.publisher && JanusTransaction::gatewayId(participant.id) == handler)
            return true;
    }
    return false;
}

bool RemoteJanusPublisher::isOfThisSession(const RemoteDeviceRequest &request) const
{
    return request.token.isEmpty() || request.token == m_requestToken;
}

// Publishing goes first so that a device can pass from one request to another. If requester A has
// left and B has just arrived for the same device, the first pass marks B, and the second clears A
// but finds B's mark and leaves the device in the room.
void RemoteJanusPublisher::runPasses()
{
    publishRequestedDevices();
    unpublishUnwantedDevices();
}

void RemoteJanusPublisher::publishRequestedDevices()
{
    if (!m_janusManager)
        return;
    for (RemoteDeviceRequest &request : m_remoteRequests) {
        if (request.published || !isWanted(request))
            continue;
        OCLOG_DEBUG("{}: publish request {}", description(this), request.toJson());
        // Marked before the call, so a pass started from within publishDevice would skip this
        // request.
        request.published = true;
        // Published with the capture that is offered here: the request's own copy is only the
        // text the requester sent.
        DeviceDescription device = request.deviceIdentifier;
        device.capture = offeredCapture(request);
        m_janusManager->publishDevice(device, false);
    }
}

void RemoteJanusPublisher::unpublishUnwantedDevices()
{
    if (!m_janusManager)
        return;
    // Requests that are no longer wanted lose only their mark and stay listed, which lets a
    // returning requester be served without asking again.
    for (RemoteDeviceRequest &request : m_remoteRequests) {
        if (!isWanted(request))
            unpublishRequest(request);
    }
    // The room client keeps devices across a new gateway session; a device that no published
    // request names any more goes.
    const QList<DeviceDescription> published = m_janusManager->publishedDevices();
    // Needed after the marks were cleared for a new gateway session: a request that is not wanted
    // then has no mark, so unpublishRequest returns early for it and only this loop removes its
    // device.
    for (const DeviceDescription &device : published) {
        bool named = false;
        for (const RemoteDeviceRequest &request : qAsConst(m_remoteRequests))
            named = named || (request.published && request.deviceIdentifier == device);
        if (!named)
            m_janusManager->unpublishDevice(device);
    }
}

// The marks act as a use count for the device: it leaves the room only when no other listed
// request for it is marked. The request may be an element of the list or one already taken out of
// it.
void RemoteJanusPublisher::unpublishRequest(RemoteDeviceRequest &request)
{
    if (!request.published)
        return;
    OCLOG_DEBUG("{}: unpublish request {}", description(this), request.toJson());
    // Cleared even without a room client, so the mark does not outlive what it stood for.
    request.published = false;
    registerResolutionRequest(request);
    for (const RemoteDeviceRequest &other : qAsConst(m_remoteRequests)) {
        if (&other != &request && other.published && other.deviceIdentifier == request.deviceIdentifier)
            return;
    }
    if (m_janusManager)
        m_janusManager->unpublishDevice(request.deviceIdentifier);
}

RemoteClientInfo RemoteJanusPublisher::clientInfo() const
{
    // A room client starts in room 0, so until the gateway has given a real room there is nothing
    // a remote device could join and the result is empty.
    if (!m_janusManager || isRoomZero(m_janusManager->room()))
        return {};
    RemoteClientInfo info = RemoteClientInfo::local();
    info.janusName = m_janusManager->identifier();
    info.roomNumber = JanusTransaction::gatewayId(m_janusManager->room());
    info.useRelay = true;
    info.relayKey = m_janusRelayKey;
    return info;
}

void RemoteJanusPublisher::sendRemoteClientInfo(const QString &key)
{
    const RemoteClientInfo info = clientInfo();
    // An empty identifier marks the empty result of clientInfo; nothing is sent then, and the room
    // update sends the information later.
    if (info.identifier.isEmpty())
        return;
    const QVariantMap msg {{QStringLiteral("remoteClientInfo"), info.toJson()}};
    if (key.isEmpty())
        Q_EMIT sendPublisherMessageAll(QStringLiteral("remoteClientInfo"), msg);
    else
        Q_EMIT sendPublisherMessage(QStringLiteral("remoteClientInfo"), msg, key);
}

QString RemoteJanusPublisher::bridgeKey() const
{
    return m_janusManager ? m_janusManager->identifier() : QString();
}

void RemoteJanusPublisher::setBridgeKey(const QString &key)
{
    if (m_janusManager) {
        m_janusManager->close();
        // Disconnected before the replacement is made, so late signals of the old client cannot
        // run the passes against the new one. Deletion waits for the event loop, which allows a
        // call from within one of its own signals.
        m_janusManager->disconnect(this);
        m_janusManager->deleteLater();
    }
    setJanusManager(new JanusBridgeManager(key, QVariant(0), this));
}

void RemoteJanusPublisher::setJanusManager(JanusBridgeManager *manager)
{
    m_janusManager = manager;
    // The new room client has published nothing: every request is published again once its
    // requester is seen in the new room.
    for (RemoteDeviceRequest &request : m_remoteRequests)
        request.published = false;
    if (!manager)
        return;
    // This is how a requester's arrival or departure takes effect: a request that came before its
    // sender joined waits in the list until this signal.
    connect(manager, &TLAbstractJanusManager::didUpdateParticipantsSignal, this, &RemoteJanusPublisher::runPasses);
    connect(manager, &TLAbstractJanusManager::didUpdateRoomSignal, this, [this] { sendRemoteClientInfo(QString()); });
    // A new gateway session (after the gateway or the broker was lost) starts with nothing
    // published: the marks go, and the passes publish again what is still wanted.
    connect(manager, &TLAbstractJanusManager::didUpdateMainVideoRoomJoinId, this, [this] {
        for (RemoteDeviceRequest &request : m_remoteRequests)
            request.published = false;
        runPasses();
    });
}
