#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class DeviceObject;

// The video-room client the canvas view subscribes through: a gateway client whose traffic
// travels over the hub session (sendMessageToJanus out, handleJanusMessage in) and which turns
// the hub's screen capture into a device feed. The program plugs its gateway client in through
// OCC::Access::setVideoRoomClientFactory.
class AccessVideoRoomClient : public QObject
{
    Q_OBJECT

public:
    // Makes a client for one view: this laptop's identifier, a second name and the hub's room.
    using Factory = std::function<AccessVideoRoomClient *(const QString &identifier, const QString &secondName,
                                                          const QVariant &room)>;

    explicit AccessVideoRoomClient(QObject *parent = nullptr);

    // The hub's screen capture, as the compact JSON of its device description.
    virtual void listenToDevice(const QString &deviceDescription) = 0;
    // The room's pin, for every join; empty joins without one.
    virtual void setPin(const QString &pin) = 0;
    virtual void createSession() = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void sendMessageToJanus(QVariantMap msg);
    void addDeviceObject(DeviceObject *deviceObject);
    void removeDeviceObject(DeviceObject *deviceObject);
    // A request the client waited on was answered with an error (the gateway's, or the hub's in
    // its place): the feed it was on its way to will not come.
    void requestFailed(QString request, int code, QString reason);

public Q_SLOTS:
    virtual void handleJanusMessage(QVariantMap msg) = 0;
};
