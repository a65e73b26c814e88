#pragma once

#include "TLAbstractJanusManager.h"

#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QTimer;
class RabbitConnection;
class RabbitManager;

// A video-room client for parties that cannot reach the gateway: every gateway message travels
// over the broker to a bridge (JanusRabbitBridge), named by its bridge key, and the bridge's
// answers come back addressed to this manager's own identifier. The bridge key serves as the
// manager's identifier and second name.
class JanusBridgeManager : public TLAbstractJanusManager
{
public:
    static const QString groupName;
    static const QString bridgeMessageRequest;
    // How long after its construction or a change of the broker's state a session is made.
    static constexpr int sessionDelayMs = 1000;
    // How long a session request may go unanswered before it is sent again: a request that
    // reached the broker before the bridge was back on it (after a broker restart) is lost.
    static constexpr int sessionAnswerMs = 5000;

    JanusBridgeManager(QString bridgeKey, QVariant room, QObject *parent = nullptr);
    ~JanusBridgeManager() override;

    QString bridgeKey() const { return identifier(); }
    // The identifier the bridge answers to: a routing key of this manager alone.
    QString ownIdentifier() const { return m_ownIdentifier; }
    QSharedPointer<RabbitManager> rabbitManager() const { return m_rabbitManager; }
    QSharedPointer<RabbitConnection> connection() const { return m_connection; }

    void sendToBridge(QVariantMap msg);
    void handleBridgeMessage(QVariantMap message, QString routingKey);

private:
    void armSessionTimer();
    void sessionTimerExpired();

    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_connection;
    QString m_ownIdentifier;
    // One timer for every reason to make a session: state changes in a quick row give one session.
    QTimer *m_sessionTimer = nullptr;
    QTimer *m_answerTimer = nullptr;
};
