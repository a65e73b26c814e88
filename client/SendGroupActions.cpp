/*
 * Sends the hub a displayGroup request carrying just a title, and keeps no record of the groups it
 * has asked for.
 */
#include "SendGroupActions.h"

namespace OCC {

SendGroupActions::SendGroupActions(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void SendGroupActions::sendGroup(QString title)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("displayGroup")},
                                    {QStringLiteral("title"), title}});
}

void SendGroupActions::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

}
