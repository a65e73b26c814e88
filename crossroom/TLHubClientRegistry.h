#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QTimer;

// The hub role's record of the clients it admitted, and the rule by which it lets them go. It
// decides on signs of life only: messages, media, and whether ICE gets through to the client.
// That an offer-answer exchange settled says nothing about whether anybody is there.
//
// A client is heard from while its ICE is connected, and whenever something comes from it:
// signalling on its own route, a data-channel message, media. It is gone once the endpoint it was
// admitted on no longer carries it: its WebSocket closed (the server closes a socket that stops
// answering its pings), or, over the broker (and from inside the process, where there is no
// socket to watch), nothing was heard from it for the time-out.
//
// Its peer connection is down when there is none, when ICE failed or closed, or when ICE was not
// connected at any time during the whole time-out since the hub last answered an offer of it.
//
// A gone client is due for release once its peer connection is down; one that withdrew its cast
// ("disconnect") and has not cast again since need not be waited for: it is due as soon as ICE no
// longer reaches it. A client whose endpoint still carries it is kept whatever its peer connection
// does: it may restart ICE or ask for admission again. A peer connection that nobody admitted
// counts as gone.
//
// Once a second the registry reports every client due for release with releaseDue; the owner
// closes its peer connection, lets go of what it made for it and forgets it here. A laptop that
// comes back is admitted as a new one. GUI thread only.
class TLHubClientRegistry : public QObject
{
    Q_OBJECT

public:
    // Where a client was admitted. Local stands for a caller inside the process.
    enum class Route { Local, WebSocket, Broker };

    // How a client's peer connection stands, as ICE sees it.
    enum class Ice {
        // The owner holds no peer connection for the client.
        None,
        // Not connected (yet, or again): new, checking, or disconnected while ICE keeps trying.
        Trying,
        Connected,
        // Failed or closed.
        Failed,
    };

    struct Peer
    {
        Ice ice = Ice::None;
        // Milliseconds since something came from the client over it (a message, media); -1 while
        // nothing has.
        qint64 msSinceHeard = -1;
    };

    // What the registry asks its owner about a client.
    struct Probes
    {
        // The WebSocket server still has the client's socket.
        std::function<bool(const QString &)> socketOpen;
        std::function<Peer(const QString &)> peer;
        // The clients whose peer connection the owner holds, admitted or not.
        std::function<QStringList()> peerIdentifiers;
    };

    static constexpr int sweepIntervalMs = 1000;

    TLHubClientRegistry(Probes probes, int timeoutMs, QObject *parent = nullptr);
    ~TLHubClientRegistry() override;

    int timeout() const { return m_timeoutMs; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // A fresh admission: whatever was recorded of the client before is forgotten.
    void admit(const QString &identifier, Route route);
    void forget(const QString &identifier);
    bool isAdmitted(const QString &identifier) const { return m_clients.contains(identifier); }
    bool isAdmittedOver(const QString &identifier, Route route) const;
    // The route of its admission; Local when it is not admitted.
    Route route(const QString &identifier) const;
    QStringList identifiers() const { return m_clients.keys(); }

    // Something came from the client (a data-channel message, or an envelope on its own route).
    void heard(const QString &identifier);
    void heardOver(const QString &identifier, Route route);
    // The client withdrew its cast; it holds until the client casts again.
    void noteCastWithdrawn(const QString &identifier);
    void noteCastStarted(const QString &identifier);

    // The client's peer connection was made, or the hub answered an offer of it: ICE has the whole
    // time-out from now to connect.
    void notePeerAnswered(const QString &identifier);
    // The client's ICE was connected until now (it just connected, or just stopped being so).
    void notePeerUp(const QString &identifier);
    // The owner let go of the client's peer connection.
    void forgetPeer(const QString &identifier);

    bool isGone(const QString &identifier) const;
    bool isPeerDown(const QString &identifier) const;
    bool isDueForRelease(const QString &identifier) const;
    // Every admitted client and every held peer connection that is due now.
    QStringList dueForRelease() const;

Q_SIGNALS:
    void releaseDue(QString identifier);

private:
    struct Client
    {
        Route route = Route::Local;
        QElapsedTimer lastHeard;
        bool castWithdrawn = false;
    };
    struct PeerRecord
    {
        QElapsedTimer answered;
        QElapsedTimer up;
    };

    Peer peer(const QString &identifier) const;
    // Milliseconds since the client's ICE was last connected; -1 when it never was.
    qint64 msSinceUp(const QString &identifier, const Peer &peer) const;
    void sweep();

    const Probes m_probes;
    int m_timeoutMs;
    QHash<QString, Client> m_clients;
    QHash<QString, PeerRecord> m_peers;
    QTimer *m_sweepTimer = nullptr;
};
