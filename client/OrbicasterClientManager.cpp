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

#include <algorithm>

namespace {

OrbicasterClientManager *processManager = nullptr;

const QString sessionEndedRequest = QStringLiteral("sessionEnded");

// What only the hub itself may tell the session: ending it, admitting or refusing this client,
// and data-channel messages carried over signalling.
bool isHubOnlyRequest(const QString &request)
{
    return request == sessionEndedRequest || request == QLatin1String("requirePassword")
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
    Q_EMIT didDisconnect();
    checkConnection();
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
    if (request == sessionEndedRequest) {
        handleSessionEnded(msg);
        return;
    }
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
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void OrbicasterClientManager::onSignalingStatusChanged(ConnectionStatusType::Value status)
{
    checkConnection();
    if (status != ConnectionStatusType::Connected)
        return;
    // The transport came back under a live session: only the media path needs a new offer.
    if (m_passwordValidation->connectionStatus() == ConnectionStatusType::Connected)
        m_peerConnection->requestRenegotiation(false);
    else
        m_passwordValidation->validate();
}

void OrbicasterClientManager::onValidPasswordStatusChanged(ConnectionStatusType::Value status)
{
    checkConnection();
    if (status == ConnectionStatusType::Connected)
        Q_EMIT signalingConnected();
}

void OrbicasterClientManager::onPeerConnectionStatusChanged(ConnectionStatusType::Value status)
{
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
    if (messengerConnected())
        m_passwordValidation->validate();
}

void OrbicasterClientManager::onSupportedFeaturesTimeout()
{
    if (m_peerConnection->connectionStatus() == ConnectionStatusType::Connected)
        m_supportedFeatures->requestSupportedFeatures();
}

void OrbicasterClientManager::onInitialPeerConnectionTimeout()
{
    if (!messengerConnected())
        return;
    OCLOG_INFO("{}: the peer connection did not come up in time, restarting from the password step",
               metaObject()->className());
    m_passwordValidation->handleDisconnect();
    m_passwordValidation->validate();
}

void OrbicasterClientManager::onHeartBeatTimeout()
{
    if (!messengerConnected())
        return;
    if (m_peerConnection->connectionStatus() == ConnectionStatusType::Connected) {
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
