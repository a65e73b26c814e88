#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that stands in for a web service: it records every
// request and answers each, in the order they arrive, with the next scripted response or else
// the default one. Connections stay open unless the client asks to close them. It can hold its
// answers back until released, and refuse connections altogether. Enough of HTTP for Qt's
// network manager: requests with a Content-Length body, no chunked bodies. With a TLS
// configuration (ThrowAwayCa) it speaks HTTPS instead, as "localhost".

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class FakeHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Which connection it came on, counted from 0.
        int connection = 0;

        // The first header of that name, compared without case.
        QByteArray header(const QByteArray &name) const
        {
            const QList<QByteArray> all = headerValues(name);
            return all.isEmpty() ? QByteArray() : all.first();
        }

        QList<QByteArray> headerValues(const QByteArray &name) const
        {
            QList<QByteArray> values;
            for (const auto &header : headers) {
                if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                    values.append(header.second);
            }
            return values;
        }

        QJsonObject jsonBody() const { return QJsonDocument::fromJson(body).object(); }

        // The body as an HTML form: decoded names and values, in order.
        QList<QPair<QString, QString>> formItems() const
        {
            QList<QPair<QString, QString>> items;
            if (body.isEmpty())
                return items;
            for (QByteArray pair : body.split('&')) {
                pair.replace('+', ' ');
                const int equals = pair.indexOf('=');
                const QByteArray name = equals < 0 ? pair : pair.left(equals);
                const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
                items.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
            }
            return items;
        }

        QString formValue(const QString &name) const
        {
            for (const auto &item : formItems()) {
                if (item.first == name)
                    return item.second;
            }
            return {};
        }

        bool hasFormItem(const QString &name) const
        {
            for (const auto &item : formItems()) {
                if (item.first == name)
                    return true;
            }
            return false;
        }
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    FakeHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    ~FakeHttpServer() { closeConnections(); }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, m_port); }
    bool listenTls(const QSslConfiguration &configuration)
    {
        m_server.secure = true;
        m_server.tls = configuration;
        return listen();
    }
    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : m_port; }

    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }

    // The address a client checks the certificate of (its name is "localhost").
    QUrl httpsUrl() const { return QUrl(QStringLiteral("https://localhost:%1").arg(port())); }

    void setDefaultResponse(const Response &response) { m_defaultResponse = response; }
    // Answers the next request that arrives; queued ones go in order.
    void enqueue(const Response &response) { m_script.enqueue(response); }

    // Requests that arrive while holding are recorded, and answered at release.
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        while (!m_held.isEmpty()) {
            const auto held = m_held.dequeue();
            if (held.socket)
                answer(held.socket, held.response, held.close);
        }
    }

    // Stops listening and drops every connection: connecting to the port is then refused.
    void refuse()
    {
        m_port = port();
        m_server.close();
        closeConnections();
    }

    QList<Request> requests() const { return m_requests; }
    int answered() const { return m_answered; }

private:
    // Hands out plain sockets, or TLS sockets that begin their handshake at once.
    class Listener : public QTcpServer
    {
    public:
        bool secure = false;
        QSslConfiguration tls;

    protected:
        void incomingConnection(qintptr descriptor) override
        {
            if (!secure) {
                QTcpServer::incomingConnection(descriptor);
                return;
            }
            auto *socket = new QSslSocket(this);
            socket->setSslConfiguration(tls);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            addPendingConnection(socket);
            socket->startServerEncryption();
        }
    };

    struct Held
    {
        QPointer<QTcpSocket> socket;
        Response response;
        bool close = false;
    };

    void accept(QTcpSocket *socket)
    {
        const int connection = m_connections++;
        m_buffers.insert(socket, {});
        QObject::connect(socket, &QTcpSocket::readyRead, &m_server, [this, socket, connection] {
            m_buffers[socket] += socket->readAll();
            while (takeRequest(socket, connection)) {
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }

    // One whole request from the socket's buffer, when there is one.
    bool takeRequest(QTcpSocket *socket, int connection)
    {
        QByteArray &buffer = m_buffers[socket];
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        request.connection = connection;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        int length = 0;
        for (const QByteArray &line : lines.mid(1)) {
            const int colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toInt();
        }
        const int bodyStart = headerEnd + 4;
        if (buffer.size() < bodyStart + length)
            return false;
        request.body = buffer.mid(bodyStart, length);
        buffer.remove(0, bodyStart + length);
        m_requests.append(request);

        const Response response = m_script.isEmpty() ? m_defaultResponse : m_script.dequeue();
        const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        if (m_holding)
            m_held.enqueue({socket, response, close});
        else
            answer(socket, response, close);
        return true;
    }

    void answer(QTcpSocket *socket, const Response &response, bool close)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        if (!response.body.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        socket->write(head + "\r\n" + response.body);
        ++m_answered;
        if (close)
            socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    void closeConnections()
    {
        const QList<QTcpSocket *> sockets = m_buffers.keys();
        m_buffers.clear();
        for (QTcpSocket *socket : sockets) {
            socket->disconnect(&m_server);
            socket->abort();
            socket->deleteLater();
        }
    }

    Listener m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QQueue<Response> m_script;
    Response m_defaultResponse;
    QQueue<Held> m_held;
    bool m_holding = false;
    int m_connections = 0;
    int m_answered = 0;
};
