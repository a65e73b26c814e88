/*
 * Converts a device's room details to JSON text and back through a QVariantMap, with one set of
 * key constants for both directions. Writing leaves out empty fields and reading keeps the default
 * for absent ones, so an omitted field reads back as the empty value it had.
 */
#include "RemoteClientInfo.h"

#include "JsonHelpers.h"
#include "TLCommon.h"

#include <QVariantMap>

namespace {

const QString identifierKey = QStringLiteral("identifier");
const QString displayNameKey = QStringLiteral("displayName");
const QString janusNameKey = QStringLiteral("janusName");
const QString roomNumberKey = QStringLiteral("roomNumber");
const QString useRelayKey = QStringLiteral("useRelay");
const QString relayKeyKey = QStringLiteral("relayKey");

}

RemoteClientInfo::RemoteClientInfo(const QString &identifier)
    : identifier(identifier)
{
}

RemoteClientInfo RemoteClientInfo::local()
{
    RemoteClientInfo info(TLCommon::ocIdentifier());
    info.displayName = TLCommon::displayName();
    return info;
}

QString RemoteClientInfo::toJson() const
{
    QVariantMap map;
    if (!identifier.isEmpty())
        map.insert(identifierKey, identifier);
    if (!displayName.isEmpty())
        map.insert(displayNameKey, displayName);
    if (!janusName.isEmpty())
        map.insert(janusNameKey, janusName);
    // The test is for null, not for zero: a room number of 0 is written, an unset one is left out.
    if (!roomNumber.isNull())
        map.insert(roomNumberKey, roomNumber);
    map.insert(useRelayKey, useRelay);
    if (!relayKey.isEmpty())
        map.insert(relayKeyKey, relayKey);
    return toJsonString(map);
}

RemoteClientInfo RemoteClientInfo::fromJson(const QString &text)
{
    RemoteClientInfo info;
    const QVariantMap map = parseJsonObject(text);
    if (map.contains(identifierKey))
        info.identifier = map.value(identifierKey).toString();
    if (map.contains(displayNameKey))
        info.displayName = map.value(displayNameKey).toString();
    if (map.contains(janusNameKey))
        info.janusName = map.value(janusNameKey).toString();
    // Kept as the variant the parser made, so a number may be a double here; RemoteJanusListener
    // passes it through gatewayId before comparing or joining.
    if (map.contains(roomNumberKey))
        info.roomNumber = map.value(roomNumberKey);
    if (map.contains(useRelayKey))
        info.useRelay = map.value(useRelayKey).toBool();
    if (map.contains(relayKeyKey))
        info.relayKey = map.value(relayKeyKey).toString();
    return info;
}
