/*
 * Nested maps are plain values, so an object's map reaches its parent only when encodeObject pops
 * it and stores it under the key. encodeObject calls the object's encode, which may call
 * encodeObject again, so the stack depth follows the nesting of the objects being written.
 */
#include "KeyedArchiver.h"

#include "ApplicationLogging.h"
#include "KeyedCodingObject.h"

KeyedArchiver::KeyedArchiver(QObject *parent)
    : QObject(parent)
    , m_maps{QVariantMap()}
{
}

void KeyedArchiver::encodeBytes(QByteArray value, QString key)
{
    m_maps.last().insert(key, value);
}

void KeyedArchiver::encodeString(QString value, QString key)
{
    m_maps.last().insert(key, value);
}

void KeyedArchiver::encodeVariant(QVariant value, QString key)
{
    m_maps.last().insert(key, value);
}

void KeyedArchiver::encodeObject(KeyedCodingObject &object, QString key)
{
    const int outerDepth = depth();
    pushMap();
    // An empty class name writes no marker; the unarchiver then takes the map for whatever object
    // it is asked to fill.
    const QString className = object.className();
    if (!className.isEmpty())
        encodeString(className, QLatin1String(KeyedCodingObject::classNameKey));
    object.encode(*this);
    // An object that left maps of its own open would have its values land in the wrong place;
    // they are closed here so that the maps around it stay where they were.
    if (!TL_ASSERT(depth() == outerDepth + 1, QStringLiteral("%1 left %2 maps open while encoding")
                                                  .arg(className)
                                                  .arg(depth() - outerDepth - 1))) {
        while (depth() > outerDepth + 1)
            popMap();
    }
    // With outerDepth 1, a balanced encode leaves depth 2 and its map is popped. If the object
    // popped its own map, depth is 1 again: another pop would take the parent's map, so an empty
    // map is stored instead.
    const QVariantMap map = depth() > outerDepth ? popMap() : QVariantMap();
    encodeVariant(map, key);
}

void KeyedArchiver::pushMap()
{
    m_maps.append(QVariantMap());
}

QVariantMap KeyedArchiver::popMap()
{
    if (!TL_ASSERT(m_maps.size() > 1, QStringLiteral("KeyedArchiver: no nested map to pop")))
        return {};
    return m_maps.takeLast();
}

int KeyedArchiver::depth() const
{
    return m_maps.size();
}

QVariantMap KeyedArchiver::currentMap() const
{
    return m_maps.last();
}

QVariantMap KeyedArchiver::archive() const
{
    // Objects still being encoded are not in here yet.
    return m_maps.first();
}
