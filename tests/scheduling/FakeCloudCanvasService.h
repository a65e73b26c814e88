/*
 * The constructor ties one broker connection to handle(), which logs each request of the chosen
 * client and replies through push(). The canvases live in one map per address: the test seeds it,
 * create and delete requests change it, and list and open requests read it. A test has to poll
 * isReady() until it returns true before it counts on answers, because the probe comes back
 * through handle() only in a later delivery.
 */
#pragma once

// A cloud canvas service of our own on the test broker, for one client: it consumes what that
// client publishes to the service, answers list, create and open requests from the canvases the
// test gave it per address, forgets deleted canvases, records every request in order, and pushes
// messages nobody asked for when the test says so. Requests of other clients are left alone.

#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class FakeCloudCanvasService : public QObject
{
public:
    struct Request
    {
        QString name;
        QVariantMap message;
        QString email() const { return message.value(QStringLiteral("email")).toString(); }
    };

    FakeCloudCanvasService(const QSharedPointer<RabbitManager> &manager, const QString &clientId)
        : m_clientId(clientId)
    {
        m_connection = manager->createConnection(service(), service(), QStringLiteral("Rabbit"));
        connect(m_connection.data(), &NetworkConnection::handleMessage, this,
                [this](QVariantMap message, QString) { handle(message); });
    }

    static QString service() { return QStringLiteral("q7n-cloudCanvas"); }

    // Ready once a probe sent to the service's own routing key came back: the binding is taken.
    bool isReady()
    {
        // Once the probe has returned, this stays true, even if the connection drops later.
        if (m_probed || !m_connection || !m_connection->isReady())
            return m_probed;
        // A probe sent before the binding exists is lost, so it is repeated. The timer is invalid
        // until the first send, which therefore happens at once: polled at 0, 400, 800 and 1200
        // ms, probes go out at 0 and 1200.
        if (!m_probeSent.isValid() || m_probeSent.elapsed() > 1000) {
            m_connection->sendRequest(QStringLiteral("fake-service-probe"), {}, service());
            m_probeSent.start();
        }
        return false;
    }

    static QVariantMap canvas(const QString &id, const QString &name, const QString &created)
    {
        return {{QStringLiteral("canvasIdentifier"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("path"), QStringLiteral("/canvases/") + id},
                {QStringLiteral("thumbnailPath"), QString()},
                {QStringLiteral("members"), QVariantList()},
                {QStringLiteral("insertedAt"), created},
                {QStringLiteral("lastUpdated"), created}};
    }

    // Replaces the whole list of that address without telling the client; pushList() does that.
    void setCanvases(const QString &email, const QVariantList &canvases) { m_canvases.insert(email, canvases); }

    // Copies in order of arrival, including requests that handle() records but does not answer.
    QList<Request> requests(const QString &name) const
    {
        QList<Request> found;
        for (const Request &request : m_requests) {
            if (request.name == name)
                found.append(request);
        }
        return found;
    }

    void push(const QString &request, const QVariantMap &payload) { m_connection->sendRequest(request, payload, m_clientId); }

    // An address without canvases gets an empty list, not silence.
    void pushList(const QString &email)
    {
        push(QStringLiteral("server-canvas-list"),
             {{QStringLiteral("email"), email}, {QStringLiteral("canvasList"), m_canvases.value(email)}});
    }

private:
    void handle(const QVariantMap &message)
    {
        // The probe is this object's own message, so it is caught before the client filter would
        // drop it and before it could enter the log.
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
        const QString id = payload.value(QStringLiteral("canvasIdentifier")).toString();
        if (name == QLatin1String("user-canvas-list")) {
            pushList(email);
        } else if (name == QLatin1String("user-canvas-new")) {
            // The request is already logged here, so its position makes the identifier: a list
            // request followed by a create gives "new-2". The log never shrinks, so no two creates
            // share one.
            const QVariantMap made = canvas(QStringLiteral("new-%1").arg(m_requests.size()),
                                            payload.value(QStringLiteral("name")).toString(),
                                            QStringLiteral("2026-12-14T09:00:00Z"));
            m_canvases[email].append(made);
            push(QStringLiteral("server-canvas-new"), made);
        } else if (name == QLatin1String("user-canvas-open")) {
            // An unknown identifier gets no answer at all.
            for (const QVariant &known : m_canvases.value(email)) {
                if (known.toMap().value(QStringLiteral("canvasIdentifier")).toString() == id)
                    push(QStringLiteral("server-canvas-open"), known.toMap());
            }
        } else if (name == QLatin1String("user-canvas-delete")) {
            QVariantList &list = m_canvases[email];
            // Runs backwards so that removeAt() does not shift entries still to be visited: with
            // a, x, x, deleting x removes index 2, then 1. The client gets no reply.
            for (int i = list.size() - 1; i >= 0; --i) {
                if (list.at(i).toMap().value(QStringLiteral("canvasIdentifier")).toString() == id)
                    list.removeAt(i);
            }
        }
    }

    QSharedPointer<RabbitConnection> m_connection;
    const QString m_clientId;
    QHash<QString, QVariantList> m_canvases;
    bool m_probed = false;
    QElapsedTimer m_probeSent;
    QList<Request> m_requests;
};
