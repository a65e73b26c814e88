#pragma once

// A gateway as far as its WebSocket goes: it takes connections on 127.0.0.1, records every
// request per connection, answers "create" and "attach" with fresh ids (distinct across
// connections, so a reply shows which socket it came from) and "destroy" with a success. Anything
// else it leaves to the test, which can speak on any connection and close it.

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QWebSocket>
#include <QWebSocketServer>

class FakeGateway : public QObject
{
public:
    FakeGateway()
        : m_server(QStringLiteral("fake gateway"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const int index = m_connections.size();
                m_connections.append(socket);
                m_requests.append(QList<QVariantMap>());
                m_open.append(true);
                protocols.append(QString::fromLatin1(socket->request().rawHeader("Sec-WebSocket-Protocol")));
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, index](const QString &text) { received(index, text); });
                connect(socket, &QWebSocket::disconnected, this, [this, index] { m_open[index] = false; });
            }
        });
    }

    // The sockets go with the gateway, after its lists: they must not report to it any more.
    ~FakeGateway() override
    {
        for (QWebSocket *socket : qAsConst(m_connections))
            socket->disconnect(this);
        qDeleteAll(m_connections);
    }

    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connectionCount() const { return m_connections.size(); }
    bool isOpen(int connection) const { return m_open.value(connection); }
    QList<QVariantMap> requests(int connection) const { return m_requests.value(connection); }
    QStringList janusOf(int connection) const
    {
        QStringList names;
        for (const QVariantMap &request : m_requests.value(connection))
            names << request.value(QStringLiteral("janus")).toString();
        return names;
    }
    int requestCount() const
    {
        int count = 0;
        for (const QList<QVariantMap> &list : m_requests)
            count += list.size();
        return count;
    }

    // Plays the video room as well, in the room made by the first "create" it is asked for: the
    // room's create and its participant list (empty) answered with a success, a join with
    // "joined", listing the attendees that attendeesFor gives for the n-th join (counted from 0,
    // the hub's own first).
    void playVideoRoom(qlonglong room, std::function<QVariantList(int join)> attendeesFor = {})
    {
        onRequest = [this, room, attendeesFor, joins = 0](int connection, const QVariantMap &request) mutable {
            if (request.value(QStringLiteral("janus")) != QStringLiteral("message"))
                return;
            const QString name = request.value(QStringLiteral("body")).toMap().value(QStringLiteral("request")).toString();
            QString janus = QStringLiteral("success");
            QVariantMap data {{QStringLiteral("room"), room}};
            if (name == QLatin1String("create")) {
                data.insert(QStringLiteral("videoroom"), QStringLiteral("created"));
            } else if (name == QLatin1String("listparticipants")) {
                data.insert(QStringLiteral("videoroom"), QStringLiteral("participants"));
                data.insert(QStringLiteral("participants"), QVariantList());
            } else if (name == QLatin1String("join")) {
                janus = QStringLiteral("event");
                data.insert(QStringLiteral("videoroom"), QStringLiteral("joined"));
                data.insert(QStringLiteral("id"), 100 + joins);
                data.insert(QStringLiteral("publishers"), QVariantList());
                if (attendeesFor)
                    data.insert(QStringLiteral("attendees"), attendeesFor(joins));
                joinedOn.append(connection);
                ++joins;
            } else {
                return;
            }
            send(connection, {{QStringLiteral("janus"), janus},
                              {QStringLiteral("session_id"), request.value(QStringLiteral("session_id"))},
                              {QStringLiteral("sender"), request.value(QStringLiteral("handle_id"))},
                              {QStringLiteral("transaction"), request.value(QStringLiteral("transaction"))},
                              {QStringLiteral("plugindata"),
                               QVariantMap {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                                            {QStringLiteral("data"), data}}}});
        };
    }
    // Attendees for playVideoRoom whose list is too big for a laptop's data channel: three members
    // with names of 100 KiB at every join but the hub's own.
    static QVariantList oversizedAttendees(int join)
    {
        QVariantList attendees;
        for (int i = 0; join > 0 && i < 3; ++i)
            attendees.append(QVariantMap {{QStringLiteral("id"), 900 + i},
                                          {QStringLiteral("display"), QString(100 * 1024, QLatin1Char('n'))}});
        return attendees;
    }

    // The connection of each join playVideoRoom answered, in order.
    QList<int> joinedOn;

    // The gateway drops one connection.
    void closeConnection(int connection) { m_connections.at(connection)->close(); }

    void send(int connection, const QVariantMap &message)
    {
        m_connections.at(connection)->sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact)));
    }

    bool answerRequests = true;
    // Sees every request after it was recorded (and answered, when the gateway answers it itself).
    std::function<void(int connection, const QVariantMap &request)> onRequest;
    QStringList protocols;
    // Raw texts as they arrived, to check the form on the wire.
    QStringList texts;

private:
    void received(int connection, const QString &text)
    {
        texts.append(text);
        const QVariantMap request = QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
        m_requests[connection].append(request);
        answer(connection, request);
        if (onRequest)
            onRequest(connection, request);
    }

    void answer(int connection, const QVariantMap &request)
    {
        if (!answerRequests)
            return;
        const QString janus = request.value(QStringLiteral("janus")).toString();
        if (janus == QLatin1String("create") || janus == QLatin1String("attach")) {
            QVariantMap reply {{QStringLiteral("janus"), QStringLiteral("success")},
                               {QStringLiteral("transaction"), request.value(QStringLiteral("transaction"))},
                               {QStringLiteral("data"), QVariantMap {{QStringLiteral("id"), ++m_lastId}}}};
            if (janus == QLatin1String("attach"))
                reply.insert(QStringLiteral("session_id"), request.value(QStringLiteral("session_id")));
            send(connection, reply);
        } else if (janus == QLatin1String("destroy")) {
            send(connection, {{QStringLiteral("janus"), QStringLiteral("success")},
                              {QStringLiteral("session_id"), request.value(QStringLiteral("session_id"))},
                              {QStringLiteral("transaction"), request.value(QStringLiteral("transaction"))}});
        }
    }

    QWebSocketServer m_server;
    QList<QWebSocket *> m_connections;
    QList<QList<QVariantMap>> m_requests;
    QList<bool> m_open;
    qint64 m_lastId = 1000;
};
