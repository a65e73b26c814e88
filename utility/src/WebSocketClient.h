#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QVariantMap>

class QWebSocket;

// The direct route to a hub on the local network: one WebSocket over which envelopes travel as
// JSON text frames. It opens the connection from its constructor and never reconnects; its
// owner decides what to do once it reports disconnected(). GUI thread only.
class WebSocketClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QWebSocket *socket READ socket WRITE setSocket NOTIFY socketChanged)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identifierChanged)

public:
    // Incoming messages and frames above this size are refused by the socket, which then closes
    // the connection: no hub message comes anywhere near it.
    static constexpr qint64 maxIncomingSize = 512 * 1024;

    // An empty host leaves the client without a socket.
    WebSocketClient(const QString &host, int port, QObject *parent = nullptr);

    QWebSocket *socket() const { return m_socket; }
    void setSocket(QWebSocket *socket);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier);

    // The three-entry "!meta" of a request sent from this client.
    QVariantMap buildMeta(const QString &request) const;

    // The identifier argument only mirrors NetworkConnection::sendRequest: a WebSocket has one
    // peer.
    void sendRequest(const QString &request, const QVariantMap &info, const QString &identifier = QString());

Q_SIGNALS:
    void socketChanged(QWebSocket *value);
    void identifierChanged(QString value);
    void handleMessage(QVariantMap message);
    void connectionCompleted();
    // The socket is gone (closed by either side, lost, or never connected); emitted at most once.
    void disconnected();

public Q_SLOTS:
    void processTextMessage(QString message);
    void processBinaryMessage(QByteArray message);
    void socketConnected();
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError error);
    void onSslErrors(QList<QSslError> errors);

private:
    QWebSocket *m_socket = nullptr;
    QString m_identifier;
    bool m_disconnectReported = false;
};
