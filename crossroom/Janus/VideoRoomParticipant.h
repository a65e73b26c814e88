#pragma once

#include <QVariant>
#include <QVariantMap>
#include <QString>

// One entry of a video room's participant or publisher list, as the gateway reported it.
class VideoRoomParticipant
{
public:
    VideoRoomParticipant() = default;
    VideoRoomParticipant(const QVariant &id, const QString &display, bool publisher);
    // From {"id", "display", "publisher"}; missing members give a null id, an empty display and
    // false.
    static VideoRoomParticipant fromMap(const QVariantMap &map);

    bool operator==(const VideoRoomParticipant &other) const;
    bool operator!=(const VideoRoomParticipant &other) const { return !(*this == other); }

    QVariant id;
    QString display;
    bool publisher = false;
};
