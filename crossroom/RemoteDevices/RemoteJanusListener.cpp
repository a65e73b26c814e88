/*
 * Brings together what a remote device says about itself and what this side wants from it, and
 * starts a room client once a room is known and something is wanted. Messages bring the key and
 * the room, addRequest and removeRequest change the wish list, and refreshJanusManager settles
 * whether the client runs. A publish request needs the remote key and a join id, so
 * sendPublishRequest skips silently without them and a change of join id sends the requests again.
 */
#include "RemoteJanusListener.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JanusBridgeManager.h"
#include "JanusTransaction.h"
#include "NetworkConnection.h"
#include "TLCommon.h"

// The setting is read at each use and the arguments are evaluated just when it is on, so building
// JSON for a trace costs nothing otherwise.
#define REMOTE_JANUS_TRACE(...)                                                   \
    do {                                                                          \
        if (settingValue(QStringLiteral("debugRemoteJanus"), false).toBool())     \
            OCLOG_DEBUG(__VA_ARGS__);                                             \
    } while (false)

namespace {

QString description(const QObject *object)
{
    return TLCommon::objectDescription(object);
}

}

RemoteJanusListener::RemoteJanusListener(const QString &identifier, QObject *parent)
    : QObject(parent)
    , m_clientInfo(identifier)
{
    qRegisterMetaType<TLAbstractJanusManager *>();
    // Started at construction because idleMs needs a running timer; a new listener counts as heard
    // from now.
    m_lastHeard.start();
}

RemoteJanusListener::~RemoteJanusListener()
{
    if (m_janusManager) {
        m_janusManager->close();
        m_janusManager->deleteLater();
        setJanusManager(nullptr);
    }
}

void RemoteJanusListener::setKey(const QString &key)
{
    if (m_key == key)
        return;
    m_key = key;
    Q_EMIT keyChanged(m_key);
}

void RemoteJanusListener::setJanusManager(TLAbstractJanusManager *manager)
{
    if (m_janusManager == manager)
        return;
    m_janusManager = manager;
    Q_EMIT janusManagerChanged(m_janusManager);
}

void RemoteJanusListener::handleMessage(QVariantMap message)
{
    // Restarted before the request is examined, so an unknown request also puts off the expiry
    // that RemoteJanusManager bases on idleMs.
    m_lastHeard.restart();
    const QString request = NetworkConnection::metaRequest(message);
    if (request == QLatin1String("remoteClientInfo")) {
        handleRemoteClientInfo(message);
    } else if (request == QLatin1String("janusRelayMessage")) {
        if (m_janusManager)
            m_janusManager->handleJanusMessage(message);
    } else {
        OCLOG_INFO("{}: unknown request {} ignored", description(this), request.left(64));
    }
}

void RemoteJanusListener::handleRemoteClientInfo(const QVariantMap &message)
{
    const QString text = message.value(QStringLiteral("remoteClientInfo")).toString();
    if (text.isEmpty())
        return;
    const QString senderKey = message.value(QStringLiteral("key")).toString();
    if (senderKey.isEmpty())
        return;
    REMOTE_JANUS_TRACE("{}: handle remote client info: {}", description(this), message);
    if (senderKey != m_key) {
        REMOTE_JANUS_TRACE("{}: did update key from {} to {}", description(this), m_key, senderKey);
        setKey(senderKey);
    }
    m_clientInfo = RemoteClientInfo::fromJson(text);
    if (m_clientInfo.janusName.isEmpty() || m_clientInfo.roomNumber.isNull())
        return;
    // Repeated news of the same room must leave the running client alone. Both numbers go through
    // gatewayId because the one parsed from JSON can be a double.
    if (m_janusManager
        && JanusTransaction::gatewayId(m_janusManager->room()) == JanusTransaction::gatewayId(m_clientInfo.roomNumber)
        && m_janusManager->identifier() == m_clientInfo.janusName) {
        REMOTE_JANUS_TRACE("{}: we are already connected to this janusManager", description(this));
        return;
    }
    // Stopping comes first because startJanusManager does nothing while a client exists; the
    // refresh then joins the new room only if something is wanted.
    stopJanusManager();
    refreshJanusManager();
}

void RemoteJanusListener::addRequest(const DeviceDescription &device)
{
    for (const RemoteDeviceRequest &listed : qAsConst(m_requests)) {
        if (listed.deviceIdentifier == device)
            return;
    }
    RemoteDeviceRequest request;
    request.deviceIdentifier = device;
    m_requests.append(request);
    // Starting the client walks all of m_requests, the one just appended included, so going on
    // here would ask twice. With no room known yet, the request waits in the list for
    // remoteClientInfo.
    if (!m_janusManager) {
        refreshJanusManager();
        return;
    }
    m_janusManager->listenToDevice(device);
    sendPublishRequest(request);
}

void RemoteJanusListener::removeRequest(const DeviceDescription &device)
{
    // Backwards, so takeAt shifts only entries already looked at.
    for (int i = m_requests.size() - 1; i >= 0; --i) {
        if (m_requests.at(i).deviceIdentifier != device)
            continue;
        const RemoteDeviceRequest request = m_requests.takeAt(i);
        if (m_janusManager) {
            m_janusManager->stopListeningToDevice(device);
            // Filled in while the client still exists: the refresh below may stop it, and the join
            // id would be gone.
            const RemoteDeviceRequest sent = outgoing(request);
            if (!m_key.isEmpty() && !sent.handlerId.isNull())
                Q_EMIT sendListenerMessage(QStringLiteral("stopPublishRequest"),
                                           {{QStringLiteral("remoteDeviceRequest"), sent.toJson()}}, m_key);
        }
    }
    refreshJanusManager();
}

void RemoteJanusListener::refreshJanusManager()
{
    if (m_requests.isEmpty())
        stopJanusManager();
    else
        startJanusManager();
}

void RemoteJanusListener::startJanusManager()
{
    if (m_janusManager || m_clientInfo.janusName.isEmpty() || m_clientInfo.roomNumber.isNull())
        return;
    auto *manager = new JanusBridgeManager(m_clientInfo.janusName, JanusTransaction::gatewayId(m_clientInfo.roomNumber));
    setJanusManager(manager);
    connect(manager, &TLAbstractJanusManager::didUpdateMainVideoRoomJoinId, this,
            &RemoteJanusListener::didUpdateMainVideoRoomJoinId);
    for (const RemoteDeviceRequest &request : qAsConst(m_requests)) {
        REMOTE_JANUS_TRACE("{}: listen to device: {}", description(this), request.toJson());
        REMOTE_JANUS_TRACE("{}: listen to deviceIdentifier: {}", description(this), request.deviceIdentifier.toJson());
        manager->listenToDevice(request.deviceIdentifier);
        sendPublishRequest(request);
    }
}

void RemoteJanusListener::stopJanusManager()
{
    if (!m_janusManager)
        return;
    REMOTE_JANUS_TRACE("{}: no more listener requests. Stopping janusManager {}", description(this),
                       description(m_janusManager));
    TLAbstractJanusManager *manager = m_janusManager;
    // Cut off before closing, so a join id change during close cannot come back here and send
    // requests again.
    manager->disconnect(this);
    manager->close();
    manager->deleteLater();
    setJanusManager(nullptr);
}

// Requests sent earlier name the old join id, so each device is listened to and asked for again.
// The id is read from the client in outgoing, not from the argument.
void RemoteJanusListener::didUpdateMainVideoRoomJoinId(QVariant)
{
    for (const RemoteDeviceRequest &request : qAsConst(m_requests)) {
        if (m_janusManager)
            m_janusManager->listenToDevice(request.deviceIdentifier);
        sendPublishRequest(request);
    }
}

// Works on a copy, so the stored requests do not pick up a join id that could go stale.
RemoteDeviceRequest RemoteJanusListener::outgoing(RemoteDeviceRequest request) const
{
    request.handlerId = m_janusManager ? m_janusManager->mainVideoRoomJoinId() : QVariant();
    request.identifier = TLCommon::ocIdentifier();
    return request;
}

void RemoteJanusListener::sendPublishRequest(RemoteDeviceRequest request)
{
    if (m_key.isEmpty() || !m_janusManager)
        return;
    const RemoteDeviceRequest sent = outgoing(request);
    if (sent.handlerId.isNull())
        return;
    Q_EMIT sendListenerMessage(QStringLiteral("publishRequest"),
                               {{QStringLiteral("remoteDeviceRequest"), sent.toJson()}}, m_key);
}
