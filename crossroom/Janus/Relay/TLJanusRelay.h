#pragma once

#include "JanusRelayFilter.h"
#include "JanusRelayIdentifier.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class TLJanusRelayMessenger;

// Carries the gateway traffic of peers that cannot reach the gateway themselves: one gateway
// WebSocket per peer, each request checked before it leaves (JanusRelayFilter) and every answer
// handed back tagged with the peer it belongs to. A "create" gives the peer a fresh connection.
class TLJanusRelay : public QObject
{
    Q_OBJECT
    // The hub's own room: the only room a peer's video-room requests may name.
    Q_PROPERTY(QVariant room READ room WRITE setRoom NOTIFY roomChanged)

public:
    static constexpr int maxSocketsPerPeer = 3;
    static constexpr int sessionNotFoundCode = 458;
    // Sessions of closed connections remembered per peer, to answer late requests as the gateway
    // would; peers that never come back are forgotten, the oldest first, beyond maxLostPeers.
    static constexpr int maxLostSessions = 16;
    static constexpr int maxLostPeers = 256;
    static const QString defaultGatewayUrl;

    // The gateway from the setting "orbicasterKVBAddress".
    explicit TLJanusRelay(QObject *parent = nullptr);
    TLJanusRelay(const QString &url, QObject *parent = nullptr);
    ~TLJanusRelay() override;

    // A setting value as a gateway url: empty gives the local gateway, a ws/wss url stays as it
    // is, anything else is a host on the gateway's usual port.
    static QString gatewayUrlFromAddress(const QString &address);

    QString gatewayUrl() const { return m_gatewayUrl; }
    QVariant room() const { return m_room; }
    void setRoom(const QVariant &room);
    // What the peers may ask of the gateway: a viewer of the room (the default), or a bridge
    // party with a video-room client of its own.
    JanusRelayFilter::Policy policy() const { return m_policy; }
    void setPolicy(JanusRelayFilter::Policy policy) { m_policy = policy; }
    // How long a new gateway connection may take before its waiting requests are answered with an error.
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }

    TLJanusRelayMessenger *messenger(const JanusRelayIdentifier &identifier) const { return m_messengers.value(identifier); }
    int messengerCount() const { return m_messengers.size(); }
    // Peers whose lost sessions are remembered.
    int lostSessionPeerCount() const { return m_lostSessions.size(); }
    // The participants a peer has in rooms through all of its connections.
    int participantsOf(const QString &peer) const;

    // The peer is gone for good: its gateway sessions are destroyed now (not at the gateway's
    // time-out), its connections close, and nothing of it is kept.
    void releasePeer(const QString &peer);

    virtual void handleMessage(QVariantMap msg, JanusRelayIdentifier identifier);

Q_SIGNALS:
    void sendReceivedjanusRelayMessengerSignal(QVariantMap msg, JanusRelayIdentifier identifier);
    void roomChanged(QVariant room);
    // The gateway confirmed the end of a session of a connection that went (its peer released,
    // or a new "create" of the peer).
    void gatewaySessionEnded(JanusRelayIdentifier identifier, QString session);

public Q_SLOTS:
    // The hub session's form: the peer is a client identifier.
    void handleMessage(QVariantMap msg, QString identifier);
    void receivedJanusRelayMessengerSlot(QVariantMap msg, JanusRelayIdentifier identifier);
    void janusRelayDisconnectedIdentifier(JanusRelayIdentifier identifier);

private:
    TLJanusRelayMessenger *createMessenger(const JanusRelayIdentifier &identifier);
    void releaseMessenger(const JanusRelayIdentifier &identifier);
    void endMessenger(TLJanusRelayMessenger *messenger);
    void refuse(const QVariantMap &msg, const JanusRelayIdentifier &identifier, int code, const QString &reason);
    int socketsOf(const QString &peer) const;

    QString m_gatewayUrl;
    QVariant m_room;
    int m_connectTimeoutMs;
    JanusRelayFilter::Policy m_policy = JanusRelayFilter::Policy::Viewer;
    QMap<JanusRelayIdentifier, TLJanusRelayMessenger *> m_messengers;
    QMap<JanusRelayIdentifier, QList<QString>> m_lostSessions;
    // The peers of m_lostSessions, the one whose connection went last at the end.
    QList<JanusRelayIdentifier> m_lostOrder;
};
