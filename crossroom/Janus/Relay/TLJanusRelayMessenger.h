#pragma once

#include "JanusRelayFilter.h"
#include "JanusRelayIdentifier.h"

#include <QAbstractSocket>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QTimer;
class QWebSocket;

// One gateway WebSocket for one relayed peer. Requests wait in order until the socket opens; a
// gateway that cannot be reached answers them with an error rather than leaving the peer waiting
// for ever. The filter learns from the gateway's answers which sessions and handles are this
// peer's; the relay checks the peer's requests against it.
class TLJanusRelayMessenger : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultConnectTimeoutMs = 10000;
    static constexpr int maxWaitingRequests = 64;
    static constexpr int unreachableCode = 490;
    // How long the gateway has to answer the "destroy" of each session when the peer is let go.
    static constexpr int endTimeoutMs = 5000;

    TLJanusRelayMessenger(const QString &url, const JanusRelayIdentifier &identifier,
                          int connectTimeoutMs = defaultConnectTimeoutMs, QObject *parent = nullptr);
    ~TLJanusRelayMessenger() override;

    void send(const QVariantMap &message);
    // The peer is gone for good: each of its gateway sessions is destroyed, and once the gateway
    // answered (or after endTimeoutMs) the socket closes and the messenger goes (deleteLater).
    // Nothing the gateway says is passed on any more.
    void endSessions();
    bool isEnding() const { return m_ending; }

    JanusRelayIdentifier identifier() const { return m_identifier; }
    bool isOpen() const { return m_open; }
    int waitingCount() const { return m_queue.size(); }
    const JanusRelayFilter &filter() const { return m_filter; }

Q_SIGNALS:
    void receivedJanusRelayMessageSignal(QVariantMap msg, JanusRelayIdentifier identifier);
    void janusRelayDisconnectedIdentifierSignal(JanusRelayIdentifier identifier);
    // The gateway confirmed that it destroyed one of the peer's sessions (endSessions).
    void sessionEnded(JanusRelayIdentifier identifier, QString session);

public Q_SLOTS:
    void webSocketDidOpen();
    void didReceiveMessage(QString message);
    void webSocketDidClose();

private:
    void write(const QVariantMap &message);
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    // Answers every waiting request with the gateway's error form.
    void failWaiting(int code, const QString &reason);
    // The socket is gone for good: said once.
    void finish();
    // Reads the gateway's answers to endSessions' destroys.
    void noteEnding(const QVariantMap &message);
    void finishEnding();
    // A close frame on an open WebSocket; a connection still on its way is dropped.
    void closeSocket();

    QList<QVariantMap> m_queue;
    QWebSocket *m_socket = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_endTimer = nullptr;
    bool m_open = false;
    bool m_finished = false;
    bool m_ending = false;
    bool m_ended = false;
    // Transactions of endSessions' destroys → the session each ends.
    QHash<QString, QString> m_endings;
    JanusRelayIdentifier m_identifier;
    JanusRelayFilter m_filter;
};
