#pragma once

#include "ConnectionStatusType.h"
#include "HubLossWatch.h"
#include "OrbicasterBaseManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>

class NetworkMonitor;
class QTimer;
class SignalingMessenger;

namespace OCC {
class Access;
class AccessTouchControls;
class OrbicasterComponent;
class PasswordValidation;
class ConnectionSettings;
class PeerConnection;
class SupportedFeatures;
class Heartbeat;
class DeviceKeys;
class DataChannelBridge;
class TouchBack;
class CastingComponent;
class SessionInfo;
class ReceiveDownload;
class OrbicasterClients;
class ManagedVC;
class VideoConference;
class ScreenSharingActions;
class SendNoteActions;
class SendGroupActions;
class SendSketchActions;
class UserReactions;
class SendUrlActions;
class Permissions;
}

// The laptop end of one hub session: owns the session's signalling messenger and its protocol
// components, brings the session up step by step (signalling, password, peer connection,
// features), restarts steps that time out, and ends the session on the user's or the hub's word.
class OrbicasterClientManager : public OrbicasterBaseManager
{
    Q_OBJECT
    Q_PROPERTY(SignalingMessenger *signalingMessenger READ signalingMessenger NOTIFY signalingMessengerChanged)
    Q_PROPERTY(OCC::PasswordValidation *passwordValidation READ passwordValidation NOTIFY passwordValidationChanged)
    Q_PROPERTY(OCC::ConnectionSettings *connectionSettings READ connectionSettings NOTIFY connectionSettingsChanged)
    Q_PROPERTY(OCC::PeerConnection *peerConnection READ peerConnection NOTIFY peerConnectionChanged)
    Q_PROPERTY(OCC::SupportedFeatures *supportedFeatures READ supportedFeatures NOTIFY supportedFeaturesChanged)
    Q_PROPERTY(OCC::ScreenSharingActions *screenSharingActions READ screenSharingActions NOTIFY screenSharingActionsChanged)
    Q_PROPERTY(OCC::SendNoteActions *sendNoteActions READ sendNoteActions NOTIFY sendNoteActionsChanged)
    Q_PROPERTY(OCC::SendGroupActions *sendGroupActions READ sendGroupActions NOTIFY sendGroupActionsChanged)
    Q_PROPERTY(OCC::SendSketchActions *sendSketchActions READ sendSketchActions NOTIFY sendSketchActionsChanged)
    Q_PROPERTY(OCC::UserReactions *userReactions READ userReactions NOTIFY userReactionsChanged)
    Q_PROPERTY(OCC::SendUrlActions *sendUrlActions READ sendUrlActions NOTIFY sendUrlActionsChanged)
    Q_PROPERTY(OCC::Permissions *permissions READ permissions NOTIFY permissionsChanged)
    Q_PROPERTY(NetworkMonitor *networkMonitor READ networkMonitor NOTIFY networkMonitorChanged)
    Q_PROPERTY(OCC::DeviceKeys *deviceKeys READ deviceKeys NOTIFY deviceKeysChanged)
    Q_PROPERTY(OCC::Heartbeat *heartbeat READ heartbeat NOTIFY heartbeatChanged)
    Q_PROPERTY(OCC::DataChannelBridge *dataChannelBridge READ dataChannelBridge NOTIFY dataChannelBridgeChanged)
    Q_PROPERTY(OCC::TouchBack *touchBack READ touchBack NOTIFY touchBackChanged)
    Q_PROPERTY(OCC::CastingComponent *castingComponent READ castingComponent NOTIFY castingComponentChanged)
    Q_PROPERTY(OCC::SessionInfo *sessionInfo READ sessionInfo NOTIFY sessionInfoChanged)
    Q_PROPERTY(OCC::ReceiveDownload *receiveDownload READ receiveDownload NOTIFY receiveDownloadChanged)
    Q_PROPERTY(OCC::OrbicasterClients *orbicasterClients READ orbicasterClients NOTIFY orbicasterClientsChanged)
    Q_PROPERTY(OCC::ManagedVC *managedVC READ managedVC NOTIFY managedVCChanged)
    Q_PROPERTY(OCC::VideoConference *videoConference READ videoConference NOTIFY videoConferenceChanged)
    Q_PROPERTY(OCC::Access *access READ access NOTIFY accessChanged)
    Q_PROPERTY(OCC::AccessTouchControls *accessTouchControls READ accessTouchControls NOTIFY accessTouchControlsChanged)
    Q_PROPERTY(ConnectionStatusType::Value connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString feedType READ feedType WRITE setFeedType NOTIFY feedTypeChanged)
    Q_PROPERTY(QString reasonSessionEnded READ reasonSessionEnded WRITE setReasonSessionEnded NOTIFY reasonSessionEndedChanged)
    Q_PROPERTY(bool localCanvasActive READ localCanvasActive WRITE setLocalCanvasActive NOTIFY localCanvasActiveChanged)
    Q_PROPERTY(bool connectionLost READ connectionLost NOTIFY connectionLostChanged)

public:
    // More heartbeat time-outs in a row than this, with the peer connection down, restart the
    // session from the password step.
    static constexpr int heartbeatRestartThreshold = 4;
    // How long a session is kept without any sign of its hub (see HubLossWatch).
    static constexpr int hubLossPatienceMs = HubLossWatch::patienceMs;
    // The wait before a new peer connection replaces one that closed by itself: the first, and
    // the most it doubles to (three times), a pause after which the hub's answers still keep the
    // session (HubLossWatch checks that).
    static constexpr int peerRestartFirstMs = 1000;
    static constexpr int peerRestartMostMs = 8000;

    // The process-wide manager, made without a parent on first use.
    static OrbicasterClientManager *instance();

    explicit OrbicasterClientManager(QObject *parent = nullptr);
    ~OrbicasterClientManager() override;

    SignalingMessenger *signalingMessenger() const { return m_signalingMessenger; }
    OCC::PasswordValidation *passwordValidation() const { return m_passwordValidation; }
    OCC::ConnectionSettings *connectionSettings() const { return m_connectionSettings; }
    OCC::PeerConnection *peerConnection() const { return m_peerConnection; }
    OCC::SupportedFeatures *supportedFeatures() const { return m_supportedFeatures; }
    OCC::ScreenSharingActions *screenSharingActions() const { return m_screenSharingActions; }
    OCC::SendNoteActions *sendNoteActions() const { return m_sendNoteActions; }
    OCC::SendGroupActions *sendGroupActions() const { return m_sendGroupActions; }
    OCC::SendSketchActions *sendSketchActions() const { return m_sendSketchActions; }
    OCC::UserReactions *userReactions() const { return m_userReactions; }
    OCC::SendUrlActions *sendUrlActions() const { return m_sendUrlActions; }
    OCC::Permissions *permissions() const { return m_permissions; }
    NetworkMonitor *networkMonitor() const { return m_networkMonitor; }
    OCC::DeviceKeys *deviceKeys() const { return m_deviceKeys; }
    OCC::Heartbeat *heartbeat() const { return m_heartbeat; }
    OCC::DataChannelBridge *dataChannelBridge() const { return m_dataChannelBridge; }
    OCC::TouchBack *touchBack() const { return m_touchBack; }
    OCC::CastingComponent *castingComponent() const { return m_castingComponent; }
    OCC::SessionInfo *sessionInfo() const { return m_sessionInfo; }
    OCC::ReceiveDownload *receiveDownload() const { return m_receiveDownload; }
    OCC::OrbicasterClients *orbicasterClients() const { return m_orbicasterClients; }
    OCC::ManagedVC *managedVC() const { return m_managedVC; }
    OCC::VideoConference *videoConference() const { return m_videoConference; }
    OCC::Access *access() const { return m_access; }
    OCC::AccessTouchControls *accessTouchControls() const { return m_accessTouchControls; }

    ConnectionStatusType::Value connectionStatus() const { return m_connectionStatus; }
    QString feedType() const { return m_feedType; }
    void setFeedType(const QString &feedType);
    QString reasonSessionEnded() const { return m_reasonSessionEnded; }
    void setReasonSessionEnded(const QString &reason);
    bool localCanvasActive() const { return m_localCanvasActive; }
    void setLocalCanvasActive(bool active);
    // Nothing shows that the hub is there since a sign that it went: the session waits for it to
    // come back, at most hubLossPatienceMs after the last sign of it.
    bool connectionLost() const { return m_hubLoss->connectionLost(); }

    // The "!meta" identifier of the hub this session talks to; empty until it first spoke.
    QString hubIdentifier() const { return m_hubIdentifier; }

Q_SIGNALS:
    void signalingMessengerChanged(SignalingMessenger *value);
    void passwordValidationChanged();
    void connectionSettingsChanged();
    void peerConnectionChanged();
    void supportedFeaturesChanged();
    void screenSharingActionsChanged();
    void sendNoteActionsChanged();
    void sendGroupActionsChanged();
    void sendSketchActionsChanged();
    void userReactionsChanged();
    void sendUrlActionsChanged();
    void permissionsChanged();
    void networkMonitorChanged();
    void deviceKeysChanged();
    void heartbeatChanged();
    void dataChannelBridgeChanged();
    void touchBackChanged();
    void castingComponentChanged();
    void sessionInfoChanged();
    void receiveDownloadChanged();
    void orbicasterClientsChanged();
    void managedVCChanged();
    void videoConferenceChanged();
    void accessChanged();
    void accessTouchControlsChanged();
    void connectionStatusChanged(ConnectionStatusType::Value value);
    void feedTypeChanged(QString value);
    void reasonSessionEndedChanged(QString value);
    void localCanvasActiveChanged(bool value);
    void connectionLostChanged(bool value);

    void signalingConnected();
    void peerConnectionConnected();
    void didDisconnect();
    void didConnect();
    void sessionEnded();
    void signalingMessage(QVariantMap msg);
    // The hub did not come back in time and the session was ended; reason says so for the user
    // (it also went to the network monitor as a warning).
    void hubLost(QString reason);
    // The hub that had admitted this session asks for its password again (restarted, or its
    // password changed): the cast and every step after the password have ended, and the session
    // starts again from the password step. Emitted before the password step hears the hub, so
    // before its passwordRequired.
    void admissionWithdrawn();

public Q_SLOTS:
    void connectUsingInfo(QString info);
    void disconnectConnection();
    void handleMessage(QVariantMap msg);
    void connectionError(QString error);
    void connectionWarning(QString warning);
    void onComponentMessage(QVariantMap msg);
    void onSignalingStatusChanged(ConnectionStatusType::Value status);
    void onValidPasswordStatusChanged(ConnectionStatusType::Value status);
    void onPeerConnectionStatusChanged(ConnectionStatusType::Value status);
    void onSupportedFeaturesStatusChanged(ConnectionStatusType::Value status);
    void checkConnection();
    void onValidPasswordTimeout();
    void onSupportedFeaturesTimeout();
    void onHeartBeatTimeout();
    void onInitialPeerConnectionTimeout();

private:
    // Follows whether the peer connection is up for m_pingsCanGoSince and m_peerWasUp.
    void notePeerUp();
    void connectSignalingComponent(OCC::OrbicasterComponent *component);
    void connectPeerComponent(OCC::OrbicasterComponent *component);
    void handleSessionEnded(const QVariantMap &msg);
    void withdrawAdmission();
    void tearDown();
    bool messengerConnected() const;
    bool isFromHub(const QString &identifier, const QString &request);
    void onPeerConnectionClosed();
    // The hub left an offer unanswered, also after it was sent again: its other signs decide.
    void onOfferUnanswered(bool castWaited, bool iceConnected);
    void restartFromPasswordStep();
    // The hub watch ran out: the session ends and the user is told why.
    void onHubLost();
    QString hubDescription() const;

    SignalingMessenger *m_signalingMessenger = nullptr;
    OCC::PasswordValidation *m_passwordValidation;
    OCC::ConnectionSettings *m_connectionSettings;
    OCC::PeerConnection *m_peerConnection;
    OCC::SupportedFeatures *m_supportedFeatures;
    OCC::ScreenSharingActions *m_screenSharingActions;
    OCC::SendNoteActions *m_sendNoteActions;
    OCC::SendGroupActions *m_sendGroupActions;
    OCC::SendSketchActions *m_sendSketchActions;
    OCC::UserReactions *m_userReactions;
    OCC::SendUrlActions *m_sendUrlActions;
    OCC::Permissions *m_permissions;
    OCC::ReceiveDownload *m_receiveDownload;
    OCC::OrbicasterClients *m_orbicasterClients;
    OCC::ManagedVC *m_managedVC;
    OCC::VideoConference *m_videoConference;
    OCC::Access *m_access;
    OCC::AccessTouchControls *m_accessTouchControls;
    OCC::TouchBack *m_touchBack;
    OCC::SessionInfo *m_sessionInfo;
    OCC::Heartbeat *m_heartbeat;
    OCC::CastingComponent *m_castingComponent;
    OCC::DeviceKeys *m_deviceKeys;
    OCC::DataChannelBridge *m_dataChannelBridge;
    NetworkMonitor *m_networkMonitor;
    // The components that work over the data channel, in wiring order.
    QList<OCC::OrbicasterComponent *> m_peerComponents;

    ConnectionStatusType::Value m_connectionStatus = ConnectionStatusType::Closed;
    QString m_feedType;
    QString m_reasonSessionEnded;
    bool m_localCanvasActive = false;
    QString m_hubIdentifier;
    // The hub admitted this client, and has not asked for a password since.
    bool m_admitted = false;

    // Decides when the hub is gone; fed from the components' signals.
    HubLossWatch *m_hubLoss;
    // A new peer connection after one closed by itself, a little later each time while they keep
    // closing before the session is whole again.
    QTimer *m_peerRestartTimer;
    int m_peerClosures = 0;
    // Since when the peer connection is up without a break: Connected, ICE reaches the hub, and its
    // data channel is open, so that a ping leaves at once. A ping sent before then waited for the
    // channel, and its pong may come later than the pong time-out for that alone.
    QElapsedTimer m_pingsCanGoSince;
    // Whether the peer connection has been up since it started: one whose ICE is down again has
    // lost a path, one that was never up is still coming up.
    bool m_peerWasUp = false;
};
