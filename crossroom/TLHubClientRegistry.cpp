#include "TLHubClientRegistry.h"

#include <QPointer>
#include <QTimer>

TLHubClientRegistry::TLHubClientRegistry(Probes probes, int silenceTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_probes(std::move(probes))
    , m_silenceTimeoutMs(silenceTimeoutMs)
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
    m_clients.insert(identifier, client);
}

void TLHubClientRegistry::forget(const QString &identifier)
{
    m_clients.remove(identifier);
}

bool TLHubClientRegistry::isAdmittedOver(const QString &identifier, Route route) const
{
    const auto it = m_clients.constFind(identifier);
    return it != m_clients.constEnd() && it->route == route;
}

TLHubClientRegistry::Route TLHubClientRegistry::route(const QString &identifier) const
{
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
    if (isAdmittedOver(identifier, route))
        heard(identifier);
}

void TLHubClientRegistry::noteCastWithdrawn(const QString &identifier)
{
    const auto it = m_clients.find(identifier);
    if (it != m_clients.end())
        it->castWithdrawn = true;
}

bool TLHubClientRegistry::isGone(const QString &identifier) const
{
    const auto it = m_clients.constFind(identifier);
    if (it == m_clients.constEnd())
        return true;
    // A socket tells when it closes; the broker carries no such news, so only silence can.
    if (it->route == Route::WebSocket)
        return !(m_probes.socketOpen && m_probes.socketOpen(identifier));
    return !it->lastHeard.isValid() || it->lastHeard.elapsed() >= m_silenceTimeoutMs;
}

bool TLHubClientRegistry::isDueForRelease(const QString &identifier) const
{
    if (!isGone(identifier))
        return false;
    const auto it = m_clients.constFind(identifier);
    if (it != m_clients.constEnd() && it->castWithdrawn)
        return true;
    return !(m_probes.peerConnected && m_probes.peerConnected(identifier));
}

QStringList TLHubClientRegistry::dueForRelease() const
{
    QStringList candidates = m_clients.keys();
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
    const QStringList due = dueForRelease();
    // A receiver may drop the registry with its owner.
    const QPointer<TLHubClientRegistry> alive(this);
    for (const QString &identifier : due) {
        if (!alive)
            return;
        Q_EMIT releaseDue(identifier);
    }
}
