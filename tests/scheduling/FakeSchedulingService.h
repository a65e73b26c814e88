#pragma once

// A scheduling service of our own on the test broker, for one client: it consumes what that
// client publishes to the service, answers the calendar, status and preference requests from what
// the test gave it, records every request in order, and pushes status messages, malformed bodies
// and messages nobody asked for when the test says so. Requests of other clients (other test
// processes on the same broker) are left alone.

#include "AmqpExchange.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class FakeSchedulingService : public QObject
{
public:
    struct Request
    {
        QString name;
        QVariantMap message;
        QString email() const { return message.value(QStringLiteral("email")).toString(); }
    };

    FakeSchedulingService(const QSharedPointer<RabbitManager> &manager, const QString &clientId)
        : m_manager(manager)
        , m_clientId(clientId)
    {
        const QString service = QStringLiteral("q7n-scheduler");
        // The plain kind binds its group and identifier: both are the service id, the routing key
        // of every request.
        m_connection = manager->createConnection(service, service, QStringLiteral("Rabbit"));
        connect(m_connection.data(), &NetworkConnection::handleMessage, this,
                [this](QVariantMap message, QString) { handle(message); });
    }

    // The connection may call itself ready before the broker took its binding (an earlier
    // test's exchange of the same name can still be going away): ready once a probe sent to the
    // service's own routing key came back.
    bool isReady()
    {
        if (m_probed || !m_connection || !m_connection->isReady())
            return m_probed;
        if (!m_probeSent.isValid() || m_probeSent.elapsed() > 1000) {
            m_connection->sendRequest(QStringLiteral("fake-service-probe"), {}, QStringLiteral("q7n-scheduler"));
            m_probeSent.start();
        }
        return false;
    }

    // What the service knows, per address.
    void setCalendar(const QString &email, const QVariantList &meetings) { m_calendars.insert(email, meetings); }
    void setStatus(const QString &email, const QString &status) { m_statuses.insert(email, status); }
    void setPreferences(const QString &email, bool inApp, bool byEmail)
    {
        m_preferences.insert(email, QVariantMap {{QStringLiteral("notifyInApp"), inApp},
                                                 {QStringLiteral("notifyByEmail"), byEmail}});
    }
    QVariantMap preferences(const QString &email) const { return m_preferences.value(email); }
    // Whether calendar requests are answered.
    void setAnswerCalendars(bool answer) { m_answerCalendars = answer; }

    QList<Request> requests() const { return m_requests; }
    QStringList requestNames() const
    {
        QStringList names;
        for (const Request &request : m_requests)
            names.append(request.name);
        return names;
    }
    int count(const QString &name, const QString &email = QString()) const
    {
        int found = 0;
        for (const Request &request : m_requests)
            found += request.name == name && (email.isNull() || request.email() == email);
        return found;
    }
    void clearRequests() { m_requests.clear(); }

    // A message to the client, as the service sends it.
    void push(const QString &request, const QVariantMap &payload)
    {
        m_connection->sendRequest(request, payload, m_clientId);
    }
    // A body as it is, published to the client's routing key.
    void pushRaw(const QByteArray &body)
    {
        if (!m_exchange)
            m_exchange = m_manager->createExchange(QStringLiteral("q7n-scheduler"));
        m_exchange->publish(QString::fromUtf8(body), m_clientId);
    }

private:
    void handle(const QVariantMap &message)
    {
        if (NetworkConnection::metaRequest(message) == QLatin1String("fake-service-probe")) {
            m_probed = true;
            return;
        }
        if (NetworkConnection::metaIdentifier(message) != m_clientId)
            return;
        const QString name = NetworkConnection::metaRequest(message);
        QVariantMap payload = message;
        payload.remove(QStringLiteral("!meta"));
        m_requests.append({name, payload});
        const QString email = payload.value(QStringLiteral("email")).toString();
        if (name == QLatin1String("user-calendar-list") && m_answerCalendars) {
            push(QStringLiteral("server-calendar-list"),
                 {{QStringLiteral("email"), email}, {QStringLiteral("meetings"), m_calendars.value(email)}});
        } else if (name == QLatin1String("user-check-status")) {
            push(QStringLiteral("server-check-status"),
                 {{QStringLiteral("email"), email},
                  {QStringLiteral("status-response"), m_statuses.value(email, QStringLiteral("unknown"))}});
        } else if (name == QLatin1String("user-check-preference") && m_preferences.contains(email)) {
            push(QStringLiteral("server-check-preference"),
                 {{QStringLiteral("email"), email}, {QStringLiteral("preferences"), m_preferences.value(email)}});
        } else if (name == QLatin1String("user-preference")) {
            m_preferences.insert(email, payload.value(QStringLiteral("preferences")).toMap());
        } else if (name == QLatin1String("user-deregister")) {
            m_calendars.remove(email);
            m_preferences.remove(email);
        }
    }

    QSharedPointer<RabbitManager> m_manager;
    QSharedPointer<RabbitConnection> m_connection;
    AmqpExchange *m_exchange = nullptr;
    const QString m_clientId;
    QHash<QString, QVariantList> m_calendars;
    QHash<QString, QString> m_statuses;
    QHash<QString, QVariantMap> m_preferences;
    bool m_answerCalendars = true;
    bool m_probed = false;
    QElapsedTimer m_probeSent;
    QList<Request> m_requests;
};
