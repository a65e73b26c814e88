#pragma once

#include <QSharedPointer>
#include <QString>

class CaptureInfo;

// A capture that a local component is willing to publish into this device's room, under the
// component's tag.
class LocalPublishRequest
{
public:
    LocalPublishRequest() = default;
    LocalPublishRequest(const QString &tag, const QSharedPointer<CaptureInfo> &capture);

    // Same tag and a capture of the same key.
    bool operator==(const LocalPublishRequest &other) const;
    bool operator!=(const LocalPublishRequest &other) const { return !(*this == other); }

    QSharedPointer<CaptureInfo> capture;
    QString tag;
};
