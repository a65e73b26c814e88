/*
 * Admits remote clients to this hub, carries their WebRTC signalling and keeps what each of them
 * holds until it is released. Envelopes from the WebSocket server, the broker or a local call run
 * through handleEnvelope, which checks identity, password and user limit before the WebRTC manager
 * sees a signal message. Once a peer connection exists, its data channel carries JSON requests and
 * its streams become devices in DeviceHandler. The client registry announces when a client is due
 * to go, and releaseClient clears what is kept under its identifier. The endpoints exist only
 * after start(), and a change of key replaces both together.
 */
#include "OrbicasterServerManager.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "BandwidthSettings.h"
#include "DeviceHandler.h"
#include "DisplayInfo.h"
#include "LogFormatters.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RemoteTouchManager.h"
#include "TLCommon.h"
#include "TLJanusRelay.h"
#include "TLJanusVideoConferenceManager.h"
#include "TLMediaStream.h"
#include "TLWebRTCManager.h"
#include "TLWebSocketServer.h"
#include "TimeoutManager.h"
#include "WebRTCDeviceObject.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRect>
#include <QTimer>

#include <memory>

namespace {

// A guarded pointer: it turns null when the instance is destroyed, and the next shared() then
// builds a new one.
QPointer<OrbicasterServerManager> s_instance;

const QString metaKey = MessageEnvelope::metaKey;
// A client's conference side goes by the client's own identifier plus this suffix: a request for
// "laptop-conference" is delivered to "laptop".
const QString conferenceSuffix = QStringLiteral("-conference");
const QString maximumUsersReason = QStringLiteral("This session has reached the maximum allotted users.");

QString metaText(const QVariantMap &msg, const char *key)
{
    return MessageEnvelope::metaValue(msg, QLatin1String(key));
}

// Local leaves the switch instead of returning, so that the last return serves it and the function
// has a result on every path. The names go into log lines only.
const char *routeName(OrbicasterServerManager::Route route)
{
    switch (route) {
    case OrbicasterServerManager::Route::WebSocket:
        return "WebSocket";
    case OrbicasterServerManager::Route::Broker:
        return "broker";
    case OrbicasterServerManager::Route::Local:
        break;
    }
    return "local";
}

// refusesAdmission and removeConnectedUser search these entries by clientIdentifier, while
// peerConnectionConnected compares the whole map, display name included.
QVariantMap userEntry(const TLPeerConnection *peerConnection)
{
    return {{QStringLiteral("clientDisplayName"), peerConnection->displayName()},
            {QStringLiteral("clientIdentifier"), peerConnection->clientIdentifier()}};
}

}

OrbicasterServerManager *OrbicasterServerManager::shared()
{
    if (!s_instance) {
        auto *manager = new OrbicasterServerManager();
        // Stored before start() runs, so that code reached from start() which calls shared() gets
        // this instance and does not build a second one.
        s_instance = manager;
        // An application whose name begins with "tests" gets the manager without start(): it has
        // no key and no endpoints until the test asks for them.
        if (!QCoreApplication::applicationName().startsWith(QLatin1String("tests")))
            manager->start();
    }
    return s_instance;
}

// Only wiring happens here: signals, the address poll and the client registry. The key, the
// password and the endpoints wait for start(), so an instance that was never started receives
// nothing from outside.
OrbicasterServerManager::OrbicasterServerManager()
    : OrbicasterBaseManager(nullptr)
{
    m_webRTCManager = TLWebRTCManager::create();
    // The media layer takes only its received-files folder inside the temporary folder.
    TLWebRTCManager::setDownloadDirectory(
        QDir(ApplicationSettingsManager::instance()->temporaryDirectory().filePath(QStringLiteral("ReceivedFiles"))));

    TLWebRTCManager *rtc = m_webRTCManager.data();
    connect(rtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
            &OrbicasterServerManager::onDataChannelBufferWithClientIdenfitier);
    connect(rtc, &TLWebRTCManager::signalMessageToClientIdentifier, this,
            &OrbicasterServerManager::OnSignalMessageToClientIdentifier);
    connect(rtc, &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this,
            &OrbicasterServerManager::OnRequestRenegotiationWithClientIdentifier);
    connect(rtc, &TLWebRTCManager::peerConnectionConnected, this,
            &OrbicasterServerManager::OnPeerConnectionConnected);
    connect(rtc, &TLWebRTCManager::peerConnectionDisconnected, this,
            &OrbicasterServerManager::OnPeerConnectionDisconnected);
    connect(rtc, &TLWebRTCManager::streamAddWithClientIdentifier, this,
            &OrbicasterServerManager::streamAddWithClientIdentifier);
    // The WebRTC manager's signal is forwarded as this class's own signal, and the manager listens
    // to that one. A single emission therefore reaches both outside listeners and the handler
    // below.
    connect(this, &OrbicasterServerManager::streamAddWithClientIdentifier, this,
            &OrbicasterServerManager::OnStreamAddWithClientIdentifier);
    connect(rtc, &TLWebRTCManager::streamRemoveWithClientIdentifier, this,
            &OrbicasterServerManager::OnStreamRemoveWithClientIdentifier);

    setDesigner(true);

    // Qt can queue a signal's arguments between threads only when their types are registered, so
    // this has to happen before the first such signal is emitted.
    registerWebRTCMetaTypes();
    qRegisterMetaType<QSharedPointer<TLMediaStream>>("QSharedPointer<TLMediaStream>");

    DeviceHandler *devices = DeviceHandler::Shared();
    connect(this, &OrbicasterServerManager::addDeviceObject, devices, &DeviceHandler::addDeviceObject);
    connect(this, &OrbicasterServerManager::removeDeviceObject, devices, &DeviceHandler::removeDeviceObject);
    connect(this, &OrbicasterServerManager::dataChannelMessage, devices, &DeviceHandler::handlePeerMessage);

    // A change of any one of the three values sends the whole status to every listed peer, so a
    // caller that changes all three causes three broadcasts.
    connect(this, &OrbicasterServerManager::managedVCTypeChanged, this,
            &OrbicasterServerManager::broadcastManagedVCStatus);
    connect(this, &OrbicasterServerManager::managedVCURLChanged, this,
            &OrbicasterServerManager::broadcastManagedVCStatus);
    connect(this, &OrbicasterServerManager::vcModeActiveChanged, this,
            &OrbicasterServerManager::broadcastManagedVCStatus);

    // The address is polled every three seconds, beginning with the constructor and not with
    // start(). setIpAddress drops a tick that brings the same address, so listeners hear of real
    // changes only.
    m_ipRefreshTimer = new QTimer(this);
    connect(m_ipRefreshTimer, &QTimer::timeout, this, &OrbicasterServerManager::refreshIpAddress);
    m_ipRefreshTimer->start(3000);

    // The registry asks about sockets and peers through these callbacks and is handed no pointer
    // to either. Each call looks the client up afresh, so the answers stay right after the
    // endpoints are replaced or a peer connection is removed. The socket probe tests the server
    // first because there is none before startEndpoints.
    TLHubClientRegistry::Probes probes;
    probes.socketOpen = [this](const QString &identifier) {
        return m_webSocketServer && m_webSocketServer->hasClient(identifier);
    };
    probes.peer = [this](const QString &identifier) {
        TLHubClientRegistry::Peer peer;
        const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(identifier);
        if (!peerConnection)
            return peer;
        peer.msSinceHeard = peerConnection->msSinceHeard();
        // Three ICE outcomes are enough for the registry. A closed connection counts as failed,
        // since it cannot come back, while a disconnected one still counts as trying: ICE may
        // recover from that state by itself.
        switch (peerConnection->iceState()) {
        case TLPeerConnection::IceConnected:
            peer.ice = TLHubClientRegistry::Ice::Connected;
            break;
        case TLPeerConnection::IceFailed:
        case TLPeerConnection::IceClosed:
            peer.ice = TLHubClientRegistry::Ice::Failed;
            break;
        case TLPeerConnection::IceNew:
        case TLPeerConnection::IceChecking:
        case TLPeerConnection::IceDisconnected:
            peer.ice = TLHubClientRegistry::Ice::Trying;
            break;
        }
        return peer;
    };
    probes.peerIdentifiers = [this] { return m_peerIdentifiers; };
    m_clients = new TLHubClientRegistry(probes, admissionGraceMs, this);
    // The registry only announces that a client is due. The clearing is done by releaseClient, the
    // same path that a new admission takes, so both leave the same state behind.
    connect(m_clients, &TLHubClientRegistry::releaseDue, this, [this](const QString &identifier) {
        releaseClient(identifier, "it left and its peer connection is down or its cast withdrawn");
    });
}

// The endpoints go first, so that no envelope arrives while the rest is taken apart. The WebRTC
// manager goes last, after the devices that show its streams have been deleted.
OrbicasterServerManager::~OrbicasterServerManager()
{
    stopEndpoints();
    if (m_rabbitManager) {
        m_rabbitManager->stopConnection();
        if (m_heartbeatTimer) {
            m_heartbeatTimer->stop();
            m_heartbeatTimer->setParent(nullptr);
            delete m_heartbeatTimer;
            m_heartbeatTimer = nullptr;
        }
    }
    if (s_instance == this)
        s_instance = nullptr;

    // The registry keeps guarded pointers only; the devices made here go with the manager.
    for (const QPointer<WebRTCDeviceObject> &device : qAsConst(m_deviceObjects)) {
        // An entry is null when the device was deleted elsewhere. A living device leaves
        // DeviceHandler before it is deleted, so that the handler is never asked to remove an
        // object that is already gone.
        if (device) {
            DeviceHandler::Shared()->removeDeviceObject(device);
            delete device;
        }
    }
    // The blocker stands as long as users are listed, and no later call of updateInactivityBlocker
    // will come to lift it.
    if (!m_connectedUsers.isEmpty())
        TimeoutManager::instance()->removeBlocker(QLatin1String(inactivityBlocker));
    m_rabbitManager.reset();
    m_webRTCManager.reset();
}

// Runs once; later calls return at the flag. The order matters: startEndpoints opens both
// endpoints under the key, and the password has to be in place before the first envelope is
// checked against it.
void OrbicasterServerManager::start()
{
    if (m_started)
        return;
    m_started = true;

    m_orbicasterKey = generateKey();
    setDisplayOrbicasterKey(displayKey(m_orbicasterKey));

    QString password = settingValueCapitalized(QStringLiteral("orbicasterPassword")).toString();
    // A configured password wins. Only without one, and with the random option on, are four digits
    // drawn: bounded(9000) gives 0 to 8999, so the result lies between 1000 and 9999. With
    // neither, the password stays empty and handleEnvelope asks for none.
    if (password.isEmpty() && settingValueCapitalized(QStringLiteral("orbicasterRandomPassword"), false).toBool())
        password = QString::number(1000 + QRandomGenerator::system()->bounded(9000));
    setOrbicasterPassword(password);
    Q_EMIT hasUpdatedConnectionInfo();

    startEndpoints();

    // A touch manager that was set before start() is kept. Only otherwise does this class create
    // one, which it then owns itself.
    if (!m_remoteTouchManager) {
        m_ownRemoteTouchManager = std::make_unique<RemoteTouchManager>();
        setRemoteTouchManager(m_ownRemoteTouchManager.get());
    }

    // The conference and the relay exist only on a hub with a configured gateway address. Either
    // may have been set beforehand and is then kept. Whichever is set second passes the room on:
    // setConferenceManager gives it to a relay already there, and setJanusRelay fetches it from a
    // conference already there.
    if (!settingValueCapitalized(QStringLiteral("orbicasterKVBAddress")).toString().isEmpty()) {
        if (!m_conferenceManager) {
            const QSharedPointer<TLJanusVideoConferenceManager> conference = TLJanusVideoConferenceManager::instance();
            conference->start();
            setConferenceManager(conference);
        }
        if (!m_janusRelay)
            setJanusRelay(new TLJanusRelay(this));
    }
}

// Called by start() and again after each change of key. The WebSocket server and the broker
// connection are made anew under the current key, whereas the broker manager and the heartbeat
// timer survive from the first call.
void OrbicasterServerManager::startEndpoints()
{
    const QString identifier = TLCommon::hostName();

    m_webSocketServer.reset(new TLWebSocketServer(m_orbicasterKey, identifier, webSocketPort));
    connect(m_webSocketServer.data(), &TLWebSocketServer::handleMessage, this,
            [this](QVariantMap msg) { handleEnvelope(msg, Route::WebSocket); });

    if (!m_rabbitManager)
        m_rabbitManager = RabbitManager::sharedManager(RabbitConnectionType::orbicaster);
    m_networkConnection = m_rabbitManager->createConnection(m_orbicasterKey, identifier);
    if (m_networkConnection)
        connect(m_networkConnection.data(), &NetworkConnection::handleMessage, this,
                [this](QVariantMap msg, QString) { handleEnvelope(msg, Route::Broker); });
    // Every key is probed, a replacement included, so a second clash leads to yet another key.
    sendValidateNotTaken();
    // After a change of key the broker manager has usually left its initial state already, and
    // only the new connection above is needed.
    if (m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();

    if (!m_heartbeatTimer) {
        m_heartbeatTimer = new QTimer(this);
        connect(m_heartbeatTimer, &QTimer::timeout, this, &OrbicasterServerManager::onHeartbeat);
        m_heartbeatTimer->start(1000);
    }
}

// The signals are cut before the pointers are dropped. Should something else still keep an
// endpoint alive, messages that arrive under the old key no longer reach handleEnvelope.
void OrbicasterServerManager::stopEndpoints()
{
    if (m_webSocketServer) {
        m_webSocketServer->disconnect(this);
        m_webSocketServer.reset();
    }
    if (m_networkConnection) {
        m_networkConnection->disconnect(this);
        m_networkConnection.reset();
    }
}

void OrbicasterServerManager::onHeartbeat()
{
    if (m_rabbitManager && m_rabbitManager->state() == RabbitManager::connected)
        sendAllRequest(QStringLiteral("heartbeat"), {});
}

void OrbicasterServerManager::refreshIpAddress()
{
    setIpAddress(TLCommon::ipAddress());
}

// Makes eight independent draws. bounded(n) returns 0 to n-1, so every index falls inside the
// alphabet. displayKey counts on the length of eight when it splits the key in the middle. Nothing
// here makes the key unique; the probe in startEndpoints looks for a clash afterwards.
QString OrbicasterServerManager::generateKey()
{
    const QByteArray alphabet(keyAlphabet);
    QString key;
    // The key is the one thing that names this room to anyone on the broker: it must not be
    // guessable from the time of start or from another hub's key.
    for (int i = 0; i < 8; ++i)
        key.append(QLatin1Char(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))))));
    return key;
}

// The form shown to people: abcd1234 becomes ABCD-1234. The endpoints and the comparison in
// handleIsTaken use the key as generated, never this form.
QString OrbicasterServerManager::displayKey(const QString &key)
{
    return key.left(4).toUpper() + QLatin1Char('-') + key.mid(4).toUpper();
}

// ---- properties

void OrbicasterServerManager::setIpAddress(const QString &value)
{
    // Returning on an equal value keeps the three-second poll from emitting at every tick. The
    // setters below follow the same rule, which also keeps the managed conference values from
    // being broadcast without a change.
    if (m_ipAddress == value)
        return;
    m_ipAddress = value;
    Q_EMIT ipAddressChanged(value);
}

QString OrbicasterServerManager::hostName() const
{
    // This is the name for display. The hub's identity on the endpoints, and the check for its own
    // messages, use TLCommon::hostName() instead.
    return TLCommon::displayName();
}

void OrbicasterServerManager::setDisplayOrbicasterKey(const QString &value)
{
    if (m_displayOrbicasterKey == value)
        return;
    m_displayOrbicasterKey = value;
    Q_EMIT displayOrbicasterKeyChanged(value);
}

void OrbicasterServerManager::setOrbicasterPassword(const QString &value)
{
    if (m_orbicasterPassword == value)
        return;
    m_orbicasterPassword = value;
    Q_EMIT orbicasterPasswordChanged(value);
}

void OrbicasterServerManager::setManagedVCType(const QString &value)
{
    if (m_managedVCType == value)
        return;
    m_managedVCType = value;
    Q_EMIT managedVCTypeChanged(value);
}

void OrbicasterServerManager::setManagedVCURL(const QString &value)
{
    if (m_managedVCURL == value)
        return;
    m_managedVCURL = value;
    Q_EMIT managedVCURLChanged(value);
}

void OrbicasterServerManager::setVcModeActive(bool value)
{
    if (m_vcModeActive == value)
        return;
    m_vcModeActive = value;
    Q_EMIT vcModeActiveChanged(value);
}

void OrbicasterServerManager::setConnectedUsers(const QVariantList &value)
{
    if (m_connectedUsers == value)
        return;
    m_connectedUsers = value;
    // The signal carries a copy, so a listener that causes another change of the list does not
    // alter what the listeners after it receive.
    Q_EMIT connectedUsersChanged(QVariantList(m_connectedUsers));
}

void OrbicasterServerManager::setDesigner(bool value)
{
    if (m_designer == value)
        return;
    m_designer = value;
    Q_EMIT designerChanged(value);
}

void OrbicasterServerManager::stopManagedVC()
{
    // The address goes first and quietly, so that the status the type's change broadcasts carries
    // an empty address: a stopped conference's address must not reach the clients again.
    m_managedVCURL.clear();
    setManagedVCType(QString());
}

// ---- signalling

void OrbicasterServerManager::handleMessage(QVariantMap msg)
{
    // A local message came over no endpoint. Replies to it go to the WebSocket server when that
    // holds the client and to the broker otherwise, as sendRequestVia decides.
    handleEnvelope(msg, Route::Local);
}

// The gates stand in a fixed order. The two key-probe requests come before the check for own
// messages, because their handlers make it themselves. Unknown requests, missing senders and
// claimed identifiers are turned away next, then the password and the user limit are checked. Only
// a message that passes all of this counts as heard from its client and may touch a peer
// connection.
void OrbicasterServerManager::handleEnvelope(const QVariantMap &msg, Route route)
{
    const QString request = NetworkConnection::metaRequest(msg);
    const QString password = metaText(msg, "password");
    const QString identifier = NetworkConnection::metaIdentifier(msg);

    // A heartbeat ends here, ahead of the log line and of every check. It hands the registry its
    // route as well, since nothing has yet shown that the sender is the client admitted under that
    // identifier.
    if (request == QLatin1String("heartbeat")) {
        m_clients->heardOver(identifier, route);
        Q_EMIT sendHeartbeatTest();
        return;
    }
    OCLOG_DEBUG("{}: Got request {}", metaObject()->className(), request);

    if (request == QLatin1String("validateNotTaken")) {
        handleValidateNotTaken(msg, route);
        return;
    }
    if (request == QLatin1String("isTaken")) {
        handleIsTaken(msg, route);
        return;
    }
    // The hub itself sends this request to clients it has no place for; hearing it calls for no
    // action.
    if (request == QLatin1String("sessionEnded"))
        return;
    if (isOwnMessage(msg)) {
        OCLOG_DEBUG("{}: ignored its own {}", metaObject()->className(), request);
        return;
    }
    // Sorted out before identityHolds, which may release a client: a request the hub does not know
    // must not have that effect, nor get an answer.
    const bool known = request == QLatin1String("validatePassword") || request == QLatin1String("webRTCMessage")
                       || request == QLatin1String("signalMessage") || request == QLatin1String("renegotiation");
    if (!known) {
        OCLOG_INFO("{}: Unhandled request {}", metaObject()->className(), request);
        return;
    }
    // Every reply goes to the sender's identifier: without one, there is nobody to answer.
    if (identifier.isEmpty()) {
        OCLOG_WARN("{}: refused {} over {} without a sender identifier", metaObject()->className(), request,
                   routeName(route));
        return;
    }
    if (!identityHolds(identifier, route, request))
        return;

    // With a password on the hub, every message must carry it: a message with a wrong or no
    // password only ever gets the admission answer.
    const bool wrongPassword = !m_orbicasterPassword.isEmpty() && password != m_orbicasterPassword;
    // validatePassword takes this path even with the right password, because it starts the
    // client's session afresh. Any other request with a wrong password comes here only to be
    // answered: refusesAdmission turns it down, so it never gets as far as the release of a
    // session.
    if (request == QLatin1String("validatePassword") || wrongPassword) {
        handleValidatePassword(msg, route);
        return;
    }
    if (!passesAdmissionChecks(msg, route))
        return;
    m_clients->heard(identifier);

    if (request == QLatin1String("renegotiation")) {
        handleRenegotiation(msg);
        return;
    }
    // The bitrate has to be written into the SDP before the WebRTC manager takes the message. A
    // null result means that there is no peer connection to follow or to list.
    const QSharedPointer<TLPeerConnection> peerConnection =
        m_webRTCManager->handleSignalMessage(applyCastingBitrate(msg));
    if (!peerConnection)
        return;
    followIce(identifier, peerConnection.data());
    // Listed as soon as signalling has produced a connection, not only once it is up. The
    // registry's probe, the re-check and the broadcasts therefore cover a client that is still
    // connecting.
    if (!m_peerIdentifiers.contains(identifier))
        m_peerIdentifiers.append(identifier);
}

// Called for every signal message, so it returns early for a connection already followed. When the
// client has a new connection, the earlier one is cut off first; otherwise its late state changes
// would be credited to the new one.
void OrbicasterServerManager::followIce(const QString &identifier, TLPeerConnection *peerConnection)
{
    if (m_iceFollowed.value(identifier) == peerConnection)
        return;
    if (const QPointer<TLPeerConnection> earlier = m_iceFollowed.value(identifier))
        earlier->disconnect(this);
    m_iceFollowed.insert(identifier, peerConnection);
    // A new peer connection gets the whole time-out to connect, as an answered offer does.
    m_clients->notePeerAnswered(identifier);
    // The lambda keeps its own copy of this flag from call to call. Going from checking to
    // connected notes the peer as up, going from connected to disconnected notes it once more at
    // the moment of loss, and going on from disconnected to failed notes nothing.
    bool wasConnected = peerConnection->isIceConnected();
    connect(peerConnection, &TLPeerConnection::iceStateChanged, this,
            [this, identifier, wasConnected](TLPeerConnection::IceState state) mutable {
                const bool connected = state == TLPeerConnection::IceConnected;
                // Leaving the connected state is the last moment the client was known to be there.
                if (connected || wasConnected)
                    m_clients->notePeerUp(identifier);
                wasConnected = connected;
            });
}

// The entry may be missing, or its connection already deleted; take() then yields null and only
// the registry is told to forget the peer.
void OrbicasterServerManager::unfollowIce(const QString &identifier)
{
    if (const QPointer<TLPeerConnection> followed = m_iceFollowed.take(identifier))
        followed->disconnect(this);
    m_clients->forgetPeer(identifier);
}

bool OrbicasterServerManager::isOwnMessage(const QVariantMap &msg) const
{
    // The host name alone could be shared by two machines; the hardware address tells them apart.
    return NetworkConnection::metaIdentifier(msg) == TLCommon::hostName()
           && metaText(msg, "macAddress") == TLCommon::macAddress();
}

// Starting the clock opens the time window in which handleIsTaken accepts an answer. Without a
// broker connection no probe goes out and the clock stays as it was. The request is queued by
// name, so it runs in the thread the connection lives in.
void OrbicasterServerManager::sendValidateNotTaken()
{
    if (!m_networkConnection)
        return;
    m_probeSent.start();
    QMetaObject::invokeMethod(m_networkConnection.data(), "sendRequest", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("validateNotTaken")), Q_ARG(QVariantMap, QVariantMap()),
                              Q_ARG(QString, m_networkConnection->groupName()));
}

void OrbicasterServerManager::handleValidateNotTaken(const QVariantMap &msg, Route route)
{
    // The probe goes to the hub's own key, so the hub hears it too; answering it would make
    // every hub believe its key is taken.
    if (isOwnMessage(msg))
        return;
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    if (identifier.isEmpty())
        return;
    // The answer returns over the endpoint the question came on. The asker is another hub and need
    // not be admitted here, so sendRequest, which takes the route from the registry, could not be
    // relied on to find the way back.
    sendRequestVia(QStringLiteral("isTaken"), identifier, {}, route);
}

void OrbicasterServerManager::handleIsTaken(const QVariantMap &msg, Route route)
{
    if (isOwnMessage(msg))
        return;
    const QString sender = NetworkConnection::metaIdentifier(msg);
    // Only an answer to a probe of ours (which goes out on the broker), about the key this hub
    // holds now, says anything: nobody else may make the hub drop its key whenever they like.
    if (route != Route::Broker || !m_probeSent.isValid() || m_probeSent.elapsed() > probeAnswerWindowMs
        || metaText(msg, "groupName") != m_orbicasterKey) {
        OCLOG_INFO("{}: ignored isTaken from {}: no probe of this hub's key awaits an answer",
                   metaObject()->className(), sender);
        return;
    }
    // One probe allows one change of key: a second answer to the same probe now finds an invalid
    // clock and is ignored. startEndpoints starts the clock again when it probes the new key.
    m_probeSent.invalidate();
    OCLOG_WARN("{}: key {} is held by {} as well; choosing a new key", metaObject()->className(),
               displayKey(m_orbicasterKey), sender);
    // Not from inside the connection's own signal: the endpoints are replaced.
    QTimer::singleShot(0, this, [this] {
        // The new key has to be in place before the endpoints restart, because startEndpoints
        // reads it. The connection info is announced last, when the endpoints already serve the
        // new key.
        m_orbicasterKey = generateKey();
        setDisplayOrbicasterKey(displayKey(m_orbicasterKey));
        stopEndpoints();
        startEndpoints();
        Q_EMIT hasUpdatedConnectionInfo();
    });
}

// An identifier belongs to the endpoint that admitted it. With "laptop" admitted over the
// WebSocket, its WebSocket messages pass, and a broker message under the same name is refused
// unless the registry finds the first client due for release. True does not mean admitted: an
// identifier nobody holds passes too, and the later checks decide.
bool OrbicasterServerManager::identityHolds(const QString &identifier, Route route, const QString &request)
{
    if (!m_clients->isAdmitted(identifier) || m_clients->isAdmittedOver(identifier, route))
        return true;
    if (m_clients->isDueForRelease(identifier)) {
        // The client left that endpoint: it goes now, before whoever claims the identifier is
        // admitted afresh, so that nothing of it passes to the newcomer.
        releaseClient(identifier, "it left, and another endpoint claims its identifier");
        return true;
    }
    OCLOG_WARN("{}: refused {} from {} over {}: that identifier was admitted over {}", metaObject()->className(),
               request, identifier, routeName(route), routeName(m_clients->route(identifier)));
    return false;
}

// A client admitted over this route passes without a new look at the user limit, so a hub that
// fills up later does not turn it away in the middle of its signalling. Anyone else is checked
// and, if accepted, admitted on the spot, without a validPassword answer.
bool OrbicasterServerManager::passesAdmissionChecks(const QVariantMap &msg, Route route)
{
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    if (m_clients->isAdmittedOver(identifier, route))
        return true;
    if (refusesAdmission(msg, route))
        return false;
    m_clients->admit(identifier, route);
    return true;
}

// True means refused, and the refusal has then already been sent. The limit counts the other
// listed users, not the sender: with a limit of 50 and 50 users listed, a newcomer is refused,
// while a client that is one of the 50 sees 49 others and passes.
bool OrbicasterServerManager::refusesAdmission(const QVariantMap &msg, Route route)
{
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    const int maximumUsers = settingValue(QStringLiteral("maximumOrbicasterUsers"), 50).toInt();
    int others = 0;
    for (const QVariant &entry : qAsConst(m_connectedUsers)) {
        if (entry.toMap().value(QStringLiteral("clientIdentifier")).toString() != identifier)
            ++others;
    }
    // The limit comes before the password, so a full hub answers sessionEnded even to a sender
    // whose password is wrong. Both refusals use the route of the message, since the sender may
    // not be in the registry.
    if (others >= maximumUsers) {
        sendRequestVia(QStringLiteral("sessionEnded"), identifier, {{QStringLiteral("reason"), maximumUsersReason}},
                       route);
        return true;
    }
    if (!m_orbicasterPassword.isEmpty() && metaText(msg, "password") != m_orbicasterPassword) {
        sendRequestVia(QStringLiteral("requirePassword"), identifier, {}, route);
        return true;
    }
    return false;
}

void OrbicasterServerManager::handleValidatePassword(const QVariantMap &msg, Route route)
{
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    const QString uniqueIdentifier = metaText(msg, "uniqueIdentifier");

    // The checks run again whatever was admitted before. A refusal is an answer and nothing more:
    // anybody can send one under a client's identifier, and must not end that client's session.
    if (refusesAdmission(msg, route))
        return;

    // Only now, with the sender admitted, may its earlier session go, with everything it held.
    releaseClient(identifier, "admitted afresh, its earlier session ends");
    // A client may name the identity it had before. If it returns as B and names A, then what is
    // left of A is released when A is no longer admitted or is due to go; an A that is still an
    // active client keeps everything, and only a log line is written.
    if (!uniqueIdentifier.isEmpty() && uniqueIdentifier != identifier) {
        if (!m_clients->isAdmitted(uniqueIdentifier) || m_clients->isDueForRelease(uniqueIdentifier)) {
            releaseClient(uniqueIdentifier, "a client admitted afresh named it as its earlier identity");
        } else {
            OCLOG_WARN("{}: {} named {} as its earlier identity, which another client holds: kept it",
                       metaObject()->className(), identifier, uniqueIdentifier);
        }
    }
    // This has to follow releaseClient, which makes the registry forget the identifier and would
    // otherwise wipe out the new admission.
    m_clients->admit(identifier, route);
    sendValidPassword(identifier, route);
}

void OrbicasterServerManager::sendValidPassword(const QString &identifier, Route route)
{
    // The address is read afresh here, because the m_ipAddress property may lag behind by up to
    // one tick of its three-second timer.
    const QVariantMap meta {{QStringLiteral("localIPAddress"), TLCommon::ipAddress()},
                            {QStringLiteral("zkdeckVersion"), QLatin1String(zkdeckVersion)}};
    sendRequestVia(QStringLiteral("validPassword"), identifier, {{metaKey, meta}}, route);
}

void OrbicasterServerManager::handleRenegotiation(const QVariantMap &msg)
{
    // Only a connection that already exists can be renegotiated. For a client without one the
    // request is dropped, as it never reaches handleSignalMessage, the step that yields
    // connections.
    if (const QSharedPointer<TLPeerConnection> peerConnection =
            heldPeerConnection(NetworkConnection::metaIdentifier(msg)))
        peerConnection->requestRenegotiation(false);
}

// This has to know every record that releaseClient clears. A new container kept by client
// identifier must be added to both; otherwise a client that is left only in that container would
// be taken for gone and never be released.
bool OrbicasterServerManager::holdsAnythingOf(const QString &identifier) const
{
    if (m_clients->isAdmitted(identifier) || m_peerIdentifiers.contains(identifier) || m_watched.contains(identifier)
        || m_iceFollowed.contains(identifier) || m_controlRights.contains(identifier)
        || m_deviceObjects.contains(identifier))
        return true;
    for (const QVariant &entry : m_connectedUsers) {
        if (entry.toMap().value(QStringLiteral("clientIdentifier")).toString() == identifier)
            return true;
    }
    return !heldPeerConnection(identifier).isNull();
}

// Clears the client from the registry, the WebRTC manager, the lists kept here, the remote touch
// manager, the devices and the relay. The identifier is used by reference to the end, so a caller
// must not pass an element of a container that is emptied on the way.
void OrbicasterServerManager::releaseClient(const QString &identifier, const char *reason)
{
    // Every way a client goes ends here, some of them twice (a sweep after a new admission);
    // a client of which nothing is held any more has nothing to release.
    if (!holdsAnythingOf(identifier))
        return;
    OCLOG_INFO("{}: released {}: {}", metaObject()->className(), identifier, reason);
    m_clients->forget(identifier);
    // The WebRTC manager announces nothing for a peer connection removed here.
    if (heldPeerConnection(identifier))
        m_webRTCManager->removePeerConnection(identifier);
    // Because no disconnected signal follows, the work of OnPeerConnectionDisconnected is done by
    // hand here: the list entry, both signal connections, the control right and the connected
    // user.
    m_peerIdentifiers.removeAll(identifier);
    if (const QPointer<TLPeerConnection> watched = m_watched.take(identifier))
        watched->disconnect(this);
    unfollowIce(identifier);
    revokeControlRight(identifier);
    removeConnectedUser(identifier);
    updateInactivityBlocker();
    // The device is announced as removed while it still exists, and deleteLater postpones its end
    // to the event loop, so that code further up the call stack can finish with it.
    if (const QPointer<WebRTCDeviceObject> device = m_deviceObjects.take(identifier)) {
        Q_EMIT removeDeviceObject(device);
        device->deleteLater();
    }
    // Its canvas view's gateway session ends now, not at the gateway's time-out.
    if (m_janusRelay)
        m_janusRelay->releasePeer(identifier);
}

// Looks up over which endpoint the client was admitted. "laptop-conference" is normally not
// admitted itself, so the lookup falls back to "laptop". The full identifier is still passed on,
// because sendRequestVia has to tell the receiver which side is meant.
void OrbicasterServerManager::sendRequest(const QString &request, const QString &identifier, const QVariantMap &params)
{
    QString admitted = identifier;
    if (!m_clients->isAdmitted(admitted) && identifier.endsWith(conferenceSuffix))
        admitted.chop(conferenceSuffix.size());
    sendRequestVia(request, identifier, params, m_clients->route(admitted));
}

// For "laptop-conference" the request goes to "laptop", and the meta part gains originalIdentifier
// with the full name. The field is added to the meta data already present, so values put there by
// the caller, such as those of sendValidPassword, survive.
void OrbicasterServerManager::sendRequestVia(const QString &request, const QString &identifier,
                                             const QVariantMap &params, Route route)
{
    QVariantMap info = params;
    QString target = identifier;
    if (identifier.endsWith(conferenceSuffix)) {
        QVariantMap meta = info.value(metaKey).toMap();
        meta.insert(QStringLiteral("originalIdentifier"), identifier);
        info.insert(metaKey, meta);
        target.chop(conferenceSuffix.size());
    }
    // Local names no endpoint, so it is settled here, after the suffix is gone: the WebSocket
    // server knows its clients by the plain identifier.
    if (route == Route::Local)
        route = (m_webSocketServer && m_webSocketServer->hasClient(target)) ? Route::WebSocket : Route::Broker;

    if (NetworkConnection *endpoint = endpointFor(route)) {
        QMetaObject::invokeMethod(endpoint, "sendRequest", Qt::QueuedConnection, Q_ARG(QString, request),
                                  Q_ARG(QVariantMap, info), Q_ARG(QString, target));
    } else {
        OCLOG_DEBUG("{}: no {} endpoint for {} to {}", metaObject()->className(), routeName(route), request, target);
    }
    // Emitted with the full identifier, whether or not there was an endpoint. It tells that a
    // request was made, not that it was delivered.
    Q_EMIT sendMessageSent(request, identifier);
}

void OrbicasterServerManager::sendAllRequest(const QString &request, const QVariantMap &params)
{
    if (m_webSocketServer)
        QMetaObject::invokeMethod(m_webSocketServer.data(), "sendAllRequest", Qt::QueuedConnection,
                                  Q_ARG(QString, request), Q_ARG(QVariantMap, params));
    if (m_networkConnection)
        QMetaObject::invokeMethod(m_networkConnection.data(), "sendAllRequest", Qt::QueuedConnection,
                                  Q_ARG(QString, request), Q_ARG(QVariantMap, params));
}

// Whatever is not WebSocket gets the broker connection; sendRequestVia has resolved Local before
// it asks. The result is null while that endpoint does not exist, and the caller has to test it.
NetworkConnection *OrbicasterServerManager::endpointFor(Route route) const
{
    if (route == Route::WebSocket)
        return m_webSocketServer.data();
    return m_networkConnection.data();
}

// ---- data channel

void OrbicasterServerManager::onDataChannelBufferWithClientIdenfitier(QByteArray buffer, QString clientIdentifier)
{
    // Noted before the text is parsed: bytes on the data channel show that the client is there,
    // even when they turn out not to be usable JSON.
    m_clients->heard(clientIdentifier);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(buffer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        OCLOG_DEBUG("{}: dropped a data-channel message from {} that is not a JSON object",
                    metaObject()->className(), clientIdentifier);
        return;
    }
    handleDataChannelRequest(document.object().toVariantMap(), clientIdentifier);
}

// The identifier is that of the connection the message came in on and is not read from the
// message, so a client speaks only for itself. Requests not named here go out through
// dataChannelMessage, which the constructor connects to DeviceHandler; a new branch therefore
// takes its request away from those listeners.
void OrbicasterServerManager::handleDataChannelRequest(const QVariantMap &msg, const QString &identifier)
{
    const QString request = msg.value(QStringLiteral("request")).toString();
    OCLOG_DEBUG("{}: Got dataChannel request {}", metaObject()->className(), request);

    if (request == QLatin1String("needSupportedFeatures")) {
        sendSupportedFeatures(identifier);
        sendPermissionUpdate(identifier);
    } else if (request == QLatin1String("remoteOrbicasterView")) {
        // This request and the stop request below are matched only to be logged. Without the two
        // branches they would go on to the listeners of dataChannelMessage.
        OCLOG_INFO("handleOrbicasterViewMessage: Call to use legacy access. Identifier: {}", identifier);
    } else if (request == QLatin1String("remoteOrbicasterViewStop")) {
        OCLOG_INFO("handleOrbicasterViewStopMessage: Call to use legacy stop. Identifier: {}", identifier);
    } else if (request == QLatin1String("disconnect")) {
        handleDisconnectRequest(identifier);
    } else if (request == QLatin1String("remoteJanusRelay")) {
        handleRemoteJanusRelay(msg, identifier);
    } else if (request == QLatin1String("remoteConferenceInfo")) {
        sendConferenceInfo(msg, identifier);
    } else if (request == QLatin1String("permissionUpdate")) {
        sendPermissionUpdate(identifier);
    } else if (request == QLatin1String("remoteTouchEvent")) {
        handleRemoteTouchEvent(msg, identifier);
    } else if (request == QLatin1String("remoteKeyboardEvent")) {
        handleRemoteKeyboardEvent(msg, identifier);
    } else if (request == QLatin1String("needManagedVCStatus")) {
        sendManagedVCStatus(identifier);
    } else {
        Q_EMIT dataChannelMessage(msg, identifier);
    }
}

// Callers need not check for a connection first: without one the message is logged and dropped,
// and it is not kept for later. The broadcasts rely on this, since their list of identifiers can
// hold a client whose connection has gone.
void OrbicasterServerManager::sendDataChannelMessage(const QVariantMap &msg, const QString &identifier)
{
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(identifier);
    if (!peerConnection) {
        OCLOG_DEBUG("{}: no peer connection of {} for {}", metaObject()->className(), identifier,
                    msg.value(QStringLiteral("request")).toString());
        return;
    }
    peerConnection->sendData(QJsonDocument(QJsonObject::fromVariantMap(msg)).toJson(QJsonDocument::Indented),
                             QString());
}

QVariantMap OrbicasterServerManager::supportedFeatures() const
{
    QVariantMap features {
        {QStringLiteral("showScreen"), true},
        {QStringLiteral("multipleStreamSupport"), true},
        {QStringLiteral("productName"), QGuiApplication::applicationDisplayName()},
        {QStringLiteral("touchBack"), true},
        {QStringLiteral("orbicasterView"), true},
        {QStringLiteral("sessionSharing"), false},
        {QStringLiteral("sendNoteEnabled"), false},
        {QStringLiteral("sendSketchEnabled"), false},
        {QStringLiteral("sendUrlEnabled"), false},
        {QStringLiteral("sendGroupEnabled"), false},
        {QStringLiteral("sendFileEnabled"), false},
        {QStringLiteral("downloadNoteEnabled"), false},
        {QStringLiteral("downloadCanvasListEnabled"), false},
        {QStringLiteral("downloadSnapshotEnabled"), false},
        {QStringLiteral("downloadSessionEnabled"), false},
        {QStringLiteral("downloadFileEnabled"), false},
    };
    // On other applications these two keys are absent rather than false, unlike the features
    // switched off above.
    if (QCoreApplication::applicationName() == QLatin1String("RoomDeck")) {
        features.insert(QStringLiteral("viewLimit"), true);
        features.insert(QStringLiteral("clearAnnotations"), true);
    }
    return features;
}

void OrbicasterServerManager::sendSupportedFeatures(const QString &identifier)
{
    sendDataChannelMessage({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                            {QStringLiteral("data"), supportedFeatures()}},
                           identifier);
}

// The manager may arrive after clients have been given their right, and null takes it away again.
// Rights already recorded are passed on here, because sendPermissionUpdate calls setControlRight
// only when it first grants one and would not repeat it for a new manager.
void OrbicasterServerManager::setRemoteTouchManager(QObject *manager)
{
    m_remoteTouchManager = manager;
    if (!manager)
        return;
    for (const QString &identifier : qAsConst(m_controlRights))
        QMetaObject::invokeMethod(manager, "setControlRight", Qt::QueuedConnection, Q_ARG(QString, identifier),
                                  Q_ARG(bool, true));
}

// The message tells every client it may control the hub; the right itself is given only to an
// admitted client whose peer connection is up (the re-check after a state change sends this
// again), and it lasts until that peer leaves.
void OrbicasterServerManager::sendPermissionUpdate(const QString &identifier)
{
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(identifier);
    const bool granted = peerConnection && m_clients->isAdmitted(identifier)
                         && peerConnection->connectionState() == TLPeerConnection::Connected;
    // The right is recorded even when there is no touch manager, so that setRemoteTouchManager can
    // hand it over later. The contains test keeps the repeated calls of the re-check from granting
    // it again.
    if (granted && !m_controlRights.contains(identifier)) {
        m_controlRights.insert(identifier);
        // Queued, as a release is: the two always arrive in the order they were decided.
        if (m_remoteTouchManager)
            QMetaObject::invokeMethod(m_remoteTouchManager.data(), "setControlRight", Qt::QueuedConnection,
                                      Q_ARG(QString, identifier), Q_ARG(bool, true));
    }
    sendDataChannelMessage({{QStringLiteral("request"), QStringLiteral("permissionUpdate")},
                            {QStringLiteral("state"), true}},
                           identifier);
}

// Also while the WebRTC manager holds its list lock: the injector hears of it later. It releases
// the client whether or not it held the right: a client may touch without it.
void OrbicasterServerManager::revokeControlRight(const QString &identifier)
{
    m_controlRights.remove(identifier);
    if (m_remoteTouchManager)
        QMetaObject::invokeMethod(m_remoteTouchManager.data(), "releaseClient", Qt::QueuedConnection,
                                  Q_ARG(QString, identifier));
}

// The values are read as Qt properties, so any QObject that offers these names can stand in for
// the conference manager. Without one the reply still goes out and carries an error, so the client
// is not left waiting.
QVariantMap OrbicasterServerManager::conferenceInfo() const
{
    QVariantMap info {{QStringLiteral("request"), QStringLiteral("conferenceInfo")}};
    if (m_conferenceManager) {
        info.insert(QStringLiteral("room"), m_conferenceManager->property("room"));
        info.insert(QStringLiteral("address"), m_conferenceManager->property("janusAddress").toString());
        info.insert(QStringLiteral("screenCaptureDeviceName"),
                    m_conferenceManager->property("screenCaptureDeviceName").toString());
        // Only admitted clients get this reply: the pin is what keeps everybody else out of the room.
        const QString pin = m_conferenceManager->property("pin").toString();
        if (!pin.isEmpty())
            info.insert(QStringLiteral("pin"), pin);
    } else {
        info.insert(QStringLiteral("error"), QStringLiteral("not configured"));
    }
    return info;
}

void OrbicasterServerManager::sendConferenceInfo(const QVariantMap &, const QString &identifier)
{
    // The reply goes first, so a hub without remote touch still answers the client; only the
    // update of the screen-sharing area depends on the touch manager.
    sendDataChannelMessage(conferenceInfo(), identifier);
    if (!m_remoteTouchManager) {
        OCLOG_DEBUG("{}: no remote touch on this hub: the screen-sharing area stays as it is",
                    metaObject()->className());
        return;
    }
    // The display object is ours to delete, which the unique_ptr does on leaving. When no primary
    // display is found, the area keeps its last value.
    const std::unique_ptr<DisplayInfo> display(DisplayInfo::primaryDisplay());
    if (display)
        m_remoteTouchManager->setProperty("screenSharingRect", display->frame());
}

QVariantMap OrbicasterServerManager::managedVCStatus() const
{
    return {{QStringLiteral("request"), QStringLiteral("managedVC")},
            {QStringLiteral("managedVCType"), m_managedVCType},
            {QStringLiteral("managedVCUrl"), m_managedVCURL},
            {QStringLiteral("vcModeActive"), m_vcModeActive}};
}

void OrbicasterServerManager::sendManagedVCStatus(const QString &identifier)
{
    sendDataChannelMessage(managedVCStatus(), identifier);
}

void OrbicasterServerManager::broadcastManagedVCStatus()
{
    // The loop runs over a copy, so it stays valid should a send lead to a change of the member
    // list.
    const QStringList identifiers = m_peerIdentifiers;
    for (const QString &identifier : identifiers)
        sendManagedVCStatus(identifier);
}

void OrbicasterServerManager::handleRemoteTouchEvent(const QVariantMap &msg, const QString &identifier)
{
    if (!m_remoteTouchManager) {
        OCLOG_INFO("{}: remote touch from {} dropped: this hub has no remote touch", metaObject()->className(),
                   identifier);
        return;
    }
    // Touches can arrive under the conference identifier, while the peer connection is held under
    // the plain one. The suffix comes off only to find the user's name; the touch manager still
    // gets the identifier as it came.
    QString owner = identifier;
    owner.remove(conferenceSuffix);
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(owner);
    const QString userName = peerConnection ? peerConnection->displayName() : QString();
    // Called directly, whereas changes of the control right are queued: each touch is handled
    // before the next message is read, so the events of a gesture keep their order.
    QMetaObject::invokeMethod(m_remoteTouchManager.data(), "handleRemoteTouchEvent", Qt::DirectConnection,
                              Q_ARG(QVariantMap, msg), Q_ARG(QString, identifier), Q_ARG(QString, userName));
}

void OrbicasterServerManager::handleRemoteKeyboardEvent(const QVariantMap &msg, const QString &identifier)
{
    if (!m_remoteTouchManager) {
        OCLOG_INFO("{}: remote key dropped: this hub has no remote keyboard", metaObject()->className());
        return;
    }
    QMetaObject::invokeMethod(m_remoteTouchManager.data(), "handleRemoteKeyboardEvent", Qt::DirectConnection,
                              Q_ARG(QVariantMap, msg), Q_ARG(QString, identifier));
}

TLJanusRelay *OrbicasterServerManager::janusRelay() const
{
    return m_janusRelay;
}

void OrbicasterServerManager::setJanusRelay(TLJanusRelay *relay)
{
    // Null is allowed and detaches the relay. The one before is only disconnected, not deleted, so
    // that its gateway messages no longer reach the clients through this manager.
    if (m_janusRelay == relay)
        return;
    if (m_janusRelay)
        m_janusRelay->disconnect(this);
    m_janusRelay = relay;
    if (!relay)
        return;
    connect(relay, &TLJanusRelay::sendReceivedjanusRelayMessengerSignal, this,
            [this](QVariantMap msg, JanusRelayIdentifier identifier) {
                receivedJanusRelayMessage(msg, identifier.identifier());
            });
    // A relay set after the conference manager fetches the room here; for the opposite order
    // setConferenceManager does it.
    if (m_conferenceManager)
        relay->setRoom(m_conferenceManager->property("room"));
}

void OrbicasterServerManager::setConferenceManager(const QSharedPointer<QObject> &manager)
{
    // The previous manager is cut off first, or its later room changes would still be sent to the
    // clients as if they were current.
    if (m_conferenceManager)
        m_conferenceManager->disconnect(this);
    m_conferenceManager = manager;
    // Only the real conference manager offers the room signal. Another object still supplies its
    // properties to conferenceInfo, but its room changes are not announced. Null makes the cast
    // fail as well, and the relay then gets an invalid room.
    if (auto *conference = qobject_cast<TLJanusVideoConferenceManager *>(manager.data()))
        connect(conference, &TLJanusVideoConferenceManager::didUpdateRoomSignal, this,
                &OrbicasterServerManager::didUpdateRoom);
    if (m_janusRelay)
        m_janusRelay->setRoom(manager ? manager->property("room") : QVariant());
}

void OrbicasterServerManager::handleRemoteJanusRelay(QVariantMap msg, QString identifier)
{
    if (!m_janusRelay) {
        OCLOG_INFO("{}: gateway relay request from {} dropped: this hub has no relay", metaObject()->className(),
                   identifier);
        return;
    }
    const QVariant request = msg.value(QStringLiteral("msg"));
    // toMap() would turn any other type into an empty map without complaint, and the relay would
    // then be given an empty gateway message.
    if (request.userType() != QMetaType::QVariantMap) {
        OCLOG_INFO("{}: gateway relay request from {} dropped: it carries no gateway message",
                   metaObject()->className(), identifier);
        return;
    }
    m_janusRelay->handleMessage(request.toMap(), identifier);
}

void OrbicasterServerManager::receivedJanusRelayMessage(QVariantMap msg, QString identifier)
{
    QVariantMap reply {{QStringLiteral("request"), QStringLiteral("janusRelayMessage")}, {QStringLiteral("msg"), msg}};
    // A gateway message the client's data channel cannot take (a room of many members with long
    // names) would only be dropped on the way: the client's gateway client hears of it instead.
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(identifier);
    // Measured on the whole reply and in the same indented form that sendDataChannelMessage
    // writes, so the size is that of the bytes really sent. The compact form would come out
    // smaller and let through messages that do not fit. With a change of format there, this line
    // has to change too.
    const qint64 size = QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Indented).size();
    if (peerConnection && size > peerConnection->maxMessageSize()) {
        OCLOG_WARN("{}: a gateway message of {} bytes is too big for {} (at most {}); it gets an error instead",
                   metaObject()->className(), size, identifier, peerConnection->maxMessageSize());
        reply.insert(QStringLiteral("msg"),
                     JanusRelayFilter::errorReply(msg, JanusRelayFilter::tooLargeCode,
                                                  QStringLiteral("the gateway's message is too big for this peer")));
    }
    sendDataChannelMessage(reply, identifier);
}

void OrbicasterServerManager::handleDisconnectRequest(const QString &identifier)
{
    // The client may cast again later in the same session: its peer connection stays while its
    // endpoint carries it, and goes without waiting for ICE once it leaves.
    m_clients->noteCastWithdrawn(identifier);
    DeviceObject *device = m_deviceObjects.value(identifier);
    if (!device)
        device = DeviceHandler::Shared()->deviceObjectForIdentifier(identifier);
    if (!device)
        return;
    // Announced while the device still exists. Only a device made by this manager is then deleted;
    // one found through DeviceHandler belongs to somebody else and is merely taken off the list.
    Q_EMIT removeDeviceObject(device);
    if (const QPointer<WebRTCDeviceObject> own = m_deviceObjects.take(identifier))
        own->deleteLater();
}

// ---- peer connections

QSharedPointer<TLPeerConnection> OrbicasterServerManager::heldPeerConnection(const QString &identifier) const
{
    // An empty identifier or a missing WebRTC manager gives the same null result as an unknown
    // client, so callers have a single case to test.
    if (!m_webRTCManager || identifier.isEmpty())
        return {};
    return m_webRTCManager->peerConnection(identifier, true, false);
}

void OrbicasterServerManager::OnPeerConnectionConnected(QString clientIdentifier)
{
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(clientIdentifier);
    if (peerConnection) {
        // The signal may be announced more than once for the same connection. The unique
        // connection keeps one state change from calling the slot twice; it works because the slot
        // is a member function, as Qt cannot compare lambdas.
        connect(peerConnection.data(), &TLPeerConnection::connectionStateChanged, this,
                &OrbicasterServerManager::OnConnectionStateChanged, Qt::UniqueConnection);
        m_watched.insert(clientIdentifier, peerConnection.data());
        if (!m_peerIdentifiers.contains(clientIdentifier))
            m_peerIdentifiers.append(clientIdentifier);
    }
    peerConnectionConnected(peerConnection.data());
}

// Runs when a connection comes up and again at every re-check for each peer that is still
// connected, so it has to bear repetition: a user already listed is not added twice, and a right
// already given is not granted again.
void OrbicasterServerManager::peerConnectionConnected(TLPeerConnection *peerConnection)
{
    if (!TL_ASSERT(peerConnection != nullptr,
                   QStringLiteral("OrbicasterServerManager: peerConnectionConnected with null peerConnection")))
        return;
    // Every connected client is listed, named or not: the list is what the user limit counts.
    const QVariantMap entry = userEntry(peerConnection);
    if (!m_connectedUsers.contains(entry)) {
        m_connectedUsers.append(entry);
        Q_EMIT connectedUsersChanged(QVariantList(m_connectedUsers));
    }
    updateInactivityBlocker();
    sendPermissionUpdate(peerConnection->clientIdentifier());
}

void OrbicasterServerManager::OnPeerConnectionDisconnected(QString clientIdentifier)
{
    // The WebRTC manager holds its list lock here: nothing below may call into it.
    peerConnectionDisconnected(clientIdentifier);
    // The client's admission and its device stay as they are. A lost connection ends only what
    // depends on it; the rest goes with releaseClient.
    if (const QPointer<TLPeerConnection> watched = m_watched.take(clientIdentifier))
        disconnect(watched.data(), &TLPeerConnection::connectionStateChanged, this,
                   &OrbicasterServerManager::OnConnectionStateChanged);
    unfollowIce(clientIdentifier);
    m_peerIdentifiers.removeAll(clientIdentifier);
}

// The part shared with the re-check. It leaves m_peerIdentifiers alone, so a peer that is down for
// a moment is looked at again and can return to the user list.
void OrbicasterServerManager::peerConnectionDisconnected(const QString &clientIdentifier)
{
    revokeControlRight(clientIdentifier);
    removeConnectedUser(clientIdentifier);
    updateInactivityBlocker();
}

void OrbicasterServerManager::removeConnectedUser(const QString &clientIdentifier)
{
    // Walks from the end, so that a removal does not shift the entries still to be visited. It
    // goes on after a match, because a client whose display name changed can have more than one
    // entry.
    for (int i = m_connectedUsers.size() - 1; i >= 0; --i) {
        if (m_connectedUsers.at(i).toMap().value(QStringLiteral("clientIdentifier")).toString() == clientIdentifier) {
            m_connectedUsers.removeAt(i);
            Q_EMIT connectedUsersChanged(QVariantList(m_connectedUsers));
        }
    }
}

// Derives the blocker from the list alone. It has to be called after the list of connected users
// changes, or the hub could count as idle with clients connected, or stay blocked after the last
// one left.
void OrbicasterServerManager::updateInactivityBlocker()
{
    if (m_connectedUsers.isEmpty())
        TimeoutManager::instance()->removeBlocker(QLatin1String(inactivityBlocker));
    else
        TimeoutManager::instance()->addBlocker(QLatin1String(inactivityBlocker));
}

void OrbicasterServerManager::OnConnectionStateChanged(TLPeerConnection::ConnectionState)
{
    if (!m_recheckTimer) {
        m_recheckTimer = new QTimer(this);
        m_recheckTimer->setSingleShot(true);
        m_recheckTimer->setInterval(1000);
        connect(m_recheckTimer, &QTimer::timeout, this, &OrbicasterServerManager::recheckPeerConnections);
    }
    // One re-check after a burst of changes, but not never: while laptops keep coming and going
    // the changes never pause, and the list would keep every laptop that left (and count it
    // against the user limit) until they did.
    if (!m_recheckTimer->isActive())
        m_recheckBurst.start();
    // Each change restarts the one-second timer: changes at 0, 600 and 1200 ms put the re-check at
    // 2200 ms, as long as the burst is younger than recheckLongestWaitMs. Past that age the timer
    // is no longer restarted, and the second already running ends in a re-check.
    if (m_recheckBurst.elapsed() < recheckLongestWaitMs)
        m_recheckTimer->start();
}

void OrbicasterServerManager::recheckPeerConnections()
{
    // A copy is needed, as the loop removes identifiers from the member. A connection that is held
    // but not connected loses its user entry and keeps its identifier for the next re-check; the
    // identifier goes only when no connection is held any more.
    const QStringList identifiers = m_peerIdentifiers;
    for (const QString &identifier : identifiers) {
        const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(identifier);
        if (peerConnection && peerConnection->connectionState() == TLPeerConnection::Connected) {
            peerConnectionConnected(peerConnection.data());
        } else {
            peerConnectionDisconnected(identifier);
            if (!peerConnection)
                m_peerIdentifiers.removeAll(identifier);
        }
    }
}

void OrbicasterServerManager::OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier)
{
    // Every answer (an ICE restart's included) gives the client's ICE the whole time-out again.
    if (m_iceFollowed.contains(clientIdentifier)
        && msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type")).toString()
               == QLatin1String("answer"))
        m_clients->notePeerAnswered(clientIdentifier);
    // sendRequest takes the route from the registry, so the answer goes back over the endpoint
    // that admitted the client.
    sendRequest(QStringLiteral("signalMessage"), clientIdentifier, msg);
}

void OrbicasterServerManager::OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier)
{
    sendRequest(QStringLiteral("renegotiation"), clientIdentifier, {});
}

// Only messages with an SDP are changed; ICE candidates and the like pass through as they are. The
// limit is in kbit/s and is 3000 unless the setting says otherwise. The inner map is a copy, so it
// has to be put back into the envelope for the new SDP to count.
QVariantMap OrbicasterServerManager::applyCastingBitrate(QVariantMap envelope)
{
    QVariantMap signal = envelope.value(QStringLiteral("signalMessage")).toMap();
    const QString sdp = signal.value(QStringLiteral("sdp")).toString();
    if (signal.isEmpty() || sdp.isEmpty())
        return envelope;
    const int kbps = settingValue(QStringLiteral("ocCastingSDPBitrate"), 3000).toInt();
    signal.insert(QStringLiteral("sdp"), BandwidthSettings::setBandwidth(sdp, kbps));
    envelope.insert(QStringLiteral("signalMessage"), signal);
    return envelope;
}

void OrbicasterServerManager::OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream,
                                                              QString clientIdentifier)
{
    OCLOG_DEBUG("{}: Got stream add from {}", metaObject()->className(), clientIdentifier);
    // The work is put off until the code that emitted the signal has returned. The timer's context
    // is the application object and not the manager, so it still fires when the manager is gone by
    // then, and the guarded pointer is what catches that case.
    const QPointer<OrbicasterServerManager> self(this);
    QTimer::singleShot(0, QCoreApplication::instance(), [self, stream, clientIdentifier] {
        if (self)
            self->handleNewStream(stream, clientIdentifier);
    });
}

void OrbicasterServerManager::OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream> stream,
                                                                 QString clientIdentifier)
{
    OCLOG_DEBUG("{}: Got stream remove from {}", metaObject()->className(), clientIdentifier);
    // Deferred and guarded in the same way as an added stream, since the manager may be destroyed
    // before the timer fires.
    const QPointer<OrbicasterServerManager> self(this);
    QTimer::singleShot(0, QCoreApplication::instance(), [self, stream, clientIdentifier] {
        if (self)
            self->handleRemovedStream(stream, clientIdentifier);
    });
}

void OrbicasterServerManager::handleNewStream(QSharedPointer<TLMediaStream> stream, QString clientIdentifier)
{
    // A cast withdrawn earlier (laptops withdraw the old source on every switch) is over now.
    m_clients->noteCastStarted(clientIdentifier);
    DeviceHandler *devices = DeviceHandler::Shared();
    // The registry stops listing a device whose stream is gone, so the manager's own record is
    // asked first: a client's second stream must reuse its device.
    if (WebRTCDeviceObject *own = m_deviceObjects.value(clientIdentifier)) {
        own->setStream(stream);
        devices->updateDeviceObject(own);
        return;
    }
    // A device that somebody else registered under this identifier is reused as well, but it is
    // not entered in m_deviceObjects. releaseClient and the destructor therefore do not delete it.
    if (DeviceObject *registered = devices->deviceObjectForIdentifier(clientIdentifier)) {
        auto *deviceObject = qobject_cast<WebRTCDeviceObject *>(registered);
        if (!TL_ASSERT(deviceObject, QStringLiteral("Not a WebRTC device object")))
            return;
        deviceObject->setStream(stream);
        devices->updateDeviceObject(deviceObject);
        return;
    }
    const QSharedPointer<TLPeerConnection> peerConnection = heldPeerConnection(clientIdentifier);
    if (!peerConnection) {
        // Released between the announcement and now: a device would outlive everything it shows.
        OCLOG_DEBUG("{}: dropped a stream of {}, whose peer connection is gone", metaObject()->className(),
                    clientIdentifier);
        return;
    }
    auto *deviceObject = new WebRTCDeviceObject();
    deviceObject->displayName = peerConnection->displayName();
    deviceObject->name = clientIdentifier;
    deviceObject->setStream(stream);
    // Feed items send the client's touch-back and stop requests through it.
    deviceObject->setPeerConnection(peerConnection.data());
    // Recorded before it is announced, so that code which a listener leads back here finds the
    // device and does not make a second one. The entry also marks the device as this manager's to
    // delete.
    m_deviceObjects.insert(clientIdentifier, deviceObject);
    Q_EMIT addDeviceObject(deviceObject);
}

// Only the stream is reported as lost. A device made here stays in m_deviceObjects, where
// handleNewStream finds it again when the client's next stream arrives.
void OrbicasterServerManager::handleRemovedStream(QSharedPointer<TLMediaStream>, QString clientIdentifier)
{
    DeviceObject *device = m_deviceObjects.value(clientIdentifier);
    if (!device)
        device = DeviceHandler::Shared()->deviceObjectForIdentifier(clientIdentifier);
    if (device)
        DeviceHandler::Shared()->lostDeviceStream(device);
}

void OrbicasterServerManager::didUpdateRoom(QVariant room)
{
    // The conference knows which rooms are usable; the room of the signal may be 0 ("make one").
    if (m_janusRelay)
        m_janusRelay->setRoom(m_conferenceManager ? m_conferenceManager->property("room") : room);
    // The relay has the new room before the clients hear of it, so a client that acts on this
    // message at once meets a relay that already knows the room. The info is built once, as it is
    // the same for every peer.
    const QVariantMap info = conferenceInfo();
    const QStringList identifiers = m_peerIdentifiers;
    for (const QString &identifier : identifiers)
        sendDataChannelMessage(info, identifier);
}
