#pragma once

#include "DeviceDescription.h"
#include "TLJanusVideoRoomHandler.h"
#include "VideoRoomParticipant.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

class DeviceObject;
class QTimer;
class TLMediaStream;
class TLWebRTCManager;
class WebRTCDeviceObject;

// The program's client of a Janus gateway and its video-room plugin. One instance holds one
// gateway session: it makes it, keeps it alive, makes it again when the gateway lost it, and owns
// every plugin handle and peer connection the session needs. Through it a machine publishes
// local captures into a video room and receives the devices others publish there, as device
// objects for the feed items.
//
// It does not know how messages reach the gateway: every message leaves as sendMessageToJanus
// and every message from the gateway comes in through handleJanusMessage; the transports wire
// those two. Its own traffic is recognised by the uuid in every transaction, so several managers
// can share one gateway connection.
class TLAbstractJanusManager : public QObject
{
    Q_OBJECT

public:
    TLAbstractJanusManager(const QString &identifier, const QString &secondName, const QVariant &room,
                           QObject *parent = nullptr);
    ~TLAbstractJanusManager() override;

    // Drops the current session (if any) and asks the gateway for a new one. The devices listed
    // as published stay listed and are published again once the new session's main handle is in
    // the room.
    void createSession();
    // Ends the current session: unpublishes every device, drops every handle, peer connection and
    // remote device, and tells the gateway to destroy the session.
    void close();

    QVariant room() const { return m_room; }
    void setRoom(const QVariant &room);
    // The room's pin, for the room this manager creates and for every join; empty: none. Takes
    // effect for handles made from now on.
    QString pin() const { return m_pin; }
    void setPin(const QString &pin) { m_pin = pin; }

    // Other managers may go by this manager's identifier (the clients of one gateway bridge all
    // go by its key): room entries are then told apart by the ids its handles joined with, not
    // by the name alone.
    bool isIdentifierShared() const { return m_identifierShared; }
    void setIdentifierShared(bool shared) { m_identifierShared = shared; }

    QString secondName() const { return m_secondName; }
    QString identifier() const { return m_identifier; }
    QString uuid() const { return m_uuid; }
    QVariant sessionId() const { return m_sessionId; }
    // A session was asked for and the gateway has not answered (and the manager was not closed
    // since).
    bool isSessionCreatePending() const { return m_sessionCreatePending; }
    QList<VideoRoomParticipant> participants() const { return m_participants; }
    QVector<VideoRoomParticipant> publishers() const { return m_publishers; }
    QList<DeviceDescription> publishedDevices() const { return m_publishedDevices; }
    QList<DeviceDescription> listenedDevices() const { return m_listenedDevices; }
    bool listenToAllPublishers() const { return m_listenToAllPublishers; }
    // True only while the device's handle is in the room: a listed device whose handle is still
    // attaching or joining, or that has none, is not published (yet).
    bool isDevicePublished(const DeviceDescription &device) const;
    TLJanusVideoRoomHandler *mainHandler() const { return m_mainHandler.data(); }
    // The live handles in creation order.
    QList<TLJanusVideoRoomHandler *> handlers() const;
    QSharedPointer<TLWebRTCManager> webRTCManager() const { return m_webRTCManager; }

    void unpublishAllDevices();
    void setListenToAllPublishers(bool listenToAll);

Q_SIGNALS:
    void didUpdateRoomSignal(QVariant room);
    void didUpdateParticipantsSignal();
    void sendMessageToJanus(QVariantMap msg);
    void addDeviceObject(DeviceObject *deviceObject);
    void removeDeviceObject(DeviceObject *deviceObject);
    // For an SDP rewriter that a user connects; this class never emits it.
    QString newSdpMessageSignal(QString sdpMessage, QString clientIdentifier);
    void didUpdateMainVideoRoomJoinId(QVariant joinId);
    // A request that something of this session waits on was answered with an error (by the
    // gateway, the room or a relay on the way) and no reply will follow: the session's create
    // ("createSession"), or a handle's attach, room create, join or media signalling (an empty
    // request). The gateway's lost session is recovered here and not reported.
    void requestFailed(QString request, int code, QString reason);

public Q_SLOTS:
    virtual void publishDevice(DeviceDescription device, bool audio);
    virtual void unpublishDevice(DeviceDescription device);
    virtual void listenToDevice(DeviceDescription device);
    virtual void stopListeningToDevice(DeviceDescription device);
    virtual QVariant mainVideoRoomJoinId();

    void handleJanusMessage(QVariantMap msg);
    void didCreateRoom(QVariant room);
    void messageForJanus(QVariantMap msg);
    // A request to one plugin handle of this session: its frame around the given fields.
    void messageForHandle(const QString &janus, const QVariant &handleId, const QString &transaction,
                          QVariantMap fields);
    void mainvideoRoomHandlerJoined();
    void OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier);
    void OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void OnPeerConnectionDisconnected(QString clientIdentifier);
    void OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier);
    void onCreatePeerConnectionVideoRoomHandler(QPointer<TLJanusVideoRoomHandler> handler);

protected:
    // The stream a device handle sends: the capture manager's stream of the device's capture.
    virtual QSharedPointer<TLMediaStream> localStreamForDevice(const DeviceDescription &device, bool audio);

    QString m_secondName;
    bool m_connected = false;

private:
    // Gateway messages.
    QString transaction(const QString &request) const;
    void sessionCreated(const QVariantMap &msg);
    void handleError(const QVariantMap &msg);
    void handleRoomEvent(const QVariantMap &msg);
    void handleParticipants(const QVariantMap &msg);
    void handleJsepMessage(const QVariantMap &msg);
    void handleMediaMessage(const QVariantMap &msg);
    void sendKeepAlive();

    // Participants and publishers.
    bool shouldListenToDevice(const DeviceDescription &device);
    QList<VideoRoomParticipant> publishersForDevice(const DeviceDescription &device) const;
    void listenToPublisher(const VideoRoomParticipant &participant);
    void stopListeningToPublisher(const VideoRoomParticipant &participant);
    void participantLeft(const QVariant &id);
    bool isOwnEntry(const VideoRoomParticipant &participant) const;

    // Peer connections and remote devices.
    void stopVideoRoomHandler(TLJanusVideoRoomHandler *handler);
    void removePeerConnection(const QString &clientIdentifier);
    void releaseRemoteDevice(const QString &clientIdentifier);
    void releaseHandler(TLJanusVideoRoomHandler *handler);
    TLJanusVideoRoomHandler *createHandler();

    // Handle lookups: the first live handle that matches.
    TLJanusVideoRoomHandler *handlerForDevice(const DeviceDescription &device) const;
    TLJanusVideoRoomHandler *handlerForName(const QString &name) const;
    TLJanusVideoRoomHandler *handlerForFeedId(const QVariant &feedId) const;
    TLJanusVideoRoomHandler *handlerForTransactionId(const QString &transactionId) const;
    TLJanusVideoRoomHandler *handlerForHandleId(const QVariant &handleId) const;
    TLJanusVideoRoomHandler *handlerForClientIdentifier(const QString &clientIdentifier) const;

    QList<DeviceDescription> m_publishedDevices;
    // The audio flag of each published device, in the same order.
    QList<bool> m_publishedAudio;
    QList<DeviceDescription> m_listenedDevices;
    QList<VideoRoomParticipant> m_participants;
    QPointer<TLJanusVideoRoomHandler> m_mainHandler;
    QSharedPointer<TLWebRTCManager> m_webRTCManager;
    QVariant m_sessionId;
    QList<QPointer<TLJanusVideoRoomHandler>> m_handlers;
    QVector<VideoRoomParticipant> m_publishers;
    QTimer *m_keepAliveTimer = nullptr;
    QVariant m_room;
    QString m_pin;
    bool m_listenToAllPublishers = false;
    bool m_identifierShared = false;
    QString m_identifier;
    QString m_uuid;
    // The gateway holds the session named by m_sessionId (its create was answered and it was
    // neither destroyed nor reported lost since).
    bool m_sessionLive = false;
    // A create was sent and not answered yet: only then does a create reply make a session.
    bool m_sessionCreatePending = false;
    // The device objects announced for remote streams, by the client identifier of their peer
    // connection; this manager releases them when their stream, peer connection or handle goes.
    QHash<QString, QPointer<WebRTCDeviceObject>> m_remoteDevices;
    // The sending peer connection of each device handle, by its client identifier: a handle that
    // attached again sends over a new one, and the old one goes.
    QHash<TLJanusVideoRoomHandler *, QString> m_sendingPeerConnections;
};
