#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// An abstract message connection within a group (an AMQP exchange, or a hub's WebSocket server):
// the sending slots are invoked by name, queued, from other threads.
class NetworkConnection : public QObject
{
    Q_OBJECT

public:
    NetworkConnection(const QString &groupName, const QString &identifier, QObject *parent = nullptr);

    QString groupName() const { return m_groupName; }
    QString identifier() const { return m_identifier; }

    // The seven-entry "!meta" of a request sent from this connection.
    QVariantMap buildMeta(const QString &request) const;

    static QString metaIdentifier(QVariantMap message);
    static QString metaRequest(QVariantMap message);

Q_SIGNALS:
    void handleMessage(QVariantMap message, QString routingKey);

public Q_SLOTS:
    virtual void send(QVariantMap info) = 0;
    virtual void sendRequest(QString request, QVariantMap info, QString identifier) = 0;
    virtual void sendAllRequest(QString request, QVariantMap info) = 0;

private:
    const QString m_groupName;
    const QString m_identifier;
};
