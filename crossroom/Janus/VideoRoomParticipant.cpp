/*
 * Builds participant entries from the gateway's maps and compares them member by member; fromMap
 * passes the id through JanusTransaction::gatewayId before the constructor stores it, so entries
 * read from maps compare ids that went through one conversion.
 */
#include "VideoRoomParticipant.h"

#include "JanusTransaction.h"

VideoRoomParticipant::VideoRoomParticipant(const QVariant &id, const QString &display, bool publisher)
    : id(id)
    , display(display)
    , publisher(publisher)
{
}

VideoRoomParticipant VideoRoomParticipant::fromMap(const QVariantMap &map)
{
    return VideoRoomParticipant(JanusTransaction::gatewayId(map.value(QStringLiteral("id"))),
                                map.value(QStringLiteral("display")).toString(),
                                map.value(QStringLiteral("publisher")).toBool());
}

bool VideoRoomParticipant::operator==(const VideoRoomParticipant &other) const
{
    return id == other.id && display == other.display && publisher == other.publisher;
}
