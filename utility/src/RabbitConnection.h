#pragma once

#include "AmqpExchange.h"
#include "AmqpQueue.h"
#include "NetworkConnection.h"
#include "RabbitManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A message connection within one group over the broker of a RabbitManager: an exchange named
// after the group, a queue of its own bound with routing keys, and a consumer. Sends made while
// the exchange and queue are not ready wait, in order, and go out once the queue is declared.
// This plain kind binds only the keys added with addRoutingKey; made by
// RabbitManager::createConnection and owned through QSharedPointer.
class RabbitConnection : public NetworkConnection
{
    Q_OBJECT
    Q_PROPERTY(QStringList routingKeys READ routingKeys NOTIFY routingKeysChanged)

public:
    RabbitConnection(const QString &groupName, const QString &identifier, QSharedPointer<RabbitManager> manager,
                     QObject *parent = nullptr);
    ~RabbitConnection() override;

    QStringList routingKeys() const { return m_routingKeys; }
    QSharedPointer<RabbitManager> manager() const { return m_manager; }
    // The exchange and queue exist and the manager has a client.
    bool isReady() const;
    int waitingCount() const { return m_waiting.size(); }

public Q_SLOTS:
    void send(QVariantMap info) override;
    void sendRequest(QString request, QVariantMap info, QString identifier) override;
    void sendAllRequest(QString request, QVariantMap info) override;

    virtual void start();
    virtual void addRoutingKey(QString key);
    virtual void removeRoutingKey(QString key);
    virtual void exchangeDeclared();
    virtual void queueDeclared();
    virtual void messageReceived();

    void onRabbitStateChanged(RabbitManager::RabbitState state);
    void startIfNeeded();

Q_SIGNALS:
    void routingKeysChanged(QStringList value);

protected:
    // Binds key now unless it is among the routing keys already (those are bound by the base).
    void bindUnlessListed(const QString &key);
    // Adds key to the routing keys unless it is there.
    void appendRoutingKey(const QString &key);
    void addWaitingKeys();
    void flushWaitingMessages();
    // Stops following the exchange and queue objects without touching them: for objects that
    // other connections of this process may use as well.
    void forgetObjects();

    QString m_queueName;
    QPointer<AmqpQueue> m_queue;
    QPointer<AmqpExchange> m_exchange;
    // The queue is declared, bound and consumed.
    bool m_queueReady = false;

private:
    struct WaitingMessage
    {
        QString request;
        QVariantMap info;
        QString identifier;
        QElapsedTimer age;
    };

    void enqueue(const QString &request, const QVariantMap &info, const QString &identifier);
    void publish(const QString &request, const QVariantMap &info, const QString &routingKey, bool isRequest);
    void deleteObjects();
    void followObject(QObject *object);

    QStringList m_routingKeys;
    QSharedPointer<RabbitManager> m_manager;
    QList<WaitingMessage> m_waiting;
    int m_overflowDrops = 0;
    const int m_waitingLimit;
    const int m_waitingLifetime;
};
