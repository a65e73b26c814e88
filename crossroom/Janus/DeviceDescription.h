#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class CaptureInfo;

// One video device as other machines see it: which capture, on which machine. Its compact JSON
// text travels as a video-room publisher's display and in device requests; the machine that
// reads it back decides by name and host whether it is a device it wants.
class DeviceDescription
{
public:
    // This machine, no capture yet.
    DeviceDescription();
    // A capture of this machine; capture must not be null.
    explicit DeviceDescription(CaptureInfo *capture);

    // {"displayName", "host", "hostDisplayName", "name"}, each only when not empty.
    QString toJson() const;
    // Built from the text alone: a remote device keeps the host it names.
    static DeviceDescription fromJson(const QString &text);

    // Same device: same name text on the same host.
    bool operator==(const DeviceDescription &other) const;
    bool operator!=(const DeviceDescription &other) const { return !(*this == other); }

    QString name;
    QString displayName;
    QString host;
    QString hostDisplayName;
    QSharedPointer<CaptureInfo> capture;

private:
    struct Blank {};
    explicit DeviceDescription(Blank) {}
};

Q_DECLARE_METATYPE(DeviceDescription)
