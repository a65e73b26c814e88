#pragma once

#include "NetworkConnection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QHash>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>

class QTimer;
class QWebSocket;
class QWebSocketServer;

// The hub end of the direct route: a plain WebSocket listener that learns which client is which
// from the "!meta" identifier of what they send. The object moves itself to a thread of its own,
// so it must be created without a parent and is reached only through queued invocations; the one
// direct call from another thread is hasClient, which is why the client table sits behind a lock.
//
// An identifier belongs to the first open connection that used it: another connection that claims
// it is refused, so a second machine on the network cannot take a client's replies. A holder that
// no longer answers a ping is closed, which hands the identifier to whoever claims it next (a
// client back from a dropped network whose old connection the hub never saw end).
//
// Every open connection is pinged now and then, and one that sends nothing, not even the answer to
// a ping, for silentSocketTimeoutMs is closed: a laptop that froze (a lid shut) or lost its network
// without a FIN would otherwise keep its socket, and all the hub holds for it, for as long as the
// kernel keeps the connection, which is hours.
//
// Listening starts once the creating thread's event loop turns, so its creator can connect to
// listeningChanged and listenFailed first; that thread needs a running event loop.
class TLWebSocketServer : public NetworkConnection
{
    Q_OBJECT
    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged)

public:
    // A peer may not push more than this at once: a bigger frame or message closes its socket.
    static constexpr quint64 maxIncomingMessageSize = 512 * 1024;
    // How long a holder has to answer the ping that a rival claim on its identifier triggers.
    static constexpr int holderAnswerTimeoutMs = 3000;
    // Every open connection is pinged this often, and closed once it sent nothing for the time-out.
    static constexpr int pingIntervalMs = 5000;
    static constexpr int silentSocketTimeoutMs = 20000;

    TLWebSocketServer(const QString &groupName, const QString &identifier, int port, QObject *parent = nullptr);
    ~TLWebSocketServer() override;

    int port() const { return m_port; }
    bool isListening() const { return m_listening.load(); }

    // Safe from any thread.
    bool hasClient(const QString &identifier) const;

Q_SIGNALS:
    void handleMessage(QVariantMap message);
    void closed();
    void listeningChanged(bool listening);
    void listenFailed(QString errorText);

public Q_SLOTS:
    void start();
    void send(QVariantMap info) override;
    void sendRequest(QString request, QVariantMap info, QString identifier) override;
    void sendAllRequest(QString request, QVariantMap info) override;
    void onNewConnection();
    void processTextMessage(QString message);
    void processBinaryMessage(QByteArray message);
    void socketDisconnected();

private:
    // Null when identifier now names socket; otherwise the open connection that holds it.
    QWebSocket *bind(const QString &identifier, QWebSocket *socket);
    void checkHolderAlive(QWebSocket *holder);
    void pingSockets();
    void heardFrom(QWebSocket *socket);
    QWebSocket *clientSocket(const QString &identifier) const;
    void setListening(bool listening);
    void closeDown();
    bool onServerThread(const char *slot) const;

    const int m_port;
    QThread m_thread;
    QPointer<QWebSocketServer> m_server;
    std::atomic<bool> m_listening {false};

    mutable QMutex m_clientLock;
    QMap<QString, QWebSocket *> m_clients; // guarded by m_clientLock
    QList<QWebSocket *> m_sockets;         // server thread only
    QHash<QWebSocket *, QTimer *> m_holderChecks; // server thread only: holders pinged, awaiting the answer
    QHash<QWebSocket *, QElapsedTimer> m_lastHeard; // server thread only: since the socket's last frame or pong
    QTimer *m_pingTimer = nullptr;                  // server thread only
};
