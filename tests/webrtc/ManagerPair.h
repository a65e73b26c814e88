/*
 * Connects two TLWebRTCManager objects by passing what one signals to the other's
 * handleSignalMessage(). open() starts the laptop's side and runs the event loop until ready()
 * holds for both peers; the relay depends on that loop, so the event loop has to keep running for
 * messages sent later too. The destructor removes both peer connections while the managers still
 * exist.
 */
#pragma once

// A laptop's and a hub's WebRTC manager joined in one process over real peer connections, the
// signalling relayed one event-loop turn later in envelopes that name the sender. The laptop
// offers; the hub's renegotiation requests reach it. The laptop's offers and the hub's answers may
// be rewritten on the way, as another program would write them.

#include "MessageEnvelope.h"
#include "TLDataChannel.h"
#include "TLPeerConnectionPrivate.h"
#include "TLWebRTCManager.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>
#include <QtTest>

#include <functional>
#include <utility>

class ManagerPair : public QObject
{
public:
    // Takes the session description, returns what goes on in its place.
    using OfferRewrite = std::function<QString(const QString &)>;

    ManagerPair(QString laptopId, QString hubId, OfferRewrite rewriteOffer = {}, OfferRewrite rewriteAnswer = {})
        : laptop(TLWebRTCManager::create())
        , hub(TLWebRTCManager::create())
        , m_laptopId(std::move(laptopId))
        , m_hubId(std::move(hubId))
        , m_rewriteOffer(std::move(rewriteOffer))
        , m_rewriteAnswer(std::move(rewriteAnswer))
    {
        connect(laptop.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](QVariantMap msg, const QString &) {
                    QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
                    // An empty function means no rewriting. Signals of another type pass
                    // unchanged.
                    if (m_rewriteOffer && signal.value(QStringLiteral("type")) == QStringLiteral("offer")) {
                        signal.insert(QStringLiteral("sdp"), m_rewriteOffer(signal.value(QStringLiteral("sdp")).toString()));
                        // toMap() gave a copy, so the changed map has to be put back into the
                        // message.
                        msg.insert(QStringLiteral("signalMessage"), signal);
                    }
                    relay(hub, msg, m_laptopId);
                });
        connect(hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](QVariantMap msg, const QString &) {
                    QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
                    if (m_rewriteAnswer && signal.value(QStringLiteral("type")) == QStringLiteral("answer")) {
                        signal.insert(QStringLiteral("sdp"), m_rewriteAnswer(signal.value(QStringLiteral("sdp")).toString()));
                        msg.insert(QStringLiteral("signalMessage"), signal);
                    }
                    relay(laptop, msg, m_hubId);
                });
        connect(hub.data(), &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this, [this](const QString &) {
            // laptopPeer is null until open() has run, and a request that comes before then is
            // dropped.
            if (laptopPeer)
                laptopPeer->requestRenegotiation(false);
        });
    }

    ~ManagerPair() override
    {
        laptop->removePeerConnection(m_hubId);
        hub->removePeerConnection(m_laptopId);
    }

    // Both sides sure of the pre-negotiated channel within timeoutMs.
    bool open(int timeoutMs)
    {
        // Kept in the member before negotiation starts, since the handler for the hub's requests
        // uses it.
        laptopPeer = laptop->peerConnection(m_hubId, false, true);
        laptopPeer->requestRenegotiation(false);
        // Returns as soon as the condition holds, or false after timeoutMs. It processes events
        // meanwhile, without which the queued messages would never be delivered.
        return QTest::qWaitFor(
            [this] {
                const QSharedPointer<TLPeerConnection> hubSide = hubPeer();
                // The hub's side is looked up afresh on each try, and a null one counts as not
                // ready.
                return hubSide && ready(laptopPeer) && ready(hubSide);
            },
            timeoutMs);
    }

    QSharedPointer<TLPeerConnection> hubPeer() const { return hub->peerConnection(m_laptopId, true, false); }

    static bool ready(const QSharedPointer<TLPeerConnection> &pc)
    {
        // The cast gives null for a null pointer and for another implementation, and both count as
        // not ready.
        auto *native = qobject_cast<TLPeerConnectionPrivate *>(pc.data());
        return native && native->negotiatedDataChannel() && native->negotiatedDataChannel()->isReady();
    }

    QSharedPointer<TLWebRTCManager> laptop;
    QSharedPointer<TLWebRTCManager> hub;
    QSharedPointer<TLPeerConnection> laptopPeer;

private:
    void relay(const QSharedPointer<TLWebRTCManager> &to, const QVariantMap &msg, const QString &from)
    {
        QVariantMap envelope = msg;
        // Names the sender for the receiving manager and replaces an entry already under this key;
        // the caller's message is left as it was.
        envelope.insert(MessageEnvelope::metaKey, QVariantMap{{QStringLiteral("identifier"), from}});
        QPointer<ManagerPair> self(this);
        // A weak reference, so a message still queued does not keep a manager alive; the call is
        // skipped if the manager or this object is gone by then.
        QWeakPointer<TLWebRTCManager> target = to;
        QMetaObject::invokeMethod(
            this,
            [self, target, envelope] {
                if (const auto manager = target.toStrongRef(); self && manager)
                    manager->handleSignalMessage(envelope);
            },
            Qt::QueuedConnection);
    }

    const QString m_laptopId;
    const QString m_hubId;
    const OfferRewrite m_rewriteOffer;
    const OfferRewrite m_rewriteAnswer;
};
