/*
 * Only passes on the parent; subclasses supply the gateway work.
 */
#include "AccessVideoRoomClient.h"

AccessVideoRoomClient::AccessVideoRoomClient(QObject *parent)
    : QObject(parent)
{
}
