#pragma once

// Reading the values of the mapping tree. They come from the tree itself, but also from a stored
// canvas or a peer (as JSON turned into variants), so only the kinds that JSON and the tree make
// count as maps and lists; anything else is no map and no list, never a guess.

#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace PropertyValues {

bool isMap(const QVariant &value);
bool isList(const QVariant &value);

// The "uuid" of a container's value; null when the value is no map or carries no readable uuid.
QUuid uuidOf(const QVariant &value);

// A uuid as the tree stores it (QUuid) or as JSON brings it (text).
QUuid toUuid(const QVariant &value);

}
