#pragma once

// The far end of a WebSocket for transport tests: a real server on a test address that records
// the text frames it receives and lets the test send, close and stop listening at will.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace TransportTest {

// Inside the test namespace the script exports two addresses of ours; outside it only loopback
// is safe to use.
inline QString addressA()
{
    const QByteArray value = qgetenv("ORBICASTER_TEST_ADDRESS_A");
    return value.isEmpty() ? QStringLiteral("127.0.0.1") : QString::fromLatin1(value);
}

inline bool inTestNetwork()
{
    return !qEnvironmentVariableIsEmpty("ORBICASTER_TEST_ADDRESS_A");
}

}

class WebSocketPeer
{
public:
    WebSocketPeer()
        : m_server(QStringLiteral("transport test peer"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                m_sockets.append(socket);
                ++m_accepted;
                QObject::connect(socket, &QWebSocket::textMessageReceived, &m_server,
                                 [this](const QString &text) { m_texts.append(text); });
                QObject::connect(socket, &QWebSocket::disconnected, &m_server, [this] { ++m_closed; });
            }
        });
    }

    bool listen(const QString &address, quint16 port = 0)
    {
        return m_server.listen(QHostAddress(address), port);
    }
    // Accepted sockets stay open.
    void stopListening() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }

    int accepted() const { return m_accepted; }
    int closed() const { return m_closed; }
    QStringList texts() const { return m_texts; }

    // The socket accepted last, while it is still open.
    QWebSocket *latest() const
    {
        QWebSocket *socket = m_sockets.isEmpty() ? nullptr : m_sockets.last().data();
        return socket && socket->state() == QAbstractSocket::ConnectedState ? socket : nullptr;
    }

    void closeAll()
    {
        for (const QPointer<QWebSocket> &socket : qAsConst(m_sockets)) {
            if (socket)
                socket->close();
        }
    }

private:
    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_sockets;
    QStringList m_texts;
    int m_accepted = 0;
    int m_closed = 0;
};
