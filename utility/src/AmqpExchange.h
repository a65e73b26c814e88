#pragma once

#include "AmqpClient.h"

#include <QObject>
#include <QString>

// One exchange of an AmqpClient; owned by the client.
class AmqpExchange : public QObject
{
    Q_OBJECT

public:
    QString name() const { return m_name; }
    bool isDeclared() const { return m_declared; }

    // type "direct", "fanout", "topic"; options from Amqp::ExchangeOption.
    void declare(const QString &type = QStringLiteral("direct"), int options = Amqp::ExchangeNoOptions);
    // UTF-8 body with content type "text.plain".
    void publish(const QString &message, const QString &routingKey);

Q_SIGNALS:
    void declared();
    void error(Amqp::Error error);

private:
    friend class AmqpClient;
    friend class AmqpClientWorker;
    AmqpExchange(const QString &name, AmqpClient *client);

    AmqpClient *m_client;
    QString m_name;
    QString m_type;
    int m_options = 0;
    bool m_declareRequested = false;
    bool m_declared = false;
};
