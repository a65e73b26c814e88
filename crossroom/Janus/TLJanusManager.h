#pragma once

#include "TLAbstractJanusManager.h"

#include <QString>
#include <QVariantMap>

class QTimer;
class TLVCManagerSocketClient;

// The video-room client over a WebSocket of its own to the gateway. A new connection starts a new
// session; a lost one is opened again with growing delays, and the session made again on it.
class TLJanusManager : public TLAbstractJanusManager
{
    Q_OBJECT

public:
    explicit TLJanusManager(const QString &identifier, QObject *parent = nullptr);
    ~TLJanusManager() override;

    // A bare host or address means "ws://<address>:8188". A second call keeps the socket already
    // open (only the address is stored).
    void connectToServer(const QString &address);
    QString url() const { return m_url; }
    bool isConnected() const { return m_connected; }
    TLVCManagerSocketClient *socketClient() const { return m_socketClient; }

    // The delays between attempts to open a lost connection again.
    static constexpr int firstReconnectDelayMs = 250;
    static constexpr int longestReconnectDelayMs = 8000;
    int nextReconnectDelayMs() const { return m_reconnectDelayMs; }

public Q_SLOTS:
    void setSocketConnectedStatus(bool state);
    void socketDidConnect();
    void socketDidDisconnect();
    void onSendMessageToJanus(QVariantMap msg);

private:
    void reconnect();

    QString m_url;
    TLVCManagerSocketClient *m_socketClient = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    int m_reconnectDelayMs = firstReconnectDelayMs;
};
