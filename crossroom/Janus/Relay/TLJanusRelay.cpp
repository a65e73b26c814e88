/*
 * Routes each request of a peer to that peer's messenger, or answers it at once with an error
 * through refuse(). A "create" is checked by a fresh filter and leads to a new messenger; other
 * requests are checked by the filter of the messenger that will carry them. Gateway answers and
 * refusals leave by the same outgoing signal. A messenger that is replaced or disconnected leaves
 * its session ids in m_lostSessions, while releasePeer forgets them. m_messengers holds the
 * messengers in use: one that is ending is taken out first and lives on as a child of the relay.
 */
#include "TLJanusRelay.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JanusRelayFilter.h"
#include "TLJanusRelayMessenger.h"

const QString TLJanusRelay::defaultGatewayUrl = QStringLiteral("ws://127.0.0.1:8188");

namespace {

const char *className = "TLJanusRelay";

}

// The setting is read once, at construction; the url of an existing relay does not change with it.
TLJanusRelay::TLJanusRelay(QObject *parent)
    : TLJanusRelay(gatewayUrlFromAddress(settingValueCapitalized(QStringLiteral("orbicasterKVBAddress")).toString()),
                   parent)
{
}

TLJanusRelay::TLJanusRelay(const QString &url, QObject *parent)
    : QObject(parent)
    , m_gatewayUrl(url)
    , m_connectTimeoutMs(TLJanusRelayMessenger::defaultConnectTimeoutMs)
{
    // A queued connection has to copy the identifier, for which Qt needs to know its type.
    JanusRelayIdentifier::registerMetaType();
}

TLJanusRelay::~TLJanusRelay()
{
    // Messengers in the map have no parent and must be deleted by hand. Those already ending are
    // children of the relay, and QObject's destructor takes them.
    qDeleteAll(m_messengers);
}

QString TLJanusRelay::gatewayUrlFromAddress(const QString &address)
{
    if (address.isEmpty())
        return defaultGatewayUrl;
    if (address.startsWith(QLatin1String("ws://")) || address.startsWith(QLatin1String("wss://")))
        return address;
    return QStringLiteral("ws://%1:8188").arg(address);
}

void TLJanusRelay::setRoom(const QVariant &room)
{
    // QVariant may convert before it compares, so the number 1234 and the text "1234" can count as
    // equal; the type test makes such a switch a change too.
    if (m_room == room && m_room.userType() == room.userType())
        return;
    m_room = room;
    Q_EMIT roomChanged(m_room);
}

void TLJanusRelay::handleMessage(QVariantMap msg, QString identifier)
{
    // The qualifier stays empty here, so a peer that comes this way has a single key and one
    // connection in the map at a time.
    handleMessage(msg, JanusRelayIdentifier(identifier));
}

void TLJanusRelay::handleMessage(QVariantMap msg, JanusRelayIdentifier identifier)
{
    TLJanusRelayMessenger *messenger = m_messengers.value(identifier);
    if (msg.value(QStringLiteral("janus")).toString() == QLatin1String("create")) {
        // The check comes before the old connection is touched: a refused "create" leaves the
        // peer's running sessions alone.
        const JanusRelayFilter::Verdict verdict = JanusRelayFilter().check(msg, m_room, m_policy);
        if (!verdict.allowed) {
            refuse(msg, identifier, JanusRelayFilter::refusedCode, verdict.reason);
            return;
        }
        if (messenger) {
            releaseMessenger(identifier);
            messenger = nullptr;
        }
        // Counted after the release, so that a replaced connection does not stand in its own way:
        // a peer with three connections may renew one (two are left, below the limit of three),
        // but a fourth under another qualifier is refused.
        if (socketsOf(identifier.identifier()) >= maxSocketsPerPeer) {
            refuse(msg, identifier, JanusRelayFilter::refusedCode,
                   QStringLiteral("too many gateway connections for this peer"));
            return;
        }
        messenger = createMessenger(identifier);
    } else {
        if (!messenger) {
            // A session of a connection that is gone gets the gateway's own answer, on which
            // the peer's client makes a new session; anything else was never this peer's.
            const QString session = JanusRelayFilter::idKey(msg.value(QStringLiteral("session_id")));
            if (!session.isEmpty() && m_lostSessions.value(identifier).contains(session))
                refuse(msg, identifier, sessionNotFoundCode, QStringLiteral("No such session"));
            else
                refuse(msg, identifier, JanusRelayFilter::refusedCode,
                       QStringLiteral("the peer has no gateway session here"));
            return;
        }
        // Room and policy are handed over with each request, so a change of either also holds for
        // connections that are already open.
        const JanusRelayFilter::Verdict verdict = messenger->filter().check(msg, m_room, m_policy);
        if (!verdict.allowed) {
            refuse(msg, identifier, JanusRelayFilter::refusedCode, verdict.reason);
            return;
        }
        // What one peer adds to rooms is bounded, so that it cannot crowd the others out.
        const int bound = JanusRelayFilter::maxParticipants(m_policy);
        // The count runs over all connections of the peer, whatever their qualifier. A handle that
        // is a participant already adds nobody and passes even when the bound is reached.
        if (JanusRelayFilter::addsParticipant(msg)
            && !messenger->filter().isParticipant(msg.value(QStringLiteral("handle_id")))
            && participantsOf(identifier.identifier()) >= bound) {
            refuse(msg, identifier, JanusRelayFilter::refusedCode,
                   QStringLiteral("the peer has %1 participants in rooms already (at most %1)").arg(bound));
            return;
        }
    }
    // A "create" comes through here too: its new messenger is normally still connecting and keeps
    // the request until the socket opens.
    messenger->send(msg);
}

int TLJanusRelay::participantsOf(const QString &peer) const
{
    int count = 0;
    for (auto it = m_messengers.constBegin(); it != m_messengers.constEnd(); ++it) {
        if (it.key().identifier() == peer)
            count += it.value()->filter().participantCount();
    }
    return count;
}

void TLJanusRelay::releasePeer(const QString &peer)
{
    // The keys are copied because the loop takes entries out of the map.
    const QList<JanusRelayIdentifier> identifiers = m_messengers.keys();
    for (const JanusRelayIdentifier &identifier : identifiers) {
        if (identifier.identifier() != peer)
            continue;
        TLJanusRelayMessenger *messenger = m_messengers.take(identifier);
        OCLOG_INFO("{}: {} is gone; ending its {} gateway session(s)", className, identifier.toString(),
                   messenger->filter().sessionCount());
        endMessenger(messenger);
    }
    for (auto it = m_lostSessions.begin(); it != m_lostSessions.end();) {
        if (it.key().identifier() == peer) {
            // The key lives in the map entry, so the order list is cleaned before the erase.
            m_lostOrder.removeAll(it.key());
            it = m_lostSessions.erase(it);
        } else {
            ++it;
        }
    }
}

void TLJanusRelay::receivedJanusRelayMessengerSlot(QVariantMap msg, JanusRelayIdentifier identifier)
{
    Q_EMIT sendReceivedjanusRelayMessengerSignal(msg, identifier);
}

void TLJanusRelay::janusRelayDisconnectedIdentifier(JanusRelayIdentifier identifier)
{
    // Said from inside the messenger's own signal: it goes once that has returned.
    auto *messenger = qobject_cast<TLJanusRelayMessenger *>(sender());
    // A late signal of a messenger that has been replaced must not take its successor down. Called
    // directly, without a sender, the identifier alone decides.
    if (messenger && m_messengers.value(identifier) != messenger)
        return;
    releaseMessenger(identifier);
}

TLJanusRelayMessenger *TLJanusRelay::createMessenger(const JanusRelayIdentifier &identifier)
{
    auto *messenger = new TLJanusRelayMessenger(m_gatewayUrl, identifier, m_connectTimeoutMs);
    connect(messenger, &TLJanusRelayMessenger::receivedJanusRelayMessageSignal, this,
            &TLJanusRelay::receivedJanusRelayMessengerSlot);
    connect(messenger, &TLJanusRelayMessenger::janusRelayDisconnectedIdentifierSignal, this,
            &TLJanusRelay::janusRelayDisconnectedIdentifier);
    m_messengers.insert(identifier, messenger);
    // The lost sessions are consulted only while the identifier has no connection, so a new one
    // makes them obsolete, including those that releaseMessenger stored a moment ago for the same
    // "create".
    m_lostSessions.remove(identifier);
    m_lostOrder.removeAll(identifier);
    return messenger;
}

void TLJanusRelay::releaseMessenger(const JanusRelayIdentifier &identifier)
{
    TLJanusRelayMessenger *messenger = m_messengers.take(identifier);
    if (!messenger)
        return;
    // This creates the entry if it is missing, which is why an empty one is removed again below.
    QList<QString> &lost = m_lostSessions[identifier];
    const QSet<QString> sessions = messenger->filter().sessions();
    for (const QString &session : sessions)
        lost.append(session);
    // A connection with 18 sessions leaves 16 behind; which two are dropped is arbitrary, as a
    // QSet has no order.
    while (lost.size() > maxLostSessions)
        lost.removeFirst();
    m_lostOrder.removeAll(identifier);
    if (lost.isEmpty()) {
        m_lostSessions.remove(identifier);
    } else {
        m_lostOrder.append(identifier);
        // Both containers must name the same identifiers for this to work. The 257th identifier
        // pushes out the one whose connection went longest ago.
        while (m_lostOrder.size() > maxLostPeers)
            m_lostSessions.remove(m_lostOrder.takeFirst());
    }
    endMessenger(messenger);
}

// A connection that goes takes its sessions along at the gateway, whatever the gateway would do
// with the sessions of a closed socket.
void TLJanusRelay::endMessenger(TLJanusRelayMessenger *messenger)
{
    // The order matters: the disconnect would also cut sessionEnded if that were connected
    // earlier, and endSessions may finish at once, so it comes last.
    messenger->disconnect(this);
    // It goes by itself once the gateway answered; at the latest with the relay.
    messenger->setParent(this);
    connect(messenger, &TLJanusRelayMessenger::sessionEnded, this, &TLJanusRelay::gatewaySessionEnded);
    messenger->endSessions();
}

void TLJanusRelay::refuse(const QVariantMap &msg, const JanusRelayIdentifier &identifier, int code,
                          const QString &reason)
{
    OCLOG_WARN("{}: refused a gateway request from {}: {}", className, identifier.toString(), reason);
    Q_EMIT sendReceivedjanusRelayMessengerSignal(JanusRelayFilter::errorReply(msg, code, reason), identifier);
}

// A connection that is ending has left the map and no longer counts.
int TLJanusRelay::socketsOf(const QString &peer) const
{
    int count = 0;
    for (auto it = m_messengers.constBegin(); it != m_messengers.constEnd(); ++it) {
        if (it.key().identifier() == peer)
            ++count;
    }
    return count;
}
