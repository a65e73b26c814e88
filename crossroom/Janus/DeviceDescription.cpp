/*
 * Writes a video device as JSON text and reads such text back. The name is itself the capture's
 * JSON, so the capture sits as a string inside the outer object and reading parses twice: first
 * the outer fields, then the name. Equality rests on name and host alone.
 */
#include "DeviceDescription.h"

#include "CaptureInfo.h"
#include "JsonHelpers.h"
#include "TLCommon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

const QString nameKey = QStringLiteral("name");
const QString displayNameKey = QStringLiteral("displayName");
const QString hostKey = QStringLiteral("host");
const QString hostDisplayNameKey = QStringLiteral("hostDisplayName");

// A capture named by another machine is that machine's: it is taken as written, never completed
// from this machine's own capture lists.
QSharedPointer<CaptureInfo> captureAsWritten(const QJsonObject &object)
{
    const QString typeText = object.value(QStringLiteral("type")).toString();
    // A missing or unknown type counts as a desktop.
    int type = CaptureInfo::Desktop;
    if (typeText == CaptureInfo::typeName(CaptureInfo::Window))
        type = CaptureInfo::Window;
    else if (typeText == CaptureInfo::typeName(CaptureInfo::Hardline))
        type = CaptureInfo::Hardline;
    // Going through QVariant also accepts numbers: an id of 7 becomes "7", where
    // QJsonValue::toString would give an empty text.
    auto *capture = new CaptureInfo(object.value(QStringLiteral("id")).toVariant().toString(),
                                    object.value(nameKey).toVariant().toString(), type);
    return capture->sharedPointer();
}

}

DeviceDescription::DeviceDescription()
    : host(TLCommon::ocIdentifier())
    , hostDisplayName(TLCommon::displayName())
{
}

DeviceDescription::DeviceDescription(CaptureInfo *info)
    : DeviceDescription()
{
    // The delegated constructor has already filled in the host, so null gives the same result as
    // the default constructor.
    if (!info)
        return;
    capture = info->sharedPointer();
    name = info->toJson();
    displayName = info->name();
}

QString DeviceDescription::toJson() const
{
    QVariantMap map;
    if (!name.isEmpty())
        map.insert(nameKey, name);
    if (!displayName.isEmpty())
        map.insert(displayNameKey, displayName);
    if (!host.isEmpty())
        map.insert(hostKey, host);
    if (!hostDisplayName.isEmpty())
        map.insert(hostDisplayNameKey, hostDisplayName);
    return toJsonString(map);
}

DeviceDescription DeviceDescription::fromJson(const QString &text)
{
    // Starting blank matters: the default constructor would put this machine's host on a device
    // whose text names none.
    DeviceDescription device {Blank {}};
    // A text with this ending is taken whole as the name; host, display names and capture stay
    // empty.
    if (text.endsWith(QLatin1String(">>"))) {
        device.name = text;
        return device;
    }
    const QVariantMap map = parseJsonObject(text);
    device.name = map.value(nameKey).toString();
    device.displayName = map.value(displayNameKey).toString();
    device.host = map.value(hostKey).toString();
    device.hostDisplayName = map.value(hostDisplayNameKey).toString();
    const QJsonDocument named = QJsonDocument::fromJson(device.name.toUtf8());
    // A name that is plain text gives no JSON object, and the capture stays null.
    if (named.isObject())
        device.capture = captureAsWritten(named.object());
    return device;
}

bool DeviceDescription::operator==(const DeviceDescription &other) const
{
    // The names are compared as text, so the same JSON fields in another order make a different
    // device.
    return name == other.name && host == other.host;
}
