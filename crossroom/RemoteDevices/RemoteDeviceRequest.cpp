/*
 * Turns a device request into JSON text and back, and compares two requests whichever way their
 * ids are stored. The published and pixelCount members are not written, so a parsed request holds
 * their defaults.
 */
#include "RemoteDeviceRequest.h"

#include "JanusTransaction.h"
#include "JsonHelpers.h"

#include <QVariantMap>

namespace {

const QString identifierKey = QStringLiteral("identifier");
const QString tokenKey = QStringLiteral("token");
const QString deviceIdentifierKey = QStringLiteral("deviceIdentifier");
const QString handlerIdKey = QStringLiteral("handlerId");

}

QString RemoteDeviceRequest::toJson() const
{
    QVariantMap map;
    if (!identifier.isEmpty())
        map.insert(identifierKey, identifier);
    if (!token.isEmpty())
        map.insert(tokenKey, token);
    if (!handlerId.isNull())
        map.insert(handlerIdKey, handlerId);
    // The device goes in as JSON text inside a string, not as a nested object, which is why
    // fromJson parses a second time.
    map.insert(deviceIdentifierKey, deviceIdentifier.toJson());
    return toJsonString(map);
}

RemoteDeviceRequest RemoteDeviceRequest::fromJson(const QString &text)
{
    RemoteDeviceRequest request;
    const QVariantMap map = parseJsonObject(text);
    if (map.contains(identifierKey))
        request.identifier = map.value(identifierKey).toString();
    if (map.contains(tokenKey))
        request.token = map.value(tokenKey).toString();
    // Participant ids are the gateway's integers; the JSON round trip made them doubles.
    if (map.contains(handlerIdKey))
        request.handlerId = JanusTransaction::gatewayId(map.value(handlerIdKey));
    request.deviceIdentifier = DeviceDescription::fromJson(map.value(deviceIdentifierKey).toString());
    return request;
}

bool RemoteDeviceRequest::operator==(const RemoteDeviceRequest &other) const
{
    // Both ids are normalised first, so an integer 7 equals the 7.0 that came through JSON.
    return identifier == other.identifier && deviceIdentifier == other.deviceIdentifier
        && JanusTransaction::gatewayId(handlerId) == JanusTransaction::gatewayId(other.handlerId) && token == other.token;
}
