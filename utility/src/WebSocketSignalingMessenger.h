#pragma once

#include "SignalingMessenger.h"

class QTimer;
class WebSocketClient;

// The local route: a direct WebSocket to the hub's address on port 9001. While started it keeps
// trying: a socket that closes or never connects is replaced by a new one after a pause, and the
// status shows Connecting until the hub accepts again.
class WebSocketSignalingMessenger : public SignalingMessenger
{
    Q_OBJECT

public:
    static constexpr int hubPort = 9001;
    static constexpr int retryInterval = 2000;

    explicit WebSocketSignalingMessenger(const QString &connectionInfo, QObject *parent = nullptr);
    ~WebSocketSignalingMessenger() override;

    void start() override;
    void stop() override;

public Q_SLOTS:
    void sendMessage(QVariantMap message) override;
    void webSocketConnectionCompleted();
    void onHandleMessage(QVariantMap msg);
    void webSocketDisconnected();

private:
    void openClient();
    void releaseClient();

    WebSocketClient *m_client = nullptr;
    QTimer *m_retryTimer = nullptr;
    bool m_started = false;
};
