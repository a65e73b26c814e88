#pragma once

#include "WebSocketClient.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class QTimer;
class RabbitConnection;
class RabbitManager;

// Finds a route to a hub before a session starts: probes it with "validatePassword" through the
// broker relay (named by the hub key) or directly over a WebSocket to its address, falls back from
// one route to the other, and hands the route that answered to the session manager. The relay is
// preferred: after a direct answer the relay is tried once more with the hub's own key.
class ConnectionPicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectionState currentState READ currentState WRITE setCurrentState NOTIFY currentStateChanged)
    Q_PROPERTY(QString worldModeKey READ worldModeKey WRITE setWorldModeKey NOTIFY worldModeKeyChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY sessionIdChanged)
    Q_PROPERTY(QString ip READ ip WRITE setIp)

public:
    enum ConnectionState { idle = 0, fail = 1, tryWebSocket = 2, retryWebSocket = 3, tryRabbit = 4, retryRabbit = 5 };
    Q_ENUM(ConnectionState)

    static constexpr int attemptTimeoutMs = 5000;
    static constexpr int hubPort = 9001;

    explicit ConnectionPicker(QObject *parent = nullptr);
    ~ConnectionPicker() override;

    ConnectionState currentState() const { return m_currentState; }
    void setCurrentState(ConnectionState state);
    QString worldModeKey() const { return m_worldModeKey; }
    void setWorldModeKey(const QString &key);
    QString sessionId() const { return m_sessionId; }
    QString ip() const { return m_ip; }
    void setIp(const QString &text);

    // The probes of the attempt under way, if any.
    QSharedPointer<RabbitConnection> relayProbe() const { return m_relayProbe; }
    WebSocketClient *webSocketProbe() const { return m_webSocketProbe; }

Q_SIGNALS:
    void currentStateChanged(ConnectionPicker::ConnectionState value);
    void worldModeKeyChanged(QString value);
    void sessionIdChanged(QString value);

public Q_SLOTS:
    void tryConnectionWithInfo(QString info);
    void tryConnectionWithInfo(QString key, QString ip);
    void handleDisconnect();
    void connectionDidTimeout();
    void handleMetaData(QVariantMap msg, QString routingKey);
    void handleMetaData(QVariantMap msg);
    void startRabbitConnection();
    void stopRabbitConnection();
    void webSocketConnectionCompleted();

private:
    void setSessionId(const QString &id);
    void startRelayAttempt();
    void startWebSocketAttempt(const QString &address);
    void releaseWebSocketProbe();
    // What the direct route's socket last said of a failure to reach the hub; empty while nothing
    // but time stands between it and an answer.
    QString webSocketProbeError() const;
    void stopAttempt();
    void connectUsingInfo(const QString &info);

    ConnectionState m_currentState = idle;
    QString m_worldModeKey;
    QString m_sessionId;
    QString m_ip;
    // The hub key an answer must carry: the one the user gave, or, for a typed address, the one
    // the hub reported on the direct route. Empty while any hub at the address may answer.
    QString m_expectedKey;
    QTimer *m_attemptTimer;
    QSharedPointer<RabbitManager> m_broker;
    QSharedPointer<RabbitConnection> m_relayProbe;
    QPointer<WebSocketClient> m_webSocketProbe;
};
