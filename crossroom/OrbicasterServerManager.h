#pragma once

#include "OrbicasterBaseManager.h"
#include "TLHubClientRegistry.h"
#include "TLPeerConnection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class DeviceObject;
class NetworkConnection;
class QTimer;
class RabbitConnection;
class RabbitManager;
class RemoteTouchManager;
class TLJanusRelay;
class TLMediaStream;
class TLWebRTCManager;
class TLWebSocketServer;
class WebRTCDeviceObject;

// The hub end of the session protocol: gives the machine a connection key and a password, listens
// for clients on the WebSocket server (port 9001) and on a broker connection named by the key,
// admits them, keeps one peer connection per client, answers their data-channel requests and turns
// the streams they send into device objects for the feed items.
//
// The hub is a door into a meeting room's display, so admission holds on every message: the user
// limit and the password are checked before anything else, and an identifier, once admitted, is
// bound to the endpoint it was admitted on. A message claiming it from another endpoint is refused
// while that admission is alive, so nobody can take over or tear down another client's session.
//
// Remote touch injection, the relay of gateway traffic and the hub conference are separate objects
// that plug in through setRemoteTouchManager, setJanusRelay and setConferenceManager; requests
// that need one of them are answered as for a hub without that feature while it is absent.
class OrbicasterServerManager : public OrbicasterBaseManager
{
    Q_OBJECT
    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIpAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(QString hostName READ hostName NOTIFY orbicasterKeyChanged)
    Q_PROPERTY(QString displayOrbicasterKey READ displayOrbicasterKey WRITE setDisplayOrbicasterKey NOTIFY
                   displayOrbicasterKeyChanged)
    Q_PROPERTY(QString orbicasterPassword READ orbicasterPassword WRITE setOrbicasterPassword NOTIFY
                   orbicasterPasswordChanged)
    Q_PROPERTY(QString managedVCType READ managedVCType WRITE setManagedVCType NOTIFY managedVCTypeChanged)
    Q_PROPERTY(QString managedVCURL READ managedVCURL WRITE setManagedVCURL NOTIFY managedVCURLChanged)
    Q_PROPERTY(bool vcModeActive READ vcModeActive WRITE setVcModeActive NOTIFY vcModeActiveChanged)
    Q_PROPERTY(QVariantList connectedUsers READ connectedUsers WRITE setConnectedUsers NOTIFY connectedUsersChanged)
    Q_PROPERTY(bool designer READ designer WRITE setDesigner NOTIFY designerChanged)

public:
    // Where an envelope came from. Local stands for a caller inside the process (handleMessage).
    using Route = TLHubClientRegistry::Route;

    static constexpr int webSocketPort = 9001;
    static constexpr const char *zkdeckVersion = "7.33.00";
    static constexpr const char *keyAlphabet = "abcdefghjklmnpqrstuvwxyz";
    static constexpr const char *inactivityBlocker = "peerConnectionConnected";
    // A client admitted over the broker that gives no sign of life for this long (no message, no
    // media, ICE not connected) has left; a peer connection whose ICE was not connected at any
    // time for this long since the hub answered it is down. A client that left and whose peer
    // connection is down is released: its identifier is free for another endpoint and what the
    // hub holds for it goes. It covers the time between "validPassword" and the first connected
    // peer connection, and an ICE restart.
    static constexpr int admissionGraceMs = 30000;
    // How long after its own probe the hub takes an "isTaken" as a sign that its key is taken.
    static constexpr int probeAnswerWindowMs = 30000;
    // A re-check of the peer connections comes a second after the last of a burst of state
    // changes, but no later than this (and that second) after its first.
    static constexpr int recheckLongestWaitMs = 3000;

    // The process-wide manager, made on the first call. The first call also starts it, unless the
    // application name starts with "tests"; start() does it then.
    static OrbicasterServerManager *shared();

    ~OrbicasterServerManager() override;

    // Key, password, endpoints: once. Safe to call again.
    void start();
    bool isStarted() const { return m_started; }

    QObject *remoteTouchManager() const { return m_remoteTouchManager; }
    // The injector of remote touches and keys (start() plugs in a RemoteTouchManager): a QObject
    // with the slots handleRemoteTouchEvent(QVariantMap, QString identifier, QString userName),
    // handleRemoteKeyboardEvent(QVariantMap, QString identifier), setControlRight(QString
    // identifier, bool granted) and releaseClient(QString identifier), and the property
    // screenSharingRect (QRect). It learns the control rights granted now when it plugs in.
    void setRemoteTouchManager(QObject *manager);
    // Admitted clients with a connected peer connection that were told they may control the hub.
    bool hasControlRight(const QString &identifier) const { return m_controlRights.contains(identifier); }
    // The relay of gateway traffic for the clients' canvas views; its answers go back to each
    // client as "janusRelayMessage". start() makes one when a gateway address is set.
    void setJanusRelay(TLJanusRelay *relay);
    TLJanusRelay *janusRelay() const;
    // The hub conference: a QObject with the properties room, janusAddress and
    // screenCaptureDeviceName; its room changes go to didUpdateRoom.
    void setConferenceManager(const QSharedPointer<QObject> &manager);
    QSharedPointer<QObject> conferenceManager() const { return m_conferenceManager; }

    QSharedPointer<TLWebRTCManager> webRTCManager() const { return m_webRTCManager; }
    QSharedPointer<TLWebSocketServer> webSocketServer() const { return m_webSocketServer; }
    QSharedPointer<RabbitConnection> networkConnection() const { return m_networkConnection; }
    QString orbicasterKey() const { return m_orbicasterKey; }

    QString ipAddress() const { return m_ipAddress; }
    void setIpAddress(const QString &value);
    QString hostName() const;
    QString displayOrbicasterKey() const { return m_displayOrbicasterKey; }
    void setDisplayOrbicasterKey(const QString &value);
    QString orbicasterPassword() const { return m_orbicasterPassword; }
    void setOrbicasterPassword(const QString &value);
    QString managedVCType() const { return m_managedVCType; }
    void setManagedVCType(const QString &value);
    QString managedVCURL() const { return m_managedVCURL; }
    void setManagedVCURL(const QString &value);
    bool vcModeActive() const { return m_vcModeActive; }
    void setVcModeActive(bool value);
    QVariantList connectedUsers() const { return m_connectedUsers; }
    void setConnectedUsers(const QVariantList &value);
    bool designer() const { return m_designer; }
    void setDesigner(bool value);

    // Requests to one client, and to all of them on both endpoints.
    void sendRequest(const QString &request, const QString &identifier, const QVariantMap &params);
    void sendAllRequest(const QString &request, const QVariantMap &params);

    // The request map for the data channel; exposed so that tests and the conference can read it.
    QVariantMap supportedFeatures() const;
    QVariantMap conferenceInfo() const;
    QVariantMap managedVCStatus() const;
    // The envelope with the session description of its "signalMessage" capped at the casting
    // bandwidth; anything without a description comes back unchanged.
    static QVariantMap applyCastingBitrate(QVariantMap envelope);
    static QString generateKey();
    static QString displayKey(const QString &key);

Q_SIGNALS:
    void ipAddressChanged(QString value);
    void displayOrbicasterKeyChanged(QString value);
    void orbicasterPasswordChanged(QString value);
    void managedVCTypeChanged(QString value);
    void managedVCURLChanged(QString value);
    void vcModeActiveChanged(bool value);
    void connectedUsersChanged(QVariantList value);
    void designerChanged(bool value);
    void messageHandlerChanged();
    void hasUpdatedConnectionInfo();
    void addDeviceObject(DeviceObject *deviceObject);
    void removeDeviceObject(DeviceObject *deviceObject);
    void dataChannelMessage(QVariantMap msg, QString identifier);
    void orbicasterKeyChanged();
    void sendMessageSent(QString request, QString identifier);
    void sendHeartbeatTest();
    void streamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);

public Q_SLOTS:
    // An envelope handed in from inside the process (its own route, never one of the endpoints).
    void handleMessage(QVariantMap msg);
    void handleNewStream(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void handleRemovedStream(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void handleRemoteJanusRelay(QVariantMap msg, QString identifier);
    void receivedJanusRelayMessage(QVariantMap msg, QString identifier);
    void onDataChannelBufferWithClientIdenfitier(QByteArray buffer, QString clientIdentifier);
    void OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier);
    void OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier);
    void OnPeerConnectionConnected(QString clientIdentifier);
    void OnPeerConnectionDisconnected(QString clientIdentifier);
    void OnConnectionStateChanged(TLPeerConnection::ConnectionState state);
    void OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void didUpdateRoom(QVariant room);
    void stopManagedVC();

public:
    // The envelope as it arrived on an endpoint.
    void handleEnvelope(const QVariantMap &msg, Route route);
    void handleDataChannelRequest(const QVariantMap &msg, const QString &identifier);
    void broadcastManagedVCStatus();
    void recheckPeerConnections();

private:
    OrbicasterServerManager();

    void startEndpoints();
    void stopEndpoints();
    void onHeartbeat();
    void refreshIpAddress();

    // Signalling.
    void sendValidateNotTaken();
    void handleValidateNotTaken(const QVariantMap &msg, Route route);
    void handleIsTaken(const QVariantMap &msg, Route route);
    bool isOwnMessage(const QVariantMap &msg) const;
    // False (and a log line) when identifier is admitted on another endpoint and that admission
    // is still alive.
    bool identityHolds(const QString &identifier, Route route, const QString &request);
    // True when the sender may go on: admitted over that route before, or admitted now. Otherwise
    // the refusal was sent.
    bool passesAdmissionChecks(const QVariantMap &msg, Route route);
    // The user limit and the password: true, with the refusal sent, when they keep the sender out.
    bool refusesAdmission(const QVariantMap &msg, Route route);
    void handleValidatePassword(const QVariantMap &msg, Route route);
    void sendValidPassword(const QString &identifier, Route route);
    void handleRenegotiation(const QVariantMap &msg);
    void sendRequestVia(const QString &request, const QString &identifier, const QVariantMap &params, Route route);
    NetworkConnection *endpointFor(Route route) const;
    // Tells the registry when the client's ICE was last connected.
    void followIce(const QString &identifier, TLPeerConnection *peerConnection);
    void unfollowIce(const QString &identifier);
    // The one way a client goes, whatever tells the hub it has: its admission, peer connection,
    // device, control right and touch ids, place in connectedUsers and gateway sessions go.
    // Nothing happens for a client of which nothing is held.
    void releaseClient(const QString &identifier, const char *reason);
    bool holdsAnythingOf(const QString &identifier) const;

    // Data channel.
    void sendDataChannelMessage(const QVariantMap &msg, const QString &identifier);
    void sendSupportedFeatures(const QString &identifier);
    void sendPermissionUpdate(const QString &identifier);
    void sendConferenceInfo(const QVariantMap &msg, const QString &identifier);
    void sendManagedVCStatus(const QString &identifier);
    void handleRemoteTouchEvent(const QVariantMap &msg, const QString &identifier);
    void handleRemoteKeyboardEvent(const QVariantMap &msg, const QString &identifier);
    void revokeControlRight(const QString &identifier);
    void handleDisconnectRequest(const QString &identifier);

    // Peer connections.
    QSharedPointer<TLPeerConnection> heldPeerConnection(const QString &identifier) const;
    void peerConnectionConnected(TLPeerConnection *peerConnection);
    void peerConnectionDisconnected(const QString &clientIdentifier);
    void removeConnectedUser(const QString &clientIdentifier);
    void updateInactivityBlocker();

    QString m_ipAddress;
    QString m_displayOrbicasterKey;
    QString m_orbicasterPassword;
    QString m_managedVCType;
    QString m_managedVCURL;
    bool m_vcModeActive = false;
    QVariantList m_connectedUsers;
    bool m_designer = false;

    QSharedPointer<QObject> m_conferenceManager;
    QTimer *m_recheckTimer = nullptr;
    // Since the first state change that the pending re-check waits for.
    QElapsedTimer m_recheckBurst;
    QSharedPointer<TLWebRTCManager> m_webRTCManager;
    QSharedPointer<TLWebSocketServer> m_webSocketServer;
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_networkConnection;
    QPointer<QObject> m_remoteTouchManager;
    std::unique_ptr<RemoteTouchManager> m_ownRemoteTouchManager;
    QSet<QString> m_controlRights;
    QPointer<TLJanusRelay> m_janusRelay;
    QTimer *m_heartbeatTimer = nullptr;
    QString m_orbicasterKey;
    QTimer *m_ipRefreshTimer = nullptr;

    bool m_started = false;
    QElapsedTimer m_probeSent;
    TLHubClientRegistry *m_clients = nullptr;
    // Clients whose peer connection the manager handed a signal, in first-seen order: the
    // manager's own view of the WebRTC manager's list, read without touching its lock.
    QStringList m_peerIdentifiers;
    // Peer connections whose state is watched, so that watching stops without a lookup.
    QHash<QString, QPointer<TLPeerConnection>> m_watched;
    // Peer connections whose ICE state the registry hears of.
    QHash<QString, QPointer<TLPeerConnection>> m_iceFollowed;
    QHash<QString, QPointer<WebRTCDeviceObject>> m_deviceObjects;
};
