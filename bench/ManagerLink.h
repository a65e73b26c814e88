#pragma once

// Two WebRTC managers in one process, linked the way a transport links a laptop and a hub:
// whatever one emits for the other is wrapped in an envelope naming the sender and handed over
// one event-loop turn later. The sender offers; the receiver's renegotiation requests reach it.

#include "MessageEnvelope.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class ManagerLink : public QObject
{
public:
    ManagerLink(const QString &senderId, const QString &receiverId)
        : sender(TLWebRTCManager::create())
        , receiver(TLWebRTCManager::create())
        , senderIdentifier(senderId)
        , receiverIdentifier(receiverId)
    {
        connect(sender.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &) { relay(receiver, msg, senderIdentifier); });
        connect(receiver.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &) { relay(sender, msg, receiverIdentifier); });
        connect(receiver.data(), &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this, [this] {
            if (senderPeer)
                senderPeer->requestRenegotiation(false);
        });
    }

    ~ManagerLink() override
    {
        if (senderPeer)
            sender->removePeerConnection(receiverIdentifier);
        if (receiverPeer())
            receiver->removePeerConnection(senderIdentifier);
    }

    // The sender's offering peer connection, made on first call.
    QSharedPointer<TLPeerConnection> openSender()
    {
        if (!senderPeer)
            senderPeer = sender->peerConnection(receiverIdentifier, false, true);
        return senderPeer;
    }

    QSharedPointer<TLPeerConnection> receiverPeer() const { return receiver->peerConnection(senderIdentifier, false, false); }

    QSharedPointer<TLWebRTCManager> sender;
    QSharedPointer<TLWebRTCManager> receiver;
    QSharedPointer<TLPeerConnection> senderPeer;
    const QString senderIdentifier;
    const QString receiverIdentifier;

protected:
    // Hands one envelope to its manager; a bench that times the handling overrides it.
    virtual void deliver(const QSharedPointer<TLWebRTCManager> &to, const QVariantMap &envelope)
    {
        to->handleSignalMessage(envelope);
    }

private:
    void relay(QSharedPointer<TLWebRTCManager> to, const QVariantMap &msg, const QString &from)
    {
        QVariantMap envelope = msg;
        envelope.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("identifier"), from},
                                                               {QStringLiteral("displayName"), from}});
        QPointer<ManagerLink> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, to, envelope] {
                if (self)
                    self->deliver(to, envelope);
            },
            Qt::QueuedConnection);
    }
};
