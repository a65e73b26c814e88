#pragma once

#include "RabbitManager.h"
#include "SignalingMessenger.h"

#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class RabbitConnection;

// The relay route: signalling with a hub through the broker, in the hub key's group. The
// connection's queue hears the hub key and this client's identifier; only what the hub itself
// sends reaches the session.
class RabbitSignalingMessenger : public SignalingMessenger
{
    Q_OBJECT

public:
    explicit RabbitSignalingMessenger(const QString &connectionInfo, QObject *parent = nullptr);
    ~RabbitSignalingMessenger() override;

    void start() override;
    void stop() override;
    void forceRecovery() override;

    // The identifier the hub answered under, once it did; empty before.
    QString hubIdentifier() const { return m_hubIdentifier; }

public Q_SLOTS:
    void sendMessage(QVariantMap msg) override;
    void onRabbitStateChanged(RabbitManager::RabbitState state);
    void onHandleMessage(QVariantMap message, QString routingKey);

private:
    bool isFromHub(const QVariantMap &message, const QString &routingKey);

    QSharedPointer<RabbitManager> m_manager;
    QSharedPointer<RabbitConnection> m_connection;
    QString m_hubIdentifier;
};
