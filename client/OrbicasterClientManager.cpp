#include "OrbicasterClientManager.h"

#include "Access.h"
#include "AccessTouchControls.h"
#include "ApplicationLogging.h"
#include "CastingComponent.h"
#include "ConnectionSettings.h"
#include "DataChannelBridge.h"
#include "DeviceKeys.h"
#include "Heartbeat.h"
#include "ManagedVC.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "NetworkMonitor.h"
#include "OrbicasterClients.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "Permissions.h"
#include "RabbitSignalingMessenger.h"
#include "ReceiveDownload.h"
#include "ScreenSharingActions.h"
#include "SendGroupActions.h"
#include "SendNoteActions.h"
#include "SendSketchActions.h"
#include "SendUrlActions.h"
#include "SessionInfo.h"
#include "SupportedFeatures.h"
#include "TLCommon.h"
#include "TouchBack.h"
#include "UserReactions.h"
#include "VideoConference.h"
#include "WebSocketSignalingMessenger.h"

#include <QTimer>

#include <algorithm>

namespace {

OrbicasterClientManager *processManager = nullptr;

const QString sessionEndedRequest = QStringLiteral("sessionEnded");
const QString requirePasswordRequest = QStringLiteral("requirePassword");

// What only the hub itself may tell the session: ending it, admitting or refusing this client,
// and data-channel messages carried over signalling.
bool isHubOnlyRequest(const QString &request)
{
    return request == sessionEndedRequest || request == requirePasswordRequest
           || request == QLatin1String("validPassword") || request == QLatin1String("dataChannelBridge");
}

}

OrbicasterClientManager *OrbicasterClientManager::instance()
{
    if (!processManager)
        new OrbicasterClientManager();
    return processManager;
}

OrbicasterClientManager::OrbicasterClientManager(QObject *parent)
    : OrbicasterBaseManager(parent)
    , m_hubLoss(new HubLossWatch(this))
    , m_peerRestartTimer(new QTimer(this))
{
    // Components look the manager up while it is still being built; the first manager made is
    // the process-wide one.
    if (!processManager)
        processManager = this;

    // The components of the later session features join this list in the same places.
    m_passwordValidation = new OCC::PasswordValidation(this);
    m_connectionSettings = new OCC::ConnectionSettings(this);
    m_peerConnection = new OCC::PeerConnection(this);
    m_supportedFeatures = new OCC::SupportedFeatures(this);
    m_screenSharingActions = new OCC::ScreenSharingActions(this);
    m_sendNoteActions = new OCC::SendNoteActions(this);
    m_sendGroupActions = new OCC::SendGroupActions(this);
    m_sendSketchActions = new OCC::SendSketchActions(this);
    m_userReactions = new OCC::UserReactions(this);
    m_sendUrlActions = new OCC::SendUrlActions(this);
    m_permissions = new OCC::Permissions(this);
    m_receiveDownload = new OCC::ReceiveDownload(this);
    m_orbicasterClients = new OCC::OrbicasterClients(this);
    m_managedVC = new OCC::ManagedVC(this);
    m_videoConference = new OCC::VideoConference(this);
    m_touchBack = new OCC::TouchBack(this);
    m_sessionInfo = new OCC::SessionInfo(this);
    m_heartbeat = new OCC::Heartbeat(this);
    m_castingComponent = new OCC::CastingComponent(this);
    m_access = new OCC::Access(this);
    m_accessTouchControls = new OCC::AccessTouchControls(this);
    // QML reads the components through the manager's properties, where their types are only
    // declared: unregistered, every one of them would read as undefined.
    qRegisterMetaType<OCC::PasswordValidation *>("OCC::PasswordValidation*");
    qRegisterMetaType<OCC::ConnectionSettings *>("OCC::ConnectionSettings*");
    qRegisterMetaType<OCC::PeerConnection *>("OCC::PeerConnection*");
    qRegisterMetaType<OCC::SupportedFeatures *>("OCC::SupportedFeatures*");
    qRegisterMetaType<OCC::ScreenSharingActions *>("OCC::ScreenSharingActions*");
    qRegisterMetaType<OCC::SendNoteActions *>("OCC::SendNoteActions*");
    qRegisterMetaType<OCC::SendGroupActions *>("OCC::SendGroupActions*");
    qRegisterMetaType<OCC::SendSketchActions *>("OCC::SendSketchActions*");
    qRegisterMetaType<OCC::UserReactions *>("OCC::UserReactions*");
    qRegisterMetaType<OCC::SendUrlActions *>("OCC::SendUrlActions*");
    qRegisterMetaType<OCC::Permissions *>("OCC::Permissions*");
    qRegisterMetaType<OCC::TouchBack *>("OCC::TouchBack*");
    qRegisterMetaType<OCC::Heartbeat *>("OCC::Heartbeat*");
    qRegisterMetaType<OCC::CastingComponent *>("OCC::CastingComponent*");
    qRegisterMetaType<OCC::SessionInfo *>("OCC::SessionInfo*");
    qRegisterMetaType<OCC::ReceiveDownload *>("OCC::ReceiveDownload*");
    qRegisterMetaType<OCC::OrbicasterClients *>("OCC::OrbicasterClients*");
    qRegisterMetaType<OCC::ManagedVC *>("OCC::ManagedVC*");
    qRegisterMetaType<OCC::VideoConference *>("OCC::VideoConference*");
    qRegisterMetaType<OCC::Access *>("OCC::Access*");
    qRegisterMetaType<OCC::AccessTouchControls *>("OCC::AccessTouchControls*");
    qRegisterMetaType<OCC::DeviceKeys *>("OCC::DeviceKeys*");
    qRegisterMetaType<OCC::DataChannelBridge *>("OCC::DataChannelBridge*");
    qRegisterMetaType<NetworkMonitor *>("NetworkMonitor*");
    qRegisterMetaType<SignalingMessenger *>("SignalingMessenger*");
    m_deviceKeys = new OCC::DeviceKeys(this);
    m_dataChannelBridge = new OCC::DataChannelBridge(this);
    m_networkMonitor = new NetworkMonitor(this);

    for (OCC::OrbicasterComponent *component :
         {static_cast<OCC::OrbicasterComponent *>(m_passwordValidation),
          static_cast<OCC::OrbicasterComponent *>(m_connectionSettings),
          static_cast<OCC::OrbicasterComponent *>(m_peerConnection),
          static_cast<OCC::OrbicasterComponent *>(m_dataChannelBridge)})
        connectSignalingComponent(component);

    for (OCC::OrbicasterComponent *component :
         {static_cast<OCC::OrbicasterComponent *>(m_supportedFeatures),
          static_cast<OCC::OrbicasterComponent *>(m_screenSharingActions),
          static_cast<OCC::OrbicasterComponent *>(m_permissions),
          static_cast<OCC::OrbicasterComponent *>(m_sendNoteActions),
          static_cast<OCC::OrbicasterComponent *>(m_sendGroupActions),
          static_cast<OCC::OrbicasterComponent *>(m_sendSketchActions),
          static_cast<OCC::OrbicasterComponent *>(m_userReactions),
          static_cast<OCC::OrbicasterComponent *>(m_sendUrlActions),
          static_cast<OCC::OrbicasterComponent *>(m_orbicasterClients),
          static_cast<OCC::OrbicasterComponent *>(m_managedVC),
          static_cast<OCC::OrbicasterComponent *>(m_videoConference),
          static_cast<OCC::OrbicasterComponent *>(m_touchBack), static_cast<OCC::OrbicasterComponent *>(m_sessionInfo),
          static_cast<OCC::OrbicasterComponent *>(m_castingComponent),
          static_cast<OCC::OrbicasterComponent *>(m_deviceKeys),
          static_cast<OCC::OrbicasterComponent *>(m_heartbeat),
          static_cast<OCC::OrbicasterComponent *>(m_receiveDownload),
          static_cast<OCC::OrbicasterComponent *>(m_access),
          static_cast<OCC::OrbicasterComponent *>(m_accessTouchControls)})
        connectPeerComponent(component);
    // A file that could not be saved waits somewhere for the user to fetch it: that word stays
    // until they dismiss it, whatever is said after it.
    disconnect(m_receiveDownload, &OCC::OrbicasterComponent::connectionWarning, this,
               &OrbicasterClientManager::connectionWarning);
    connect(m_receiveDownload, &OCC::OrbicasterComponent::connectionWarning, m_networkMonitor,
            &NetworkMonitor::lastingWarning);

    connect(m_peerConnection, &OCC::PeerConnection::fileReceivedMessage, m_receiveDownload,
            &OCC::ReceiveDownload::handleReceivedFile);
    connect(m_peerConnection, &OCC::PeerConnection::fileLostMessage, m_receiveDownload,
            &OCC::ReceiveDownload::handleLostFile);
    // A file the user sent that did not go is said until dismissed, like one that did not arrive:
    // it often stops as the session ends, whose own word would otherwise replace it at once.
    connect(m_peerConnection, &OCC::OrbicasterComponent::connectionWarning, m_networkMonitor,
            &NetworkMonitor::lastingWarning);

    connect(m_passwordValidation, &OCC::PasswordValidation::connectionStatusChanged, this,
            &OrbicasterClientManager::onValidPasswordStatusChanged);
    connect(m_peerConnection, &OCC::PeerConnection::connectionStatusChanged, this,
            &OrbicasterClientManager::onPeerConnectionStatusChanged);
    connect(m_supportedFeatures, &OCC::SupportedFeatures::connectionStatusChanged, this,
            &OrbicasterClientManager::onSupportedFeaturesStatusChanged);
    connect(m_passwordValidation, &OCC::PasswordValidation::validateTimeout, this,
            &OrbicasterClientManager::onValidPasswordTimeout);
    connect(m_supportedFeatures, &OCC::SupportedFeatures::featuresTimeout, this,
            &OrbicasterClientManager::onSupportedFeaturesTimeout);
    connect(m_heartbeat, &OCC::Heartbeat::pingDidTimeout, this, &OrbicasterClientManager::onHeartBeatTimeout);
    connect(m_peerConnection, &OCC::PeerConnection::initialConnectionTimeout, this,
            &OrbicasterClientManager::onInitialPeerConnectionTimeout);
    connect(m_peerConnection, &OCC::PeerConnection::peerConnectionClosed, this,
            &OrbicasterClientManager::onPeerConnectionClosed);
    m_peerRestartTimer->setSingleShot(true);
    // Each pause whole: a coarse timer may end 5 % early.
    m_peerRestartTimer->setTimerType(Qt::PreciseTimer);
    connect(m_peerRestartTimer, &QTimer::timeout, this, [this] {
        if (!messengerConnected() || m_peerConnection->peerConnection())
            return;
        OCLOG_INFO("{}: a new peer connection replaces the one that closed", metaObject()->className());
        restartFromPasswordStep();
    });
    connect(m_supportedFeatures, &OCC::SupportedFeatures::heartbeatChanged, m_heartbeat, &OCC::Heartbeat::setSupported);
    connect(m_castingComponent, &OCC::CastingComponent::snapshotRequest, m_peerConnection, &OCC::PeerConnection::sendFileURL);
    connect(m_castingComponent, &OCC::CastingComponent::legacyCastStart, m_peerConnection,
            &OCC::PeerConnection::shareCaptureUsingPeerConnection);
    connect(m_castingComponent, &OCC::CastingComponent::legacyCastStop, m_peerConnection,
            &OCC::PeerConnection::removeCaptureUsingPeerConnection);
    connect(m_supportedFeatures, &OCC::SupportedFeatures::janusCastingEnabledChanged, m_castingComponent,
            &OCC::CastingComponent::setSupported);
    OCC::DataChannelBridge *bridge = m_dataChannelBridge;
    connect(m_supportedFeatures, &OCC::SupportedFeatures::dataChannelBridgeEnabledChanged, bridge,
            [bridge](bool enabled) { bridge->setSupported(enabled); });
    connect(m_dataChannelBridge, &OCC::DataChannelBridge::sendPeerConnectionDataChannelMessage, m_peerConnection,
            &OCC::PeerConnection::sendDataChannelMessage);
    // What the hub watch sees besides the route (onSignalingStatusChanged), the hub's messages
    // (handleMessage) and the requests that went unanswered (the time-out slots).
    connect(m_hubLoss, &HubLossWatch::connectionLostChanged, this, &OrbicasterClientManager::connectionLostChanged);
    connect(m_hubLoss, &HubLossWatch::hubLost, this, &OrbicasterClientManager::onHubLost);
    connect(m_peerConnection, &OCC::PeerConnection::iceConnectedChanged, m_hubLoss, &HubLossWatch::setIceConnected);
    connect(m_peerConnection, &OCC::PeerConnection::iceConnectedChanged, this, [this] { notePeerUp(); });
    connect(m_peerConnection, &OCC::PeerConnection::dataChannelOpenChanged, this, [this] { notePeerUp(); });
    connect(m_peerConnection, &OCC::PeerConnection::heardFromHub, m_hubLoss,
            [this] { m_hubLoss->noteHubSign("heard from the hub"); });
    // A lost pong counts until the next pong, or until the hub stops taking pings.
    connect(m_heartbeat, &OCC::Heartbeat::timeoutCountChanged, m_hubLoss, [this](int count) {
        if (count == 0)
            m_hubLoss->setHeartbeatLost(false);
    });
    connect(m_supportedFeatures, &OCC::SupportedFeatures::heartbeatChanged, m_hubLoss, [this](bool supported) {
        if (!supported)
            m_hubLoss->setHeartbeatLost(false);
    });
    connect(m_passwordValidation, &OCC::PasswordValidation::passwordRequired, m_hubLoss,
            [this] { m_hubLoss->setAwaitingUser(true); });
    // The hub refused what the cast sends: the cast ends as its bar's "End Screen Share" ends it.
    connect(m_peerConnection, &OCC::PeerConnection::castRefused, m_castingComponent,
            [this] { m_castingComponent->shareCaptures({}); });
    // So does one that stopped reaching the hub with the connection up.
    connect(m_peerConnection, &OCC::PeerConnection::castStalled, m_castingComponent,
            [this] { m_castingComponent->shareCaptures({}); });
    // And one that the hub never took, its offer left unanswered.
    connect(m_peerConnection, &OCC::PeerConnection::offerUnanswered, this, &OrbicasterClientManager::onOfferUnanswered);
    connect(m_peerConnection, &OCC::PeerConnection::castNotTaken, m_castingComponent,
            [this] { m_castingComponent->shareCaptures({}); });

    // The monitor's texts name the hub's product.
    m_networkMonitor->setProductName(m_supportedFeatures->productName());
    connect(m_supportedFeatures, &OCC::SupportedFeatures::productNameChanged, m_networkMonitor,
            &NetworkMonitor::setProductName);
}

OrbicasterClientManager::~OrbicasterClientManager()
{
    m_peerConnection->enableAudioRouting(false);
    if (processManager == this)
        processManager = nullptr;
}

void OrbicasterClientManager::connectSignalingComponent(OCC::OrbicasterComponent *component)
{
    connect(component, &OCC::OrbicasterComponent::sendMessage, this, &OrbicasterClientManager::onComponentMessage);
    connect(this, &OrbicasterClientManager::didDisconnect, component, &OCC::OrbicasterComponent::handleDisconnect);
    connect(this, &OrbicasterClientManager::signalingConnected, component, &OCC::OrbicasterComponent::handleConnect);
    connect(this, &OrbicasterClientManager::signalingMessage, component, &OCC::OrbicasterComponent::handleMessage);
}

void OrbicasterClientManager::connectPeerComponent(OCC::OrbicasterComponent *component)
{
    connect(m_peerConnection, &OCC::PeerConnection::dataChannelMessage, component,
            &OCC::OrbicasterComponent::handleMessage);
    connect(m_dataChannelBridge, &OCC::DataChannelBridge::dataChannelMessage, component,
            &OCC::OrbicasterComponent::handleMessage);
    connect(component, &OCC::OrbicasterComponent::sendMessage, m_dataChannelBridge,
            &OCC::DataChannelBridge::sendDataChannelMessage);
    connect(component, &OCC::OrbicasterComponent::connectionError, this, &OrbicasterClientManager::connectionError);
    connect(component, &OCC::OrbicasterComponent::connectionWarning, this, &OrbicasterClientManager::connectionWarning);
    connect(this, &OrbicasterClientManager::peerConnectionConnected, component, &OCC::OrbicasterComponent::handleConnect);
    connect(this, &OrbicasterClientManager::didDisconnect, component, &OCC::OrbicasterComponent::handleDisconnect);
    m_peerComponents.append(component);
}

void OrbicasterClientManager::setFeedType(const QString &feedType)
{
    if (m_feedType == feedType)
        return;
    m_feedType = feedType;
    Q_EMIT feedTypeChanged(m_feedType);
}

void OrbicasterClientManager::setReasonSessionEnded(const QString &reason)
{
    if (m_reasonSessionEnded == reason)
        return;
    m_reasonSessionEnded = reason;
    Q_EMIT reasonSessionEndedChanged(m_reasonSessionEnded);
}

void OrbicasterClientManager::setLocalCanvasActive(bool active)
{
    if (m_localCanvasActive == active)
        return;
    m_localCanvasActive = active;
    Q_EMIT localCanvasActiveChanged(m_localCanvasActive);
}

void OrbicasterClientManager::connectUsingInfo(QString info)
{
    // A new route while a session is still up (a launch link opened mid-session): the old
    // session ends first, so its messenger cannot keep feeding this one.
    if (m_signalingMessenger)
        disconnectConnection();
    m_networkMonitor->connectionAttemptStarted();

    // A new hub starts from nothing: what the last one offered (the bridge above all) must not
    // decide how this one is spoken to.
    m_supportedFeatures->reset();
    m_dataChannelBridge->setSupported(false);
    m_hubIdentifier.clear();
    m_hubLoss->begin();

    info = TLCommon::normalizeConnectionInfo(info);
    if (TLCommon::isIPAddress(info))
        m_signalingMessenger = new WebSocketSignalingMessenger(info, this);
    else
        m_signalingMessenger = new RabbitSignalingMessenger(info, this);
    OCLOG_INFO("{}: connecting to {} over the {} route", metaObject()->className(), info,
               TLCommon::isIPAddress(info) ? "local" : "relay");
    Q_EMIT signalingMessengerChanged(m_signalingMessenger);
    connect(m_signalingMessenger, &SignalingMessenger::connectionStatusChanged, this,
            &OrbicasterClientManager::onSignalingStatusChanged);
    connect(m_signalingMessenger, &SignalingMessenger::handleMessage, this, &OrbicasterClientManager::handleMessage);
    m_signalingMessenger->start();
}

void OrbicasterClientManager::disconnectConnection()
{
    OCLOG_INFO("{}: disconnecting", metaObject()->className());
    tearDown();
}

void OrbicasterClientManager::tearDown()
{
    // What the components do on their way out is no sign of anything.
    m_hubLoss->end();
    if (m_signalingMessenger) {
        SignalingMessenger *messenger = m_signalingMessenger;
        messenger->stop();
        messenger->disconnect(this);
        messenger->deleteLater();
        m_signalingMessenger = nullptr;
        Q_EMIT signalingMessengerChanged(nullptr);
    }
    m_networkMonitor->stopMonitoring();
    m_hubIdentifier.clear();
    m_admitted = false;
    Q_EMIT didDisconnect();
    checkConnection();
    m_peerRestartTimer->stop();
    m_peerClosures = 0;
}

bool OrbicasterClientManager::messengerConnected() const
{
    return m_signalingMessenger && m_signalingMessenger->connectionStatus() == ConnectionStatusType::Connected;
}

bool OrbicasterClientManager::isFromHub(const QString &identifier, const QString &request)
{
    // The first party to speak on a fresh route is the hub: the WebSocket route reaches nobody
    // else, and the relay route already lets through only the one that answered under this
    // client's own identifier.
    if (m_hubIdentifier.isEmpty() && !identifier.isEmpty())
        m_hubIdentifier = identifier;
    if (!isHubOnlyRequest(request) || (!identifier.isEmpty() && identifier == m_hubIdentifier))
        return true;
    OCLOG_WARN("{}: dropped {} from {}: not the hub of this session", metaObject()->className(), request,
               identifier);
    return false;
}

void OrbicasterClientManager::handleMessage(QVariantMap msg)
{
    const QString identifier = NetworkConnection::metaIdentifier(msg);
    const QString request = NetworkConnection::metaRequest(msg);
    if (identifier == TLCommon::clientIdentifier())
        return;
    if (!isFromHub(identifier, request))
        return;
    // Whatever it says: an answer the peer connection then refuses shows the hub as well.
    if (!identifier.isEmpty() && identifier == m_hubIdentifier)
        m_hubLoss->noteHubSign("a message from the hub");
    if (request == sessionEndedRequest) {
        handleSessionEnded(msg);
        return;
    }
    // Before the password step hears of it: the screens bound to its passwordRequired are told
    // ahead of every connection made in C++, and the popup must open over a session that has
    // already let go of what the hub no longer knows.
    if (request == requirePasswordRequest && m_admitted)
        withdrawAdmission();
    OCLOG_DEBUG("{}: Got request {}", metaObject()->className(), request);
    Q_EMIT signalingMessage(msg);
}

void OrbicasterClientManager::handleSessionEnded(const QVariantMap &msg)
{
    const QString reason = msg.value(QStringLiteral("reason")).toString();
    OCLOG_INFO("{}: the hub ended the session: {}", metaObject()->className(), reason);
    setReasonSessionEnded(reason);
    tearDown();
    Q_EMIT sessionEnded();
}

void OrbicasterClientManager::connectionError(QString error)
{
    m_networkMonitor->connectionError(error);
}

void OrbicasterClientManager::connectionWarning(QString warning)
{
    m_networkMonitor->connectionWarning(warning);
}

void OrbicasterClientManager::onComponentMessage(QVariantMap msg)
{
    // A code goes out: from now on it is the hub's turn to answer.
    if (NetworkConnection::metaRequest(msg) == QLatin1String("validatePassword"))
        m_hubLoss->setAwaitingUser(false);
    QVariantMap meta = msg.value(MessageEnvelope::metaKey).toMap();
    meta.insert(QStringLiteral("password"), m_passwordValidation->password());
    msg.insert(MessageEnvelope::metaKey, meta);
    if (m_signalingMessenger)
        m_signalingMessenger->sendMessage(msg);
}

void OrbicasterClientManager::checkConnection()
{
    const ConnectionStatusType::Value messenger =
        m_signalingMessenger ? m_signalingMessenger->connectionStatus() : ConnectionStatusType::Closed;
    const ConnectionStatusType::Value steps[] = {m_passwordValidation->connectionStatus(),
                                                 m_peerConnection->connectionStatus(),
                                                 m_supportedFeatures->connectionStatus()};
    const bool stepsClosed = std::all_of(std::begin(steps), std::end(steps),
                                         [](ConnectionStatusType::Value s) { return s == ConnectionStatusType::Closed; });
    const bool stepsConnected = std::all_of(std::begin(steps), std::end(steps), [](ConnectionStatusType::Value s) {
        return s == ConnectionStatusType::Connected;
    });
    ConnectionStatusType::Value status = ConnectionStatusType::Connecting;
    if (messenger == ConnectionStatusType::Closed && stepsClosed)
        status = ConnectionStatusType::Closed;
    else if (m_signalingMessenger && messenger == ConnectionStatusType::Connected && stepsConnected)
        status = ConnectionStatusType::Connected;
    if (status == m_connectionStatus)
        return;
    m_connectionStatus = status;
    if (status == ConnectionStatusType::Connected)
        m_peerClosures = 0;
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void OrbicasterClientManager::onSignalingStatusChanged(ConnectionStatusType::Value status)
{
    checkConnection();
    m_hubLoss->setRouteUp(status == ConnectionStatusType::Connected);
    if (status != ConnectionStatusType::Connected)
        return;
    // The transport came back under a live session: only the media path needs a new offer, or a
    // new peer connection when the one it had closed meanwhile.
    if (m_passwordValidation->connectionStatus() != ConnectionStatusType::Connected)
        m_passwordValidation->validate();
    else if (m_peerConnection->peerConnection())
        m_peerConnection->requestRenegotiation(false);
    else if (!m_peerRestartTimer->isActive())
        restartFromPasswordStep();
}

void OrbicasterClientManager::onValidPasswordStatusChanged(ConnectionStatusType::Value status)
{
    checkConnection();
    if (status == ConnectionStatusType::Connected) {
        m_admitted = true;
        Q_EMIT signalingConnected();
    }
}

// The hub asks for a password after it had admitted this client: it was restarted and knows
// nothing of this session, or its password changed and it wants the client admitted afresh.
// Nothing that rested on the old admission can go on: the cast ends at once, so that it neither
// runs on unwatched nor hides the popup behind its bar, and the peer connection, the features and
// every data-channel component start again from nothing once the password is accepted, as at the
// session's first connection. The route stays.
void OrbicasterClientManager::withdrawAdmission()
{
    m_admitted = false;
    // The hub waits for the user now: the peer connection closed here is no sign of a gone hub,
    // and a new one waits for the password like the rest.
    m_hubLoss->setAwaitingUser(true);
    OCLOG_INFO("{}: the hub asks for the password again; the cast and the session's later steps end, and the "
               "session starts again from the password",
               metaObject()->className());
    // This hub has offered no bridge: what the components say on their way out (the cast's end)
    // must not reach it over signalling, where it would only ask for the password once more.
    m_dataChannelBridge->setSupported(false);
    m_connectionSettings->handleDisconnect();
    // The peer connection goes first, as at the session's end: taking a stream off a live peer
    // connection waits a moment for the hub to let go of it (which this hub never held), and the
    // hub's next messages would be handled in the middle of this.
    m_peerConnection->handleDisconnect();
    for (OCC::OrbicasterComponent *component : qAsConst(m_peerComponents))
        component->handleDisconnect();
    // After the cast's end, which still needs to know how it was cast.
    m_supportedFeatures->reset();
    m_peerRestartTimer->stop();
    m_peerClosures = 0;
    Q_EMIT admissionWithdrawn();
}

void OrbicasterClientManager::notePeerUp()
{
    const bool up = m_peerConnection->connectionStatus() == ConnectionStatusType::Connected
                    && m_peerConnection->iceConnected() && m_peerConnection->dataChannelOpen();
    if (!up)
        m_pingsCanGoSince.invalidate();
    else if (!m_pingsCanGoSince.isValid())
        m_pingsCanGoSince.start();
    if (up)
        m_peerWasUp = true;
    else if (m_peerConnection->connectionStatus() == ConnectionStatusType::Closed)
        m_peerWasUp = false;
}

void OrbicasterClientManager::onPeerConnectionStatusChanged(ConnectionStatusType::Value status)
{
    notePeerUp();
    checkConnection();
    if (status == ConnectionStatusType::Connected
        && m_supportedFeatures->connectionStatus() != ConnectionStatusType::Connected)
        m_supportedFeatures->requestSupportedFeatures();
}

void OrbicasterClientManager::onSupportedFeaturesStatusChanged(ConnectionStatusType::Value status)
{
    checkConnection();
    if (status == ConnectionStatusType::Connected)
        Q_EMIT peerConnectionConnected();
}

void OrbicasterClientManager::onValidPasswordTimeout()
{
    m_hubLoss->noteLoss("no answer to the password");
    if (messengerConnected())
        m_passwordValidation->validate();
}

void OrbicasterClientManager::onSupportedFeaturesTimeout()
{
    m_hubLoss->noteLoss("no answer to the feature request");
    if (m_peerConnection->connectionStatus() == ConnectionStatusType::Connected)
        m_supportedFeatures->requestSupportedFeatures();
}

void OrbicasterClientManager::onInitialPeerConnectionTimeout()
{
    m_hubLoss->noteLoss("the peer connection did not come up");
    if (!messengerConnected())
        return;
    OCLOG_INFO("{}: the peer connection did not come up in time, restarting from the password step",
               metaObject()->className());
    restartFromPasswordStep();
}

// The hub drops its side of our peer connection when it admits us again: the new one starts on
// both sides from nothing.
void OrbicasterClientManager::restartFromPasswordStep()
{
    m_passwordValidation->handleDisconnect();
    m_passwordValidation->validate();
}

// The peer connection closed by itself, as the media layer does with one that can no longer
// negotiate (an answer refused while it was applied): a session in progress gets a new one. Not
// at once: a hub that answers every new one the same way is not asked again in a tight loop.
void OrbicasterClientManager::onPeerConnectionClosed()
{
    if (!m_signalingMessenger)
        return;
    const int wait = TLCommon::doubledWaitMs(peerRestartFirstMs, peerRestartMostMs, m_peerClosures);
    ++m_peerClosures;
    OCLOG_WARN("{}: the peer connection closed; a new one in {} ms", metaObject()->className(), wait);
    m_peerRestartTimer->start(wait);
}

// What an offer the hub left unanswered means is read from the hub's other signs, never from the
// signalling state. A hub heard from as recently as a pong may be late (pongs, messages, data; a
// live hub that takes pings answers one every few seconds), or, when it is not asked for pongs,
// one that ICE still reaches, is there and did not take what the offer asked for: a cast that waited
// for it ends, and the session goes on (the peer connection gave the offer up by itself). A hub of
// which nothing showed meanwhile has refused nothing, it answers nothing: the session starts
// again from the password step on a new peer connection, the cast with it, and the wait for a
// lost hub ends the session if the hub goes on answering nothing.
void OrbicasterClientManager::onOfferUnanswered(bool castWaited, bool iceConnected)
{
    if (!m_signalingMessenger)
        return;
    const qint64 sinceSign = m_hubLoss->msSinceHubSign();
    // Not over the whole time the offer waited: a hub that goes away leaves traffic on the
    // transport behind it for seconds, well after an offer sent as it went.
    const bool heard = sinceSign >= 0 && sinceSign < OCC::Heartbeat::lateAnswerWindowMs;
    if (heard || (iceConnected && !m_heartbeat->isPinging())) {
        OCLOG_INFO("{}: the hub left an offer unanswered while it was there (heard from {} ms ago, ICE {})",
                   metaObject()->className(), sinceSign, iceConnected ? "connected" : "not connected");
        if (castWaited)
            m_peerConnection->endCastNotTaken();
        return;
    }
    OCLOG_WARN("{}: nothing came from the hub while an offer waited for its answer (heard from {} ms ago); "
               "restarting from the password step",
               metaObject()->className(), sinceSign);
    m_peerRestartTimer->stop();
    m_peerConnection->dropPeerConnection();
    if (messengerConnected())
        restartFromPasswordStep();
}

void OrbicasterClientManager::onHeartBeatTimeout()
{
    m_hubLoss->setHeartbeatLost(true);
    m_hubLoss->noteLoss("a heartbeat went unanswered");
    if (!messengerConnected())
        return;
    if (m_peerConnection->connectionStatus() == ConnectionStatusType::Connected) {
        // The ping waited for this connection's data channel (it left while the connection was
        // down or still coming up, or the connection is negotiated and its ICE still checks its
        // first paths): its loss says nothing of a path this connection found, and an ICE restart
        // would only be one more exchange on a connection that is coming up. Its own limit looks
        // after one that never does. Told by which came first, the ping or the connection's being
        // able to carry it, not by a time a loaded machine can stretch.
        const bool pingWaitedForTheChannel = m_heartbeat->lastPingLeftBefore(m_pingsCanGoSince);
        if (!m_peerWasUp || pingWaitedForTheChannel) {
            OCLOG_INFO("{}: a heartbeat sent before the peer connection came up went unanswered; no ICE restart",
                       metaObject()->className());
            return;
        }
        OCLOG_INFO("{}: heartbeat lost, renegotiating with an ICE restart", metaObject()->className());
        m_peerConnection->requestRenegotiation(true);
        return;
    }
    if (m_heartbeat->timeoutCount() <= heartbeatRestartThreshold)
        return;
    OCLOG_INFO("{}: {} heartbeats lost with the peer connection down, restarting from the password step",
               metaObject()->className(), m_heartbeat->timeoutCount());
    m_heartbeat->handleDisconnect();
    m_supportedFeatures->handleDisconnect();
    m_passwordValidation->handleDisconnect();
    m_passwordValidation->validate();
}

// The hub as the user knows it: its name once it admitted us, else the product it is, and where
// it was reached (its address, or its key as it is written).
QString OrbicasterClientManager::hubDescription() const
{
    QString where = m_signalingMessenger ? m_signalingMessenger->connectionInfo() : QString();
    if (!where.isEmpty() && !TLCommon::isIPAddress(where))
        where = (where.left(4) + QLatin1Char('-') + where.mid(4)).toUpper();
    const QString name = m_connectionSettings->name();
    if (!name.isEmpty())
        return where.isEmpty() ? name : tr("%1 (%2)").arg(name, where);
    const QString product = m_supportedFeatures->productName();
    if (!product.isEmpty())
        return where.isEmpty() ? tr("the %1").arg(product) : tr("the %1 at %2").arg(product, where);
    return where.isEmpty() ? tr("the hub") : tr("the hub at %1").arg(where);
}

// Nothing showed the hub for the whole wait: the attempt ends as the user's cancel would end it,
// and the user is told which hub went and why the session is over.
void OrbicasterClientManager::onHubLost()
{
    const QString reason = tr("The connection to %1 was lost and did not come back within %2 seconds, so the "
                              "session has ended. Please check that the hub is on and reachable, then connect again.")
                               .arg(hubDescription())
                               .arg(hubLossPatienceMs / 1000);
    OCLOG_WARN("{}: the hub did not come back within {} ms; ending the session: {}", metaObject()->className(),
               hubLossPatienceMs, reason);
    tearDown();
    m_networkMonitor->connectionWarning(reason);
    Q_EMIT hubLost(reason);
}
