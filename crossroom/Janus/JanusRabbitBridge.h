#pragma once

#include "JanusRelayIdentifier.h"
#include "TLJanusRelay.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class RabbitConnection;
class RabbitManager;

// The broker end of the gateway bridge: listens under its own key on the bridge exchange and
// carries each bridge manager's gateway traffic over a gateway socket of that manager's own (a
// relay), sending the answers back to the manager's identifier. Made once per process and kept
// until the process ends.
class JanusRabbitBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)

public:
    explicit JanusRabbitBridge(QString address);
    ~JanusRabbitBridge() override;

    QString key() const { return m_key; }
    // Announces the new key only: the bridge keeps listening under the key it was made with.
    void setKey(const QString &key);
    QString address() const { return m_address; }
    // Announces the new address only: the relay keeps the gateway it was made with.
    void setAddress(const QString &address);

    // The key the bridge listens under.
    QString listeningKey() const;
    QSharedPointer<RabbitManager> rabbitManager() const { return m_rabbitManager; }
    QSharedPointer<RabbitConnection> connection() const { return m_connection; }
    TLJanusRelay *relay() const { return m_relay.data(); }

    // Whether a text can name a bridge manager: the form of the identifiers they make (a uuid
    // without braces). Any other name could route answers to a whole group or to a bridge.
    static bool isManagerIdentifier(const QString &text);

Q_SIGNALS:
    void keyChanged(QString value);
    void addressChanged(QString value);

public Q_SLOTS:
    void handleMessage(QVariantMap message, QString routingKey);
    void receivedJanusRelayMessage(QVariantMap msg, JanusRelayIdentifier identifier);

private:
    QString m_key;
    QString m_address;
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_connection;
    QPointer<TLJanusRelay> m_relay;
};
