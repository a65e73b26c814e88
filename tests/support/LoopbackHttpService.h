#pragma once

// A web service on 127.0.0.1 for tests of the program's HTTP clients: it keeps every request it
// gets and answers each one with the status it was given and an empty JSON object. One request
// per connection, as the answer closes it.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    // Names in lower case.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

class LoopbackHttpService
{
public:
    explicit LoopbackHttpService(int status = 200)
        : m_status(status)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_buffers[socket].append(socket->readAll());
                    readRequest(socket, &m_buffers[socket]);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    void setStatus(int status) { m_status = status; }
    const QList<HttpRequest> &requests() const { return m_requests; }

private:
    void readRequest(QTcpSocket *socket, QByteArray *buffer)
    {
        const int headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        m_requests.append(request);

        socket->write("HTTP/1.1 " + QByteArray::number(m_status)
                      + " Test\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }

    int m_status;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<HttpRequest> m_requests;
    // Last, so that its sockets go first: one that closes on its way out still finds the rest.
    QTcpServer m_server;
};
