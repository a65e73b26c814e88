/*
 * Turns requests arriving on a local socket into recorded entries and scripted replies. accept()
 * wires each new socket to read(), which gathers bytes until the head is complete, classifies the
 * request with kindOf(), records it, emits requestReceived() and then either parks the socket
 * under its held kind or passes it to answer(). release() later sends parked sockets down the same
 * answer() path. The work is driven by signals, so events must keep running while a test waits for
 * a reply.
 */
#pragma once

// A loopback HTTP server that answers as the weather service would: it records every request
// (path and query items in their order) and answers each kind of request with canned replies.
// A kind can be held: its requests wait, unanswered, until the test releases them.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

class FakeWeatherService : public QObject
{
    Q_OBJECT

public:
    enum Kind { City, Weather, Forecast, Unknown };

    struct Request
    {
        Kind kind = Unknown;
        QString path;
        QList<QPair<QString, QString>> query;

        // The first entry of that name wins when a name is repeated. An absent name gives the same
        // empty string as an item without a value.
        QString item(const QString &name) const
        {
            for (const auto &entry : query) {
                if (entry.first == name)
                    return entry.second;
            }
            return {};
        }
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
    };

    FakeWeatherService()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeWeatherService::accept);
        // Port 0 lets the system pick a free port, so servers of parallel runs do not collide;
        // address() reads the chosen one back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    ~FakeWeatherService() override
    {
        // Connections still open (a held request) go while the bookkeeping they touch exists.
        const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets) {
            socket->disconnect();
            delete socket;
        }
    }

    bool isListening() const { return m_server.isListening(); }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(Kind kind) const
    {
        QList<Request> matching;
        for (const Request &request : m_requests) {
            if (request.kind == kind)
                matching.append(request);
        }
        return matching;
    }

    // The reply for every request of a kind once its queued replies are used up.
    void setReply(Kind kind, const Reply &reply) { m_replies[kind] = reply; }
    // Replies used once each, in order, before the standing one.
    void queueReply(Kind kind, const Reply &reply) { m_queued[kind].enqueue(reply); }

    void hold(Kind kind) { m_held.insert(kind, {}); }
    void release(Kind kind)
    {
        // Taking the entry out ends the hold before anything is answered, so requests of this kind
        // that come later are answered at once. A socket deleted while it waited has become a null
        // QPointer and is passed over.
        const QList<QPointer<QTcpSocket>> waiting = m_held.take(kind);
        for (const QPointer<QTcpSocket> &socket : waiting) {
            if (socket)
                answer(socket, kind);
        }
    }

    // Two kinds share one path and differ only by the query: with a "lat" item it is City, without
    // one Weather.
    static Kind kindOf(const QString &path, const QUrlQuery &query)
    {
        if (path == QLatin1String("/data/2.5/forecast/daily"))
            return Forecast;
        if (path == QLatin1String("/data/2.5/weather"))
            return query.hasQueryItem(QStringLiteral("lat")) ? City : Weather;
        return Unknown;
    }

Q_SIGNALS:
    void requestReceived(int kind);

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { m_buffers.remove(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        // The head may arrive in pieces; they add up here, per socket, until the blank line that
        // ends it is found.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A GET has no body: its head is the whole request.
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // The reference taken above is dead from here on; requestLine holds its own copies of the
        // parts.
        m_buffers.remove(socket);
        if (requestLine.size() < 2)
            return socket->disconnectFromHost();

        const QUrl target(QString::fromLatin1(requestLine.at(1)));
        const QUrlQuery query(target);
        Request request;
        request.path = target.path();
        request.query = query.queryItems(QUrl::FullyDecoded);
        request.kind = kindOf(request.path, query);
        m_requests.append(request);
        // The request is recorded before the signal, so a directly connected slot finds it in
        // requests(). The hold is looked up after it, so such a slot can still hold this very
        // request.
        Q_EMIT requestReceived(request.kind);

        if (m_held.contains(request.kind))
            m_held[request.kind].append(socket);
        else
            answer(socket, request.kind);
    }

    void answer(QTcpSocket *socket, Kind kind)
    {
        // A queued reply goes first, then the standing one; a kind with neither gets 404 and an
        // empty JSON object.
        Reply reply = m_replies.value(kind, Reply{404, QByteArray("{}")});
        if (!m_queued[kind].isEmpty())
            reply = m_queued[kind].dequeue();
        const QByteArray head = QStringLiteral("HTTP/1.1 %1 %2\r\nContent-Type: application/json\r\n"
                                               "Content-Length: %3\r\nConnection: close\r\n\r\n")
                                    .arg(reply.status)
                                    .arg(reply.status == 200 ? QStringLiteral("OK") : QStringLiteral("Error"))
                                    .arg(reply.body.size())
                                    .toLatin1();
        socket->write(head + reply.body);
        // Closing matches the "Connection: close" header; the socket sends what is still buffered
        // before it disconnects.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QHash<int, Reply> m_replies;
    QHash<int, QQueue<Reply>> m_queued;
    // The presence of a key is what makes a kind held, even while its list is empty.
    QHash<int, QList<QPointer<QTcpSocket>>> m_held;
};
