/*
 * Walks the archive in the nesting it was written with: decodeObject enters the map under a key,
 * checks the class name it records, lets the object read its values through this same unarchiver
 * and then leaves the map. The typed readers compare the stored type exactly rather than rely on
 * QVariant's conversions, so a value of another kind counts as unusable even where Qt could
 * convert it.
 */
#include "KeyedUnarchiver.h"

#include "ApplicationLogging.h"
#include "KeyedCodingObject.h"

namespace {

// What a log line says about a value from the archive: its kind, never its content, which may be
// large or hostile.
QString kindOf(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("no value");
    return QString::fromLatin1(value.typeName());
}

}

KeyedUnarchiver::KeyedUnarchiver(QVariantMap archive, QObject *parent)
    : QObject(parent)
    , m_maps{archive}
{
}

bool KeyedUnarchiver::containsKey(QString key) const
{
    return m_maps.last().contains(key);
}

QByteArray KeyedUnarchiver::decodeBytes(QString key) const
{
    const QVariantMap &map = m_maps.last();
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return {};
    // toByteArray would also convert text, turning the string "12" into two bytes; the exact type
    // check refuses it.
    if (it->userType() != QMetaType::QByteArray) {
        OCLOG_WARN("Unarchiving: key {} holds {} where bytes were expected", key, kindOf(*it));
        return {};
    }
    return it->toByteArray();
}

QString KeyedUnarchiver::decodeString(QString key) const
{
    const QVariantMap &map = m_maps.last();
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return {};
    // Without this check a stored number 5 would come back as the text "5".
    if (it->userType() != QMetaType::QString) {
        OCLOG_WARN("Unarchiving: key {} holds {} where text was expected", key, kindOf(*it));
        return {};
    }
    return it->toString();
}

QVariant KeyedUnarchiver::decodeVariant(QString key) const
{
    const QVariantMap &map = m_maps.last();
    const auto it = map.constFind(key);
    if (it == map.constEnd()) {
        // Absence is an error here, unlike in the typed readers, so a caller with an optional key
        // asks containsKey first.
        OCLOG_ERROR("Unarchiving: archive does not contain key {}", key);
        return {};
    }
    return *it;
}

void *KeyedUnarchiver::decodeObject(KeyedCodingObject &object, QString key)
{
    // pushMap has logged the reason and added nothing to the stack, so there is nothing to undo.
    if (!pushMap(key))
        return nullptr;
    // A map that records no class name, or one that is not text, gives an empty string here and
    // passes the check below. A recorded name is refused when the object itself names no class.
    const QString recorded = currentClassName();
    const QString expected = object.className();
    // A map of another class would be read under keys that mean something else there.
    if (!recorded.isEmpty() && recorded != expected) {
        // The recorded name comes from the archive and can have any length, so at most 64
        // characters of it are logged.
        OCLOG_WARN("Unarchiving: key {} holds an object of class {} where {} was expected", key,
                   recorded.left(64), expected);
        // The map was already entered; returning without leaving it would have the caller read its
        // next keys from the refused map.
        popMap();
        return nullptr;
    }
    const int innerDepth = depth();
    void *result = object.decode(*this);
    // An object that left maps of its own open would have the caller read from the wrong map.
    if (!TL_ASSERT(depth() == innerDepth, QStringLiteral("%1 left %2 maps open while decoding")
                                              .arg(expected)
                                              .arg(depth() - innerDepth))) {
        while (depth() > innerDepth)
            popMap();
    }
    popMap();
    return result;
}

bool KeyedUnarchiver::pushMap(QString key)
{
    const QVariantMap &map = m_maps.last();
    const auto it = map.constFind(key);
    if (it == map.constEnd()) {
        OCLOG_ERROR("Unarchiving: archive does not contain key {}", key);
        return false;
    }
    // Other kinds are refused because toMap would turn them into an empty map, and each key would
    // then merely seem to be missing.
    if (it->userType() != QMetaType::QVariantMap && it->userType() != QMetaType::QVariantHash) {
        OCLOG_WARN("Unarchiving: key {} holds {} where an object's map was expected", key, kindOf(*it));
        return false;
    }
    // toMap yields a separate map before the append, which may move the list's storage; map and it
    // refer into that storage and are not used afterwards.
    m_maps.append(it->toMap());
    return true;
}

void KeyedUnarchiver::popMap()
{
    if (!TL_ASSERT(m_maps.size() > 1, QStringLiteral("KeyedUnarchiver: no nested map to pop")))
        return;
    m_maps.removeLast();
}

int KeyedUnarchiver::depth() const
{
    return m_maps.size();
}

QVariantMap KeyedUnarchiver::currentMap() const
{
    return m_maps.last();
}

QString KeyedUnarchiver::currentClassName() const
{
    // An absent key gives an invalid variant, which fails the type test just as a number would.
    const QVariant name = m_maps.last().value(QLatin1String(KeyedCodingObject::classNameKey));
    return name.userType() == QMetaType::QString ? name.toString() : QString();
}
