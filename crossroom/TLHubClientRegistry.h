#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QTimer;

// The hub role's record of the clients it admitted, and the rule by which it lets them go.
//
// A client is gone when the endpoint it was admitted on no longer carries it: its WebSocket
// closed, or, over the broker (and from inside the process, where there is no socket to watch),
// nothing came from it, on signalling or on its data channel, for the silence time-out. A gone
// client is due for release once its peer connection is down (or never came up), or at once when
// it withdrew its cast ("disconnect") before it went. A client whose endpoint still carries it is
// kept whatever its peer connection does: it may restart ICE or ask for admission again. A peer
// connection that nobody admitted counts as gone.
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

    // What the registry asks its owner about a client.
    struct Probes
    {
        // The WebSocket server still has the client's socket.
        std::function<bool(const QString &)> socketOpen;
        // The client's peer connection is up.
        std::function<bool(const QString &)> peerConnected;
        // The clients whose peer connection the owner holds, admitted or not.
        std::function<QStringList()> peerIdentifiers;
    };

    static constexpr int sweepIntervalMs = 1000;

    TLHubClientRegistry(Probes probes, int silenceTimeoutMs, QObject *parent = nullptr);
    ~TLHubClientRegistry() override;

    int silenceTimeout() const { return m_silenceTimeoutMs; }
    void setSilenceTimeout(int milliseconds) { m_silenceTimeoutMs = milliseconds; }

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
    // The client withdrew its cast.
    void noteCastWithdrawn(const QString &identifier);

    bool isGone(const QString &identifier) const;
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

    void sweep();

    const Probes m_probes;
    int m_silenceTimeoutMs;
    QHash<QString, Client> m_clients;
    QTimer *m_sweepTimer = nullptr;
};
