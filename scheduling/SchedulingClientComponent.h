#pragma once

#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "SchedulingComponent.h"

#include <QMetaObject>
#include <QSharedPointer>
#include <QVariantMap>

// A component that holds the broker connection of a service and handles the service's messages.
class SchedulingClientComponent : public SchedulingComponent
{
    Q_OBJECT
    Q_PROPERTY(QSharedPointer<RabbitManager> rabbitManager READ rabbitManager WRITE setRabbitManager NOTIFY rabbitManagerChanged)
    Q_PROPERTY(QSharedPointer<RabbitConnection> rabbitConnection READ rabbitConnection WRITE setRabbitConnection NOTIFY rabbitConnectionChanged)

public:
    explicit SchedulingClientComponent(QObject *parent = nullptr);

    QSharedPointer<RabbitManager> rabbitManager() const { return m_rabbitManager; }
    void setRabbitManager(const QSharedPointer<RabbitManager> &manager);
    QSharedPointer<RabbitConnection> rabbitConnection() const { return m_rabbitConnection; }
    void setRabbitConnection(const QSharedPointer<RabbitConnection> &connection);

    // Both property types read in QML as plain objects.
    static void registerMetaTypes();

public Q_SLOTS:
    virtual void startMessageHandling() = 0;
    virtual void stopMessageHandling() = 0;
    virtual void handleMessage(QVariantMap msg) = 0;
    // A message the component's own dispatch did not take.
    virtual void handleMeetingMessage(QVariantMap msg, QString request);

Q_SIGNALS:
    void rabbitManagerChanged(QSharedPointer<RabbitManager> value);
    void rabbitConnectionChanged(QSharedPointer<RabbitConnection> value);

protected:
    // Sends one request to the service named serviceId, stamped with this device's identifier,
    // on a later turn of the event loop; without a connection it is dropped.
    void sendToService(const QString &request, QVariantMap msg, const QString &serviceId);
    // Every message on the connection's queue, whatever its routing key, reaches handleMessage.
    void connectReceiving();
    void disconnectReceiving();

private:
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_rabbitConnection;
    QMetaObject::Connection m_receiving;
};
