/*
 * Decides when a client of the hub can be released, from the times it was last heard, the state of
 * its socket and the state of its ICE peer. Callers report events through the admit, heard and
 * note methods, and the probes given at construction supply the live state. A timer runs sweep,
 * which emits releaseDue for each identifier that is both gone and without a usable peer. The
 * registry removes nothing itself: until the owner calls forget and forgetPeer, or the state
 * changes, the same identifier is reported again at the next sweep.
 */
#include "TLHubClientRegistry.h"

#include <QPointer>
#include <QTimer>

#include <limits>

namespace {

constexpr qint64 never = std::numeric_limits<qint64>::max();

// A timer that was never started counts as endless silence, so in a qMin any real time wins over
// it.
qint64 elapsedOrNever(const QElapsedTimer &timer)
{
    return timer.isValid() ? timer.elapsed() : never;
}

}

TLHubClientRegistry::TLHubClientRegistry(Probes probes, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_probes(std::move(probes))
    , m_timeoutMs(timeoutMs)
{
    m_sweepTimer = new QTimer(this);
    connect(m_sweepTimer, &QTimer::timeout, this, &TLHubClientRegistry::sweep);
    m_sweepTimer->start(sweepIntervalMs);
}

TLHubClientRegistry::~TLHubClientRegistry() = default;

void TLHubClientRegistry::admit(const QString &identifier, Route route)
{
    Client client;
    client.route = route;
    client.lastHeard.start();
    // Replaces an existing entry whole: the silence starts from zero and an earlier withdrawn cast
    // is forgotten.
    m_clients.insert(identifier, client);
}

void TLHubClientRegistry::forget(const QString &identifier)
{
    // The peer's times are kept separately and stay until forgetPeer.
    m_clients.remove(identifier);
}

bool TLHubClientRegistry::isAdmittedOver(const QString &identifier, Route route) const
{
    const auto it = m_clients.constFind(identifier);
    return it != m_clients.constEnd() && it->route == route;
}

TLHubClientRegistry::Route TLHubClientRegistry::route(const QString &identifier) const
{
    // An unknown identifier yields the route of a default Client; isAdmittedOver tells the two
    // cases apart.
    return m_clients.value(identifier).route;
}

void TLHubClientRegistry::heard(const QString &identifier)
{
    const auto it = m_clients.find(identifier);
    if (it != m_clients.end())
        it->lastHeard.start();
}

void TLHubClientRegistry::heardOver(const QString &identifier, Route route)
{
    // Traffic on a route the client has left does not keep it alive.
    if (isAdmittedOver(identifier, route))
        heard(identifier);
}

void TLHubClientRegistry::noteCastWithdrawn(const QString &identifier)
{
    const auto it = m_clients.find(identifier);
    if (it != m_clients.end())
        it->castWithdrawn = true;
}

void TLHubClientRegistry::noteCastStarted(const QString &identifier)
{
    const auto it = m_clients.find(identifier);
    if (it != m_clients.end())
        it->castWithdrawn = false;
}

void TLHubClientRegistry::notePeerAnswered(const QString &identifier)
{
    // Creates the entry if needed, so a peer can be tracked without an admitted client.
    m_peers[identifier].answered.start();
}

void TLHubClientRegistry::notePeerUp(const QString &identifier)
{
    m_peers[identifier].up.start();
}

void TLHubClientRegistry::forgetPeer(const QString &identifier)
{
    m_peers.remove(identifier);
}

TLHubClientRegistry::Peer TLHubClientRegistry::peer(const QString &identifier) const
{
    return m_probes.peer ? m_probes.peer(identifier) : Peer {};
}

// Gives 0 while connected, otherwise the time since the last notePeerUp, or -1 if there was none.
// Callers must test for -1 before taking a minimum.
qint64 TLHubClientRegistry::msSinceUp(const QString &identifier, const Peer &peer) const
{
    if (peer.ice == Ice::Connected)
        return 0;
    const auto it = m_peers.constFind(identifier);
    return it != m_peers.constEnd() && it->up.isValid() ? it->up.elapsed() : -1;
}

bool TLHubClientRegistry::isGone(const QString &identifier) const
{
    const auto it = m_clients.constFind(identifier);
    if (it == m_clients.constEnd())
        return true;
    // A socket tells when it closes (or stops answering); the broker carries no such news, so only
    // silence can, and a client that casts without a word is heard through its media and its ICE.
    if (it->route == Route::WebSocket)
        return !(m_probes.socketOpen && m_probes.socketOpen(identifier));
    const Peer current = peer(identifier);
    qint64 silence = elapsedOrNever(it->lastHeard);
    if (current.msSinceHeard >= 0)
        silence = qMin(silence, current.msSinceHeard);
    const qint64 up = msSinceUp(identifier, current);
    if (up >= 0)
        silence = qMin(silence, up);
    // The most recent sign of life counts. With a time-out of 30000, a last message 45000 ago and
    // media 2000 ago give a silence of 2000, so the client is not gone.
    return silence >= m_timeoutMs;
}

bool TLHubClientRegistry::isPeerDown(const QString &identifier) const
{
    switch (peer(identifier).ice) {
    case Ice::None:
    case Ice::Failed:
        return true;
    case Ice::Connected:
        return false;
    case Ice::Trying:
        break;
    }
    // ICE goes on trying after a blip, and needs a while after an answer: the whole time-out,
    // counted from the later of the two.
    const auto it = m_peers.constFind(identifier);
    if (it == m_peers.constEnd())
        return true;
    // The smaller elapsed time belongs to the later event: with a time-out of 30000, an answer
    // 40000 ago and a connection 10000 ago give 10000, so the peer is not down yet.
    return qMin(elapsedOrNever(it->answered), elapsedOrNever(it->up)) >= m_timeoutMs;
}

bool TLHubClientRegistry::isDueForRelease(const QString &identifier) const
{
    if (!isGone(identifier))
        return false;
    if (isPeerDown(identifier))
        return true;
    // A client that withdrew its cast need not be waited for once ICE no longer reaches it; while
    // ICE does, it is still there, only its socket dropped.
    const auto it = m_clients.constFind(identifier);
    return it != m_clients.constEnd() && it->castWithdrawn && peer(identifier).ice != Ice::Connected;
}

QStringList TLHubClientRegistry::dueForRelease() const
{
    QStringList candidates = m_clients.keys();
    // Peers without an admitted client are added too; isGone is true for them, so their ICE state
    // alone decides.
    if (m_probes.peerIdentifiers) {
        for (const QString &identifier : m_probes.peerIdentifiers()) {
            if (!candidates.contains(identifier))
                candidates.append(identifier);
        }
    }
    QStringList due;
    for (const QString &identifier : qAsConst(candidates)) {
        if (isDueForRelease(identifier))
            due.append(identifier);
    }
    return due;
}

void TLHubClientRegistry::sweep()
{
    // Collected before the first signal, because a receiver may call forget and change the map.
    const QStringList due = dueForRelease();
    // A receiver may drop the registry with its owner.
    const QPointer<TLHubClientRegistry> alive(this);
    for (const QString &identifier : due) {
        if (!alive)
            return;
        Q_EMIT releaseDue(identifier);
    }
}
