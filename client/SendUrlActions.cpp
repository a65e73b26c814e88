/*
 * Wraps an address and a group name in one displayURL request and emits it through sendMessage;
 * nothing is kept between calls, and incoming messages are ignored.
 */
#include "SendUrlActions.h"

namespace OCC {

SendUrlActions::SendUrlActions(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void SendUrlActions::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void SendUrlActions::sendUrl(QString url, QString groupName)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("displayURL")},
                                    {QStringLiteral("groupName"), groupName},
                                    {QStringLiteral("text"), url}});
}

}
