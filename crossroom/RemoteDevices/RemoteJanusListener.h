#pragma once

#include "RemoteClientInfo.h"
#include "RemoteDeviceRequest.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class TLAbstractJanusManager;

// The listening side of the cross-room device manager for one remote device: keeps the remote
// device's key and where its room is, and for the devices wanted from it runs a room client into
// that room, listens to each and asks the remote publisher to publish it.
class RemoteJanusListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(TLAbstractJanusManager *janusManager READ janusManager WRITE setJanusManager NOTIFY janusManagerChanged)

public:
    explicit RemoteJanusListener(const QString &identifier, QObject *parent = nullptr);
    ~RemoteJanusListener() override;

    QString key() const { return m_key; }
    void setKey(const QString &key);
    TLAbstractJanusManager *janusManager() const { return m_janusManager; }
    void setJanusManager(TLAbstractJanusManager *manager);

    virtual void handleMessage(QVariantMap message);

    RemoteClientInfo clientInfo() const { return m_clientInfo; }
    QList<RemoteDeviceRequest> requests() const { return m_requests; }

    // Wants a device of the remote device: from now on it is listened to in the remote room and
    // asked for. Adding a device already wanted changes nothing.
    void addRequest(const DeviceDescription &device);
    // No longer wants it: stops listening, tells the remote publisher, and stops the room
    // client when nothing is wanted any more.
    void removeRequest(const DeviceDescription &device);

    void startJanusManager();
    void stopJanusManager();
    void refreshJanusManager();
    void sendPublishRequest(RemoteDeviceRequest request);

    // Milliseconds since the remote device was last heard from.
    qint64 idleMs() const { return m_lastHeard.elapsed(); }

Q_SIGNALS:
    void keyChanged(QString value);
    void janusManagerChanged(TLAbstractJanusManager *value);
    void sendListenerMessage(QString request, QVariantMap msg, QString key);

public Q_SLOTS:
    void didUpdateMainVideoRoomJoinId(QVariant joinId);

private:
    void handleRemoteClientInfo(const QVariantMap &message);
    // A request as it goes to the remote publisher: with our join id and identity, no token.
    RemoteDeviceRequest outgoing(RemoteDeviceRequest request) const;

    QString m_key;
    TLAbstractJanusManager *m_janusManager = nullptr;
    QList<RemoteDeviceRequest> m_requests;
    RemoteClientInfo m_clientInfo;
    QElapsedTimer m_lastHeard;
};

