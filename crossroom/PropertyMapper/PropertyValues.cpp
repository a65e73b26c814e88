/*
 * Classifies variants by their stored type id, so a value that would merely convert to a map or
 * list is turned away.
 */
#include "PropertyValues.h"

#include <QMetaType>

namespace PropertyValues {

bool isMap(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

bool isList(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

QUuid uuidOf(const QVariant &value)
{
    if (!isMap(value))
        return QUuid();
    return toUuid(value.toMap().value(QStringLiteral("uuid")));
}

QUuid toUuid(const QVariant &value)
{
    if (value.userType() == QMetaType::QUuid)
        return value.toUuid();
    // Text that does not parse gives the null uuid, the same as a missing entry.
    if (value.userType() == QMetaType::QString)
        return QUuid::fromString(value.toString());
    return QUuid();
}

}
