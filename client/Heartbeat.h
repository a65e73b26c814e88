#pragma once

#include "OrbicasterPeerComponent.h"

#include <QElapsedTimer>

class QTimer;

namespace OCC {

// Checks that the hub still answers over the data channel: a ping every 2500 ms while the session
// is connected and the hub supports it, a pong expected within 2000 ms. A pong that does not come
// in time while the hub's other messages do (a file's chunks, which the pong waits behind) is
// late, not lost: it is not counted as a time-out.
class Heartbeat : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(qlonglong lastPing READ lastPing NOTIFY lastPingChanged)
    Q_PROPERTY(int timeoutCount READ timeoutCount NOTIFY timeoutCountChanged)

public:
    static constexpr int pingIntervalMs = 2500;
    static constexpr int pongTimeoutMs = 2000;
    // A missing pong is late, not lost, while another message came from the hub this recently:
    // since the ping before the one that went unanswered.
    static constexpr int lateAnswerWindowMs = pingIntervalMs + pongTimeoutMs;

    explicit Heartbeat(QObject *parent = nullptr);

    qlonglong lastPing() const { return m_lastPing; }
    int timeoutCount() const { return m_timeoutCount; }
    bool isPinging() const { return m_pingTimer != nullptr; }
    // Whether the last ping was handed on to go to the hub no later than moment began: one that
    // went before the data channel could carry it waited on its way for the channel to open. False
    // before the first ping and for a moment that has not begun.
    bool lastPingLeftBefore(const QElapsedTimer &moment) const
    {
        return m_pingSent.isValid() && moment.isValid() && m_pingSent.msecsTo(moment) >= 0;
    }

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
    // Since the hub's last message other than a pong on the data channel (or its bridge) in
    // this session. An earlier pong answered an earlier ping and tells nothing of this one.
    QElapsedTimer m_lastOtherMessage;
    QElapsedTimer m_pingSent;
};

}
