#pragma once

#include "DeviceDescription.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// One remote device's request for one of this device's devices: who asks (identifier), for what
// (deviceIdentifier), under which participant id it is in the room (handlerId), and a token that
// our listeners leave empty; another device may set it to the key the request was sent to.
class RemoteDeviceRequest
{
public:
    RemoteDeviceRequest() = default;

    // "identifier", "token" only when not empty, "handlerId" only when not null, and
    // "deviceIdentifier" always, as the device's JSON text.
    QString toJson() const;
    // Text that is no JSON object gives an empty request.
    static RemoteDeviceRequest fromJson(const QString &text);

    // Identifier, device, handlerId and token; published and pixelCount do not count.
    bool operator==(const RemoteDeviceRequest &other) const;
    bool operator!=(const RemoteDeviceRequest &other) const { return !(*this == other); }

    QString identifier;
    QString token;
    DeviceDescription deviceIdentifier;
    QVariant handlerId;
    bool published = false;
    int pixelCount = 0;
};

Q_DECLARE_METATYPE(RemoteDeviceRequest)
