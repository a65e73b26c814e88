/*
 * Keeps one boolean in step with the hub: reports set it, a disconnect resets it, and each connect
 * asks the hub for the current state. The user's own action goes out through sendUserHandRaised,
 * which leaves the boolean alone until the hub reports back.
 */
#include "UserReactions.h"

#include "ApplicationLogging.h"

namespace OCC {

namespace {

// Both the request name and the key of its value, as in request = "userHandRaised", userHandRaised
// = true.
const QString handRaisedRequest = QStringLiteral("userHandRaised");

}

UserReactions::UserReactions(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void UserReactions::setUserHandRaised(bool value)
{
    // A report that repeats the known state emits nothing.
    if (m_userHandRaised == value)
        return;
    m_userHandRaised = value;
    Q_EMIT userHandRaisedChanged(m_userHandRaised);
}

void UserReactions::handleMessage(QVariantMap msg)
{
    if (msg.value(QStringLiteral("request")).toString() != handRaisedRequest)
        return;
    if (!msg.contains(handRaisedRequest))
        OCLOG_WARN("{}: the hub reported a hand without its state; taking it as lowered", metaObject()->className());
    // Only shown: the hub already knows the state it reports.
    setUserHandRaised(msg.value(handRaisedRequest).toBool());
}

void UserReactions::handleConnect()
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("needUserRaisedHandStatus")}});
}

void UserReactions::handleDisconnect()
{
    // A hand raised in one session must not show as raised in the next.
    setUserHandRaised(false);
}

void UserReactions::sendUserHandRaised(bool userHandRaised)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), handRaisedRequest},
                                    {handRaisedRequest, userHandRaised}});
}

}
