/*
 * Builds and compares publish requests; two distinct capture objects can be equal.
 */
#include "LocalPublishRequest.h"

#include "CaptureInfo.h"

LocalPublishRequest::LocalPublishRequest(const QString &tag, const QSharedPointer<CaptureInfo> &capture)
    : capture(capture)
    , tag(tag)
{
}

bool LocalPublishRequest::operator==(const LocalPublishRequest &other) const
{
    if (tag != other.tag)
        return false;
    // Two null captures are equal; null against non-null is not.
    if (!capture || !other.capture)
        return capture == other.capture;
    return capture->key() == other.capture->key();
}
