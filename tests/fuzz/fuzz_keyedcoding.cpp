// Keyed archives: an archive may come from a file or from a peer and hold anything. The input is
// a script that builds a map: entries under the keys the codings read (or any other key), with
// values of every kind an archive can carry (text, bytes, numbers, flags, nothing, nested maps
// and lists, colours, URLs and uuids). Each value coding is decoded from that map, at its root and
// as a nested object under "nested". Beyond not crashing: every decode gives a value of its kind;
// a uuid comes only from exactly 16 bytes, a colour only from text that names one, a URL only from
// text; a nested object of another class is refused; the map stacks are back at the root
// afterwards; and a decoded value, written again and read back, stays the same.

#include "CodingColor.h"
#include "CodingUrl.h"
#include "CodingUuid.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <QColor>
#include <QUrl>
#include <QUuid>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <memory>

namespace {

const QString colorKey = QLatin1String(CodingColor::colorKey);
const QString relativeKey = QLatin1String(CodingUrl::relativeKey);
const QString bytesKey = QLatin1String(CodingUuid::bytesKey);
const QString nestedKey = QStringLiteral("nested");

QString keyFrom(FuzzInput &input)
{
    static const QString keys[] = {colorKey, relativeKey, bytesKey,
                                   QLatin1String(KeyedCodingObject::classNameKey), nestedKey,
                                   QStringLiteral("drawingPaths")};
    const uint8_t choice = input.byte();
    if (choice < 240)
        return keys[choice % 6];
    return QString::fromUtf8(input.until('\0'));
}

QVariantMap mapFrom(FuzzInput &input, int depth);

QVariant valueFrom(FuzzInput &input, int depth)
{
    switch (input.byte() % 13) {
    case 0:
        return QString::fromUtf8(input.until('\0'));
    case 1:
        return input.until('\0');
    case 2:
        // Counted, so that bytes of any value and of every length near 16 come easily.
        return input.bytes(input.byte());
    case 3:
        return int(input.number(4));
    case 4: {
        const quint64 bits = input.number(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case 5:
        return bool(input.byte() & 1);
    case 6:
        return QVariant();
    case 7:
        return depth < 4 ? QVariant(mapFrom(input, depth + 1)) : QVariant();
    case 8: {
        QVariantList list;
        const int count = depth < 4 ? input.byte() % 4 : 0;
        for (int i = 0; i < count; ++i)
            list.append(valueFrom(input, depth + 1));
        return list;
    }
    case 9:
        return QColor::fromRgba(QRgb(input.number(4)));
    case 10:
        return QUrl(QString::fromUtf8(input.until('\0')));
    case 11:
        return QUuid::fromRfc4122(input.bytes(16));
    default:
        return depth < 4 ? QVariant(QVariant(mapFrom(input, depth + 1)).toHash()) : QVariant();
    }
}

QVariantMap mapFrom(FuzzInput &input, int depth)
{
    QVariantMap map;
    // The root map takes the rest of the input; nested maps a few entries.
    const int count = depth == 0 ? 64 : input.byte() % 6;
    for (int i = 0; i < count && !input.atEnd(); ++i) {
        const QString key = keyFrom(input);
        map.insert(key, valueFrom(input, depth));
    }
    return map;
}

template <typename Value>
Value take(void *decoded)
{
    FUZZ_EXPECT(decoded);
    return *std::unique_ptr<Value>(static_cast<Value *>(decoded));
}

// Writes the value through its coding and reads it back.
template <typename Value, typename Coding>
Value reencoded(Coding &coding, const Value &value, void (Coding::*set)(const Value &))
{
    (coding.*set)(value);
    KeyedArchiver archiver;
    coding.encode(archiver);
    FUZZ_EXPECT(archiver.depth() == 1);
    KeyedUnarchiver unarchiver(archiver.archive());
    return take<Value>(coding.decode(unarchiver));
}

QColor expectedColor(const QVariantMap &map)
{
    const QVariant value = map.value(colorKey);
    if (value.userType() != QMetaType::QString || !QColor::isValidColor(value.toString()))
        return QColor();
    return QColor(value.toString());
}

void checkColor(const QVariantMap &map, const QColor &color)
{
    const QColor expected = expectedColor(map);
    FUZZ_EXPECT(color.isValid() == expected.isValid());
    if (!color.isValid())
        return;
    FUZZ_EXPECT(color.rgba() == expected.rgba());
    CodingColor coding;
    // The archive keeps eight bits a channel.
    const QColor again = reencoded(coding, color, &CodingColor::setColor);
    FUZZ_EXPECT(again.isValid());
    FUZZ_EXPECT(again.rgba() == color.rgba());
}

void checkUrl(const QVariantMap &map, const QUrl &url)
{
    const QVariant value = map.value(relativeKey);
    if (value.userType() != QMetaType::QString) {
        FUZZ_EXPECT(url.isEmpty());
        return;
    }
    FUZZ_EXPECT(url == QUrl(value.toString(), QUrl::TolerantMode));
    if (!url.isValid())
        return;
    CodingUrl coding;
    FUZZ_EXPECT(reencoded(coding, url, &CodingUrl::setUrl) == url);
}

void checkUuid(const QVariantMap &map, const QUuid &uuid)
{
    const QVariant value = map.value(bytesKey);
    if (value.userType() == QMetaType::QByteArray && value.toByteArray().size() == 16)
        FUZZ_EXPECT(uuid == QUuid::fromRfc4122(value.toByteArray()));
    else
        FUZZ_EXPECT(uuid.isNull());
    CodingUuid coding;
    FUZZ_EXPECT(reencoded(coding, uuid, &CodingUuid::setUuid) == uuid);
}

void checkRoot(const QVariantMap &map)
{
    KeyedUnarchiver unarchiver(map);
    CodingColor color;
    checkColor(map, take<QColor>(color.decode(unarchiver)));
    CodingUrl url;
    checkUrl(map, take<QUrl>(url.decode(unarchiver)));
    CodingUuid uuid;
    checkUuid(map, take<QUuid>(uuid.decode(unarchiver)));
    FUZZ_EXPECT(unarchiver.depth() == 1);

    for (const QString &key : map.keys()) {
        // By kind: a NaN in the value would make the values themselves unequal.
        FUZZ_EXPECT(unarchiver.decodeVariant(key).userType() == map.value(key).userType());
        unarchiver.decodeBytes(key);
        unarchiver.decodeString(key);
    }
}

// Decodes the coding from the map under "nested", if that is one it may read.
template <typename Value, typename Coding>
void checkNested(const QVariantMap &map, void (*check)(const QVariantMap &, const Value &))
{
    KeyedUnarchiver unarchiver(map);
    Coding coding;
    void *decoded = unarchiver.decodeObject(coding, nestedKey);
    FUZZ_EXPECT(unarchiver.depth() == 1);

    const QVariant nested = map.value(nestedKey);
    const bool isMap = nested.userType() == QMetaType::QVariantMap || nested.userType() == QMetaType::QVariantHash;
    const QVariantMap nestedMap = isMap ? nested.toMap() : QVariantMap();
    const QVariant className = nestedMap.value(QLatin1String(KeyedCodingObject::classNameKey));
    const bool otherClass = className.userType() == QMetaType::QString && !className.toString().isEmpty()
                            && className.toString() != coding.className();
    if (!isMap || otherClass) {
        FUZZ_EXPECT(!decoded);
        return;
    }
    check(nestedMap, take<Value>(decoded));
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const QVariantMap map = mapFrom(input, 0);
    checkRoot(map);
    checkNested<QColor, CodingColor>(map, checkColor);
    checkNested<QUrl, CodingUrl>(map, checkUrl);
    checkNested<QUuid, CodingUuid>(map, checkUuid);
    return 0;
}
