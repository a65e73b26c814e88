/*
 * Holds a connection's group name and identifier, combines them with host data into the meta
 * entries of a request, and reads two such entries back from an envelope.
 */
#include "NetworkConnection.h"

#include "MessageEnvelope.h"
#include "TLCommon.h"

#include <QCoreApplication>

NetworkConnection::NetworkConnection(const QString &groupName, const QString &identifier, QObject *parent)
    : QObject(parent)
    , m_groupName(groupName)
    , m_identifier(identifier)
{
}

// Returns the bare entries. The two readers below look under "!meta", so the map has to be stored
// there first, as MessageEnvelope::withMeta() does, and the key names here must match theirs.
QVariantMap NetworkConnection::buildMeta(const QString &request) const
{
    return {{QStringLiteral("request"), request},
            {QStringLiteral("identifier"), m_identifier},
            {QStringLiteral("groupName"), m_groupName},
            {QStringLiteral("serverName"), TLCommon::hostName()},
            {QStringLiteral("displayName"), TLCommon::displayName()},
            {QStringLiteral("macAddress"), TLCommon::macAddress()},
            {QStringLiteral("tabloraVersion"), QCoreApplication::applicationVersion()}};
}

QString NetworkConnection::metaIdentifier(QVariantMap message)
{
    return MessageEnvelope::metaValue(message, QStringLiteral("identifier"));
}

QString NetworkConnection::metaRequest(QVariantMap message)
{
    return MessageEnvelope::metaValue(message, QStringLiteral("request"));
}
