#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CaptureInfo;
class DeviceDescription;
class JanusRabbitBridge;
class QTimer;
class RabbitConnection;
class RabbitManager;
class RemoteJanusListener;
class RemoteJanusPublisher;

// The process-wide meeting point of devices in linked rooms: one broker connection on the
// exchange "RemoteJanusMananger" under a per-session key, one publishing side that offers this
// device's captures to remote devices, one listening side per remote device, and the own bridge
// through which the publishing side reaches the gateway.
//
// Only parties whose key the current hub session announced (handleRemoteDeviceKey) are heard:
// anything another sender says is dropped with a log line.
class RemoteJanusManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)

public:
    // The process-wide manager: made on first use, never freed.
    static RemoteJanusManager *instance();

    explicit RemoteJanusManager(QObject *parent = nullptr);
    ~RemoteJanusManager() override;

    QString key() const { return m_key; }
    void setKey(const QString &key);

    virtual QStringList remoteDeviceKeys();
    // A key the hub announced: trusted from now until the session ends; unknown keys are asked
    // for their information.
    virtual void handleRemoteDeviceKey(QString key);

    void registerPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture);
    void unregisterPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture);
    // A new own key (announced through generatedNewKey); the keys the ended session announced
    // are trusted no more.
    void generateNewKey();
    void requireInfo(const QString &key);

    // Wants a device of a remote device (its host names the remote device), or no longer wants
    // it: the listening side for that device asks for it in its room.
    bool requestRemoteDevice(const DeviceDescription &device);
    void withdrawRemoteDevice(const DeviceDescription &device);

    // The first listener whose client information names the identifier; a new one when none
    // does and the list has room.
    RemoteJanusListener *listenerForIdentifier(const QString &identifier);
    QList<RemoteJanusListener *> listeners() const;
    RemoteJanusPublisher *publisher() const { return m_publisher; }
    JanusRabbitBridge *bridge() const { return m_bridge; }
    QSharedPointer<RabbitConnection> connection() const { return m_connection; }
    // The bridge key the publisher is on: the hub's, or the own bridge's.
    QString bridgeKey() const;
    bool isTrustedKey(const QString &key) const { return !key.isEmpty() && m_trustedKeys.contains(key); }

    // A broker host the hub may move linked-room traffic to: one of the broker hosts configured
    // here.
    bool isConfiguredBrokerHost(const QString &hostName);

    // Drops listeners that have been silent longer than their lifetime and want nothing.
    void expireListeners();

Q_SIGNALS:
    void keyChanged(QString value);
    void generatedNewKey(QString key);
    void newRemoteKey(QString key);

public Q_SLOTS:
    void handleMessage(QVariantMap message, QString routingKey);
    void resetRemoteBridgeKey();
    void handleRemoteBridgeKey(QString key);
    void startRabbitConnection();
    void stopRabbitConnection();
    void sendListenerMessage(QString request, QVariantMap msg, QString key);
    void sendPublisherMessage(QString request, QVariantMap msg, QString key);
    void sendPublisherMessageAll(QString request, QVariantMap msg);
    void didUpdateKey(QString key);
    virtual QSharedPointer<RabbitManager> janusRabbitManager();

private:
    void send(const QString &request, QVariantMap msg, const QString &key, bool fromListener);
    void dropConnection();
    void removeListener(RemoteJanusListener *listener);

    QString m_key;
    QList<QPointer<RemoteJanusListener>> m_listeners;
    RemoteJanusPublisher *m_publisher = nullptr;
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_connection;
    JanusRabbitBridge *m_bridge = nullptr;
    // The device identifier the connection was made with: messages from it are our own.
    QString m_identifier;
    QSet<QString> m_trustedKeys;
    qint64 m_maximumListeners;
    qint64 m_listenerLifetimeMs;
    QTimer *m_expiryTimer = nullptr;
};
