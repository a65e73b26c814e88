#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// What a relayed peer may ask of the gateway through the hub. The relay exists so that a laptop
// can view the hub's own room; the gateway behind it trusts whoever reaches its socket, so the
// relay must not become a way into the gateway's other rooms, other peers' sessions or its admin
// requests. A peer may create sessions, keep them alive, attach to the video room, trickle, and
// send the few video-room requests a viewer sends, each naming the hub's room; everything after
// "create" must name a session and handle that the gateway gave this same peer. The filter learns
// those ids from the gateway's answers on the peer's own socket.
class JanusRelayFilter
{
public:
    static constexpr int refusedCode = 403;
    // A gateway message too big for the peer's data channel, answered in its place.
    static constexpr int tooLargeCode = 413;
    // The gateway repeats a peer's texts: the transaction in its answers to that peer, a display
    // name in what it tells every other member of the room. Bounded, so that no peer can make the
    // gateway's messages too big for another peer's data channel (64 KiB at the least). Our own
    // clients' transactions are about 140 characters, their display names a client identifier or
    // a device description of a few hundred.
    static constexpr int maxTransactionLength = 256;
    static constexpr int maxTextLength = 1024;
    // A linked room's device shows itself by its description (compact JSON) as its display: the
    // window title twice, once escaped again inside the capture's own JSON, with the machine's
    // names and the capture's id. Such a display is bounded whole by this, and each of its texts
    // (the capture's, read as JSON again) by maxTextLength.
    static constexpr int maxDescriptionLength = 8 * maxTextLength;
    // Transactions waiting for the gateway's answer that the filter keeps apart; older ones go.
    static constexpr int maxPendingTransactions = 256;
    static const QString videoRoomPlugin;
    // Participants one peer may have in rooms at once: every other member of a room is told of
    // each (a room's "joined" lists them, display names and all), so one peer with many could
    // make those messages too big for the others' data channels. A viewer needs one; a bridge
    // party one and one per device it publishes.
    static constexpr int maxViewerParticipants = 4;
    static constexpr int maxBridgeParticipants = 16;

    // Viewer: a laptop viewing the hub's own room (the hub's relay). Bridge: a party on the broker
    // that runs its own video-room client through a bridge: it may make rooms, publish and
    // subscribe in any room, but still only with sessions and handles the gateway gave it, never
    // with admin requests, and never with rooms the gateway would keep.
    enum class Policy { Viewer, Bridge };

    struct Verdict
    {
        bool allowed = true;
        QString reason;
    };

    // A request as the peer would send it to the gateway, against the hub's room (null or 0: the
    // hub has none, so no video-room request passes).
    Verdict check(const QVariantMap &request, const QVariant &room, Policy policy = Policy::Viewer) const;
    // Remembers what a forwarded request asked for, so that the gateway's answer can be read.
    void noteRequest(const QVariantMap &request);
    // Learns and forgets sessions and handles from a gateway message on the peer's socket.
    void noteReply(const QVariantMap &reply);

    bool hasSession(const QVariant &sessionId) const { return m_sessions.contains(idKey(sessionId)); }
    QSet<QString> sessions() const { return m_sessions; }
    int sessionCount() const { return m_sessions.size(); }
    // Handles of this peer's sessions that joined a room as publishers (with media or without)
    // and have not left it: the peer's participants.
    QSet<QString> participants() const { return m_participants; }
    int participantCount() const { return m_participants.size(); }
    bool isParticipant(const QVariant &handle) const { return m_participants.contains(idKey(handle)); }

    static int maxParticipants(Policy policy)
    {
        return policy == Policy::Bridge ? maxBridgeParticipants : maxViewerParticipants;
    }
    // A request that makes its handle a participant of a room (a join as publisher).
    static bool addsParticipant(const QVariantMap &request);

    // A gateway id as a text key, empty when the value is not one: ids are positive integers
    // (JSON numbers, which arrive as doubles) up to 2^53.
    static QString idKey(const QVariant &value);
    // A room as a key: a positive integer id or a non-empty text id; empty when unusable.
    static QString roomKey(const QVariant &value);
    // The gateway's own error form, answering the request's transaction (unless that is longer
    // than a transaction may be: a refusal never carries the oversized text back).
    static QVariantMap errorReply(const QVariantMap &request, int code, const QString &reason);

private:
    enum class Kind { Create, Attach, Destroy, Detach, Leave };
    struct Pending
    {
        Kind kind;
        QString session;
        QString handle;
    };

    Verdict checkVideoRoomBody(const QVariantMap &request, const QVariant &room) const;
    Verdict checkBridgeBody(const QVariantMap &request) const;
    void forgetSession(const QString &session);
    void forgetHandle(const QString &handle);

    QSet<QString> m_sessions;
    // Handle id → the session it belongs to.
    QHash<QString, QString> m_handles;
    QSet<QString> m_participants;
    QHash<QString, Pending> m_pending;
    QList<QString> m_pendingOrder;
};
