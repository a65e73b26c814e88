#pragma once

#include "DeviceDescription.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One handle on the gateway's video-room plugin inside the session of a TLAbstractJanusManager:
// the main handle (a publisher without media that creates the room when none is given), a device
// handle (a publisher with media) or a listener handle (one publisher's feed). It builds its own
// requests, takes the replies that carry its transaction id, and recovers by itself from lost
// media and from the room error that asks for a new attachment. It never writes to a transport:
// every request leaves through sendMessageSignal.
class TLJanusVideoRoomHandler : public QObject
{
    Q_OBJECT

public:
    TLJanusVideoRoomHandler(const QString &managerUuid, const QString &identifier, const QVariant &sessionId,
                            const QVariant &room, QObject *parent = nullptr);
    ~TLJanusVideoRoomHandler() override;

    // A publisher without media: this machine's description with an empty name, audio on.
    void attachAsPublisher();
    void attachAsPublisher(const DeviceDescription &device, bool audio);
    void attachAsListener(const QVariant &feedId);
    void attachToVideoRoomPlugin();

    void createRoom();
    void joinRoom();
    void joinAsPublisher();
    void joinAsListener();
    void switchListenerToFeedId(const QVariant &feedId);
    void renegotiateListener();
    void leave();
    void reattach();
    void requestParticipants();
    void sendPluginMessage(const QVariantMap &body);

    // A gateway message whose transaction carries this handle's transaction id.
    void handleMessage(const QVariantMap &message);
    // A gateway "media" event for this handle.
    void handleMediaMessage(const QVariantMap &message);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The room's pin: a room this handle creates gets it, and every join carries it. Empty: none.
    QString pin() const { return m_pin; }
    void setPin(const QString &pin) { m_pin = pin; }
    QVariant feedId() const { return m_feedId; }
    QVariant videoRoomHandleId() const { return m_videoRoomHandleId; }
    QString transactionId() const { return m_transactionId; }
    QVariant joinId() const { return m_joinId; }
    bool isJoined() const { return m_joined; }
    bool isPublisher() const { return m_publisher; }
    bool audio() const { return m_audio; }
    QVariant room() const { return m_room; }
    QString identifier() const { return m_identifier; }
    DeviceDescription device() const { return m_device; }
    int failedMediaCount() const { return m_failedMediaCount; }

    static const QString pluginName;

Q_SIGNALS:
    void videoRoomHandlerJoined();
    void sendMessageSignal(QVariantMap dict);
    void didCreateRoomSignal(QVariant room);
    void createPeerConnectionVideoRoomHandler(TLJanusVideoRoomHandler *handler);
    // A request the handle waits on was refused, by the room (a plugin error code) or by the
    // gateway or a relay on the way (the gateway's own error form): the attach, a room's create,
    // the join, or the media signalling sent on the handle's behalf (an empty request). The wait
    // ends here; the errors the handle recovers from by itself are not reported.
    void requestFailed(QString request, int code, QString reason);

private:
    QString transaction(const QString &request) const;
    void handleRoomError(const QString &request, int code, const QString &reason);
    void handleGatewayError(const QString &request, int code, const QString &reason);

    bool m_publisher = false;
    bool m_audio = false;
    bool m_joined = false;
    // Only the answer to a create this handle is waiting for may set the room.
    bool m_createPending = false;
    QString m_transactionId;
    QVariant m_room;
    QVariant m_feedId;
    QVariant m_videoRoomHandleId;
    QVariant m_joinId;
    DeviceDescription m_device;
    QVariant m_sessionId;
    QString m_name;
    QString m_pin;
    QString m_identifier;
    QString m_managerUuid;
    int m_failedMediaCount = 0;
};

Q_DECLARE_METATYPE(TLJanusVideoRoomHandler *)
