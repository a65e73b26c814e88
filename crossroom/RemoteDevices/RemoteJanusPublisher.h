#pragma once

#include "JanusBridgeManager.h"
#include "LocalPublishRequest.h"
#include "RemoteClientInfo.h"
#include "RemoteDeviceRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class CaptureInfo;

// The publishing side of the cross-room device manager: publishes this device's captures into
// its own video room for the remote devices that asked for them. A device is published while a
// local component offers its capture and the requester is present in the room (not as a
// publisher); it is unpublished as soon as either no longer holds.
class RemoteJanusPublisher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString janusRelayKey READ janusRelayKey WRITE setJanusRelayKey NOTIFY janusRelayKeyChanged)

public:
    explicit RemoteJanusPublisher(const QString &bridgeKey, QObject *parent = nullptr);
    ~RemoteJanusPublisher() override;

    QString janusRelayKey() const { return m_janusRelayKey; }
    void setJanusRelayKey(const QString &key);

    // One cross-room message sent by a listening side; the manager checked its sender.
    virtual void handleMessage(QVariantMap message);

    void registerPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture);
    // A null capture withdraws every capture of the tag.
    void unregisterPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture);

    void setBridgeKey(const QString &key);
    QString bridgeKey() const;
    RemoteClientInfo clientInfo() const;
    // To one key, or to every known remote device when the key is empty.
    void sendRemoteClientInfo(const QString &key);

    // The own key of the current session. A request either carries no token (hubs send none) or
    // this key; one that carries another key belongs to an earlier session and is dropped. When
    // the key changes every request of the ended session goes, token or not: its senders are
    // trusted no more.
    QString requestToken() const { return m_requestToken; }
    void setRequestToken(const QString &token);

    QList<RemoteDeviceRequest> remoteRequests() const { return m_remoteRequests; }
    QList<LocalPublishRequest> localRequests() const { return m_localRequests; }
    JanusBridgeManager *janusManager() const { return m_janusManager.data(); }

Q_SIGNALS:
    void janusRelayKeyChanged(QString value);
    void sendPublisherMessage(QString request, QVariantMap msg, QString key);
    void sendPublisherMessageAll(QString request, QVariantMap msg);

private:
    void handleRequireInfo(const QVariantMap &message);
    void handlePublishRequest(const QVariantMap &message);
    void handleStopPublishRequest(const QVariantMap &message);
    void handleResolutionChange(const QVariantMap &message);

    void setJanusManager(JanusBridgeManager *manager);
    void runPasses();
    void publishRequestedDevices();
    void unpublishUnwantedDevices();
    void unpublishRequest(RemoteDeviceRequest &request);
    void registerResolutionRequest(const RemoteDeviceRequest &request);
    // The capture a local component offers for the request's device, or null.
    QSharedPointer<CaptureInfo> offeredCapture(const RemoteDeviceRequest &request) const;
    // The one rule both passes follow: offered, from this session, and its requester is in the
    // room as a subscriber.
    bool isWanted(const RemoteDeviceRequest &request) const;
    // No token, or the current session's key. The manager hands over only messages from keys
    // the hub session announced, so a request without a token is one of this session.
    bool isOfThisSession(const RemoteDeviceRequest &request) const;

    QString m_janusRelayKey;
    QString m_requestToken;
    QList<RemoteDeviceRequest> m_remoteRequests;
    QList<LocalPublishRequest> m_localRequests;
    QPointer<JanusBridgeManager> m_janusManager;
};
