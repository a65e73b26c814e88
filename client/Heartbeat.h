#pragma once

#include "OrbicasterPeerComponent.h"

class QTimer;

namespace OCC {

// Checks that the hub still answers over the data channel: a ping every 2500 ms while the session
// is connected and the hub supports it, a pong expected within 2000 ms.
class Heartbeat : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(qlonglong lastPing READ lastPing NOTIFY lastPingChanged)
    Q_PROPERTY(int timeoutCount READ timeoutCount NOTIFY timeoutCountChanged)

public:
    static constexpr int pingIntervalMs = 2500;
    static constexpr int pongTimeoutMs = 2000;

    explicit Heartbeat(QObject *parent = nullptr);

    qlonglong lastPing() const { return m_lastPing; }
    int timeoutCount() const { return m_timeoutCount; }
    bool isPinging() const { return m_pingTimer != nullptr; }

Q_SIGNALS:
    void lastPingChanged(qlonglong value);
    void timeoutCountChanged(int value);
    void pingDidTimeout();

public Q_SLOTS:
    void setSupported(bool supported);
    void handleConnect() override;
    void handleDisconnect() override;
    void handleMessage(QVariantMap msg) override;
    void sendPing();
    void onPingTimeout();

private:
    void startPinging();
    void stopPinging();
    void stopPongTimer();
    void setLastPing(qlonglong value);
    void setTimeoutCount(int value);
    bool tracing() const;

    qlonglong m_lastPing = 0;
    int m_timeoutCount = 0;
    QTimer *m_pingTimer = nullptr;
    QTimer *m_pongTimer = nullptr;
    bool m_supported = false;
    bool m_armed = false;
};

}
