// The keyed coding: the value codings written into archives of the exact shape readers expect and
// read back, nested objects through the archiver's and unarchiver's map stacks, the codings found
// and created through the meta-type system after the framework's start-up registration, and
// archives with missing keys, values of the wrong kind and broken values.

#include "CodingColor.h"
#include "CodingUrl.h"
#include "CodingUuid.h"
#include "KeyedArchiver.h"
#include "KeyedCodingObject.h"
#include "KeyedUnarchiver.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "UiFrameworkRegistration.h"

#include <QColor>
#include <QMetaType>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// Text and bytes describe the same uuid, with the bytes in the order the text shows them, 67 c8 77
// 0b first. A coding that copied the uuid's fields in little-endian memory order would start with
// 0b 77 c8 67 and fail the comparison.
const QUuid sampleUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"));
const QByteArray sampleUuidBytes = QByteArray::fromHex("67c8770b44f1410aab9af9b5446f13ee");

// Takes ownership of what a value coding's decode returned.
QVariant takeDecoded(const QByteArray &typeName, void *decoded)
{
    // A decode that returned null becomes an invalid variant, and value<QColor>() or
    // value<QUuid>() on that gives a default-constructed value. TestSketch::decode relies on this
    // for nested objects that could not be read.
    if (!decoded)
        return {};
    // The void pointer carries no type, so the name alone picks the cast, and it must match what
    // the coding allocated, because the unique_ptr deletes through that type. The value is copied
    // into the variant before the temporary unique_ptr frees the object at the end of the
    // statement.
    if (typeName == "CodingColor*")
        return QVariant::fromValue(*std::unique_ptr<QColor>(static_cast<QColor *>(decoded)));
    if (typeName == "CodingUrl*")
        return QVariant::fromValue(*std::unique_ptr<QUrl>(static_cast<QUrl *>(decoded)));
    if (typeName == "CodingUuid*")
        return QVariant::fromValue(*std::unique_ptr<QUuid>(static_cast<QUuid *>(decoded)));
    // qFatal does not return, so a new value coding needs a branch above before it can be used in
    // the data tables.
    qFatal("no value coding %s", typeName.constData());
}

// A coding found the way a reader of archives finds one: by its registered type name.
std::unique_ptr<QObject> createCoding(const QByteArray &typeName, QObject *parent = nullptr)
{
    // An unregistered name gives UnknownType, which has no meta-object, so the caller gets null.
    // For a registered pointer to a QObject class, the meta-object is that of the class pointed
    // to.
    const QMetaObject *metaObject = QMetaType::metaObjectForType(QMetaType::type(typeName));
    if (!metaObject)
        return nullptr;
    // newInstance reaches constructors marked Q_INVOKABLE and returns null where none matches the
    // arguments. With a parent, both the parent and the returned unique_ptr would delete the
    // object, so the unique_ptr has to end first or the object has to be detached.
    QObject *object = parent ? metaObject->newInstance(Q_ARG(QObject *, parent)) : metaObject->newInstance();
    return std::unique_ptr<QObject>(object);
}

// An object of our own holding other codable objects, as a drawing holds its pen colour.
class TestSketch : public QObject, public KeyedCodingObject
{
    Q_OBJECT
    Q_INTERFACES(KeyedCodingObject)

public:
    QString title;
    QColor pen;
    QUuid id;
    QVariant strokes;

    // This name ends up under _keyedModelClassName in the nested map that encodeObject writes, as
    // nestedObjects() checks.
    QString className() const override { return QStringLiteral("TestSketch"); }

    // The colour and uuid codings are locals that are gone when encode returns, so the archive has
    // to hold what they wrote and not refer to the codings themselves.
    void encode(KeyedArchiver &archiver) override
    {
        archiver.encodeString(title, QStringLiteral("title"));
        CodingColor color;
        color.setColor(pen);
        archiver.encodeObject(color, QStringLiteral("pen"));
        CodingUuid uuid;
        uuid.setUuid(id);
        archiver.encodeObject(uuid, QStringLiteral("id"));
        archiver.encodeVariant(strokes, QStringLiteral("strokes"));
    }

    // Fills this object and returns it, unlike the value codings, whose decode hands over a new
    // heap object. The result must therefore not go to takeDecoded, which would delete it.
    void *decode(KeyedUnarchiver &unarchiver) override
    {
        title = unarchiver.decodeString(QStringLiteral("title"));
        // The coding passed to decodeObject does the reading and also sets which class name is
        // accepted: a map marked with another class is refused, as badNestedObjects() shows.
        CodingColor color;
        // If the nested colour cannot be read, decodeObject returns null and the pen becomes an
        // invalid QColor, not black. The id below becomes a null uuid in the same way.
        pen = takeDecoded("CodingColor*", unarchiver.decodeObject(color, QStringLiteral("pen"))).value<QColor>();
        CodingUuid uuid;
        id = takeDecoded("CodingUuid*", unarchiver.decodeObject(uuid, QStringLiteral("id"))).value<QUuid>();
        // This read comes after two nested objects and finds its key because decodeObject has
        // returned to the sketch's own map by then.
        strokes = unarchiver.decodeVariant(QStringLiteral("strokes"));
        return this;
    }
};

// Keeps the messages about archive contents. The stacks' own "KeyedUnarchiver: no nested map to
// pop" does not contain "Unarchiving" and is left out, so mapStacks() looks at the unfiltered
// lines.
QStringList unarchivingLines(const LogCapture &log)
{
    return log.lines().filter(QStringLiteral("Unarchiving"));
}

}

class TestKeyedCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the test functions, even when a single one is selected. The
    // tests that call createCoding depend on the registration made here.
    void initTestCase()
    {
        // Nothing before the framework's start-up registration knows the codings by name.
        QCOMPARE(QMetaType::type("CodingColor*"), int(QMetaType::UnknownType));
        // The order matters: the check above must come before the registration. It looks the type
        // up by string because qMetaTypeId<CodingColor *>() would itself register the type and
        // spoil the check.
        ApplicationLogging::instance();
        registerUiFrameworkQmlTypes();
    }

    void createdThroughMetaObject_data()
    {
        // The type name, with its star, is what the meta-type system knows; the archive class name
        // is what className() returns and what marks a nested map. The two are unrelated strings,
        // so a reader needs both.
        QTest::addColumn<QByteArray>("typeName");
        QTest::addColumn<QString>("archiveClassName");
        QTest::newRow("colour") << QByteArray("CodingColor*") << "ZKColor";
        QTest::newRow("url") << QByteArray("CodingUrl*") << "NSURL";
        QTest::newRow("uuid") << QByteArray("CodingUuid*") << "NSUUID";
    }

    void createdThroughMetaObject()
    {
        QFETCH(QByteArray, typeName);
        QFETCH(QString, archiveClassName);

        QObject parent;
        // One pass without a parent and one with, covering both constructor calls in createCoding.
        // The cast is needed because a braced list of nullptr and a QObject pointer has no common
        // type to deduce.
        for (QObject *expectedParent : {static_cast<QObject *>(nullptr), &parent}) {
            std::unique_ptr<QObject> coding = createCoding(typeName, expectedParent);
            QVERIFY(coding);
            // chopped(1) drops the star, so "CodingColor*" is compared with the class name
            // "CodingColor".
            QCOMPARE(coding->metaObject()->className(), typeName.chopped(1).constData());
            QCOMPARE(coding->parent(), expectedParent);
            auto *codable = qobject_cast<KeyedCodingObject *>(coding.get());
            QVERIFY(codable);
            QCOMPARE(codable->className(), archiveClassName);
            // Detached from the parent, the coding is owned by the unique_ptr alone, which deletes
            // it at the end of this pass.
            if (expectedParent)
                coding->setParent(nullptr);
        }
    }

    void qobjectCast()
    {
        TestSketch sketch;
        QObject *object = &sketch;
        // KeyedCodingObject is the second base, so its address inside the sketch differs from the
        // QObject's. The cast has to return the adjusted pointer, which static_cast works out
        // independently.
        QCOMPARE(qobject_cast<KeyedCodingObject *>(object), static_cast<KeyedCodingObject *>(&sketch));
        QObject plain;
        // A QObject that does not declare the interface through Q_INTERFACES gives null, which is
        // how a coding can be told from other objects.
        QCOMPARE(qobject_cast<KeyedCodingObject *>(&plain), nullptr);
    }

    // Each value written through its coding, compared with the exact map readers of the format
    // expect, and read back.
    void roundTrip_data()
    {
        // The decoded value has its own column because a round trip may lose precision: a channel
        // of 0x1234 is written as 12 and comes back as 0x1212, which is not equal to the colour
        // that went in.
        QTest::addColumn<QByteArray>("typeName");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("archive");
        QTest::addColumn<QVariant>("decoded");

        // An opaque colour is written with six digits, others with eight. The invalid colour is
        // written as empty text, so the key is still present, and it must read back as invalid
        // without a log line.
        const auto colour = [](const char *name, const QColor &value, const QVariant &written, const QColor &decoded) {
            QTest::newRow(name) << QByteArray("CodingColor*") << QByteArray("color") << QVariant(value)
                                << QVariantMap{{QStringLiteral("scolor"), written}} << QVariant(decoded);
        };
        colour("colour", QColor(0x12, 0xab, 0x9f), QStringLiteral("#12ab9f"), QColor(0x12, 0xab, 0x9f));
        colour("named colour", QColor(Qt::red), QStringLiteral("#ff0000"), QColor(Qt::red));
        // Alpha comes first: red 12, green ab, blue 9f and alpha 80 give #8012ab9f.
        colour("colour with alpha", QColor(0x12, 0xab, 0x9f, 0x80), QStringLiteral("#8012ab9f"),
               QColor(0x12, 0xab, 0x9f, 0x80));
        // Without its alpha digits this would be #000000 and come back as opaque black.
        colour("transparent", QColor(Qt::transparent), QStringLiteral("#00000000"), QColor(0, 0, 0, 0));
        // Written as black, it would come back as a colour that was never chosen.
        colour("invalid colour", QColor(), QString(), QColor());
        // The archive keeps eight bits a channel.
        colour("wide colour", QColor::fromRgba64(0x1234, 0xabcd, 0x9f9f), QStringLiteral("#12ab9f"),
               QColor(0x12, 0xab, 0x9f));

        // Written as people read them: decoded where that is unambiguous, the host in ASCII.
        const auto url = [](const char *name, const QString &text, const QString &written) {
            // The expected result is the parsed input URL, so the readable text in the archive has
            // to parse back to an equal URL even though its escapes were decoded.
            QTest::newRow(name) << QByteArray("CodingUrl*") << QByteArray("url") << QVariant(QUrl(text))
                                << QVariantMap{{QStringLiteral("NS.relative"), written}} << QVariant(QUrl(text));
        };
        // %20 is written as a space and %C3%A4 as ä, while ?, & and # stay in place as delimiters.
        url("absolute url", QStringLiteral("https://example.org/board/a%20b?x=1&y=%C3%A4#frag"),
            QStringLiteral("https://example.org/board/a b?x=1&y=ä#frag"));
        url("relative url", QStringLiteral("../images/pen.png"), QStringLiteral("../images/pen.png"));
        url("relative url with query", QStringLiteral("sketch?id=7#top"), QStringLiteral("sketch?id=7#top"));
        url("file url", QStringLiteral("file:///tmp/a b.png"), QStringLiteral("file:///tmp/a b.png"));
        url("international url", QStringLiteral("https://bücher.example/straße"),
            QStringLiteral("https://xn--bcher-kva.example/straße"));
        // An empty URL still writes its key, with empty text, and reading that back is not
        // reported.
        url("empty url", QString(), QString());

        QTest::newRow("uuid") << QByteArray("CodingUuid*") << QByteArray("uuid") << QVariant(sampleUuid)
                              << QVariantMap{{QStringLiteral("NS.uuidbytes"), sampleUuidBytes}} << QVariant(sampleUuid);
        // A null uuid is written as sixteen zero bytes, not skipped or left empty. An empty byte
        // array is a length error on reading, as badInput_data() shows.
        QTest::newRow("null uuid") << QByteArray("CodingUuid*") << QByteArray("uuid") << QVariant(QUuid())
                                   << QVariantMap{{QStringLiteral("NS.uuidbytes"), QByteArray(16, '\0')}}
                                   << QVariant(QUuid());
    }

    void roundTrip()
    {
        QFETCH(QByteArray, typeName);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, archive);
        QFETCH(QVariant, decoded);

        std::unique_ptr<QObject> coding = createCoding(typeName);
        QVERIFY(coding);
        // setProperty returns false for a name the class does not declare and merely adds a
        // dynamic property, so the check catches a misspelt or missing property.
        QVERIFY(coding->setProperty(property, value));
        auto *codable = qobject_cast<KeyedCodingObject *>(coding.get());

        LogCapture log;
        KeyedArchiver archiver;
        codable->encode(archiver);
        // Comparing the whole map also catches extra keys. No class name appears here because
        // encode writes straight into the root map; the marker belongs to objects nested through
        // encodeObject.
        QCOMPARE(archiver.archive(), archive);
        // The values keep their kinds: text stays text and bytes stay bytes.
        for (auto it = archive.cbegin(); it != archive.cend(); ++it)
            QCOMPARE(archiver.archive().value(it.key()).userType(), it.value().userType());

        KeyedUnarchiver unarchiver(archiver.archive());
        const QVariant result = takeDecoded(typeName, codable->decode(unarchiver));
        QCOMPARE(result, decoded);
        if (typeName == "CodingColor*")
            QCOMPARE(result.value<QColor>().alpha(), decoded.value<QColor>().alpha());
        // A value the coding wrote itself must be read without complaint, including the invalid
        // colour, the empty URL and the null uuid.
        QCOMPARE(unarchivingLines(log), QStringList());
    }

    // Nested objects go into maps of their own, marked with their class names, and the stacks
    // come back to the root map afterwards.
    void nestedObjects()
    {
        // The strokes are plain variants that happen to carry a class name. encodeVariant and
        // decodeVariant must pass them through unchanged and not treat them as nested objects.
        const QVariantList strokes{QVariantMap{{QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKDrawingLine")},
                                               {QStringLiteral("points"), QStringList{QStringLiteral("{1,2}")}}}};
        TestSketch sketch;
        sketch.title = QStringLiteral("Plan");
        sketch.pen = QColor(0x80, 0x10, 0x20, 0x40);
        sketch.id = sampleUuid;
        sketch.strokes = strokes;

        KeyedArchiver archiver;
        // The texts before and after the sketch show that writing starts in the root map and
        // returns to it: both must end up beside "root", not inside it.
        archiver.encodeString(QStringLiteral("before"), QStringLiteral("note"));
        archiver.encodeObject(sketch, QStringLiteral("root"));
        archiver.encodeString(QStringLiteral("after"), QStringLiteral("tail"));
        QCOMPARE(archiver.depth(), 1);

        // Pen and id are two levels below the root, so the stack is exercised while one object is
        // already being encoded. The pen's red 80, green 10, blue 20 and alpha 40 become
        // #40801020.
        const QVariantMap expected{
            {QStringLiteral("note"), QStringLiteral("before")},
            {QStringLiteral("tail"), QStringLiteral("after")},
            {QStringLiteral("root"),
             QVariantMap{
                 {QStringLiteral("_keyedModelClassName"), QStringLiteral("TestSketch")},
                 {QStringLiteral("title"), QStringLiteral("Plan")},
                 {QStringLiteral("pen"), QVariantMap{{QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKColor")},
                                                     {QStringLiteral("scolor"), QStringLiteral("#40801020")}}},
                 {QStringLiteral("id"), QVariantMap{{QStringLiteral("_keyedModelClassName"), QStringLiteral("NSUUID")},
                                                    {QStringLiteral("NS.uuidbytes"), sampleUuidBytes}}},
                 {QStringLiteral("strokes"), strokes},
             }},
        };
        QCOMPARE(archiver.archive(), expected);

        LogCapture log;
        KeyedUnarchiver unarchiver(archiver.archive());
        TestSketch read;
        // decodeObject passes on what the object's decode returned, which for TestSketch is the
        // object itself.
        QCOMPARE(unarchiver.decodeObject(read, QStringLiteral("root")), static_cast<void *>(&read));
        QCOMPARE(unarchiver.depth(), 1);
        QCOMPARE(read.title, sketch.title);
        QCOMPARE(read.pen, sketch.pen);
        QCOMPARE(read.id, sketch.id);
        QCOMPARE(read.strokes, QVariant(strokes));
        // Reads after the nested object come from the root map again.
        QCOMPARE(unarchiver.decodeString(QStringLiteral("tail")), QStringLiteral("after"));
        // "title" exists in the sketch's map but not in the root, so empty text shows that the
        // nested map is no longer consulted. A missing key is silent in decodeString, which the
        // next check relies on.
        QCOMPARE(unarchiver.decodeString(QStringLiteral("title")), QString());
        QCOMPARE(unarchivingLines(log), QStringList());
    }

    void mapStacks()
    {
        KeyedArchiver archiver;
        QCOMPARE(archiver.depth(), 1);
        archiver.encodeString(QStringLiteral("a"), QStringLiteral("key"));
        // A pushed map starts empty and hides the root for writing: "b" and then "c" go under the
        // same key in the new map, the second replacing the first, while the root keeps "a".
        archiver.pushMap();
        QCOMPARE(archiver.depth(), 2);
        archiver.encodeString(QStringLiteral("b"), QStringLiteral("key"));
        archiver.encodeString(QStringLiteral("c"), QStringLiteral("key"));
        QCOMPARE(archiver.currentMap(), (QVariantMap{{QStringLiteral("key"), QStringLiteral("c")}}));
        // popMap hands the finished map to the caller and does not store it in the map below, so
        // the archive still holds just "a". A caller that wants it nested has to put it there.
        QCOMPARE(archiver.popMap(), (QVariantMap{{QStringLiteral("key"), QStringLiteral("c")}}));
        QCOMPARE(archiver.archive(), (QVariantMap{{QStringLiteral("key"), QStringLiteral("a")}}));

        LogCapture log;
        // The root map is the archive: popping it is refused and it stays whole.
        QCOMPARE(archiver.popMap(), QVariantMap());
        QCOMPARE(archiver.depth(), 1);
        QCOMPARE(archiver.archive(), (QVariantMap{{QStringLiteral("key"), QStringLiteral("a")}}));
        // Writing still works after the refused pop: "key" and "other" make two entries.
        archiver.encodeString(QStringLiteral("d"), QStringLiteral("other"));
        QCOMPARE(archiver.archive().size(), 2);

        const QVariantMap inner{{QStringLiteral("key"), QStringLiteral("inner")}};
        // Covers a map, a hash, which is accepted as a map too, and a text that cannot be entered.
        KeyedUnarchiver unarchiver({{QStringLiteral("key"), QStringLiteral("outer")},
                                    {QStringLiteral("nested"), inner},
                                    {QStringLiteral("hash"), QVariantHash{{QStringLiteral("key"), QStringLiteral("hashed")}}},
                                    {QStringLiteral("text"), QStringLiteral("no map")}});
        QVERIFY(unarchiver.pushMap(QStringLiteral("nested")));
        QCOMPARE(unarchiver.depth(), 2);
        QCOMPARE(unarchiver.decodeString(QStringLiteral("key")), QStringLiteral("inner"));
        // Lookups see the innermost map alone. "nested" is a key of the root and is not found from
        // inside, so an outer value cannot stand in for a missing inner one.
        QVERIFY(!unarchiver.containsKey(QStringLiteral("nested")));
        unarchiver.popMap();
        QVERIFY(unarchiver.pushMap(QStringLiteral("hash")));
        QCOMPARE(unarchiver.decodeString(QStringLiteral("key")), QStringLiteral("hashed"));
        unarchiver.popMap();
        // One pop more than there were pushes: the first left the hash and returned to the root,
        // this one is refused with a log line and leaves the depth at 1.
        unarchiver.popMap();
        QCOMPARE(unarchiver.depth(), 1);
        QCOMPARE(unarchiver.decodeString(QStringLiteral("key")), QStringLiteral("outer"));

        // A failed pushMap leaves the stack as it was, so a caller must pop only after a push that
        // returned true.
        QVERIFY(!unarchiver.pushMap(QStringLiteral("text")));
        QVERIFY(!unarchiver.pushMap(QStringLiteral("absent")));
        QCOMPARE(unarchiver.depth(), 1);

        const QStringList lines = log.lines();
        // "KeyedArchiver:" is not part of "KeyedUnarchiver:", so each filter proves that its own
        // class reported the refused pop.
        QVERIFY(!lines.filter(QStringLiteral("KeyedArchiver: no nested map to pop")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("KeyedUnarchiver: no nested map to pop")).isEmpty());
        QVERIFY2(lines.contains(QStringLiteral("Unarchiving: key text holds QString where an object's map was expected")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("Unarchiving: archive does not contain key absent")));
    }

    // What a drawing reads its strokes with: the value as it is, or an invalid one with a line.
    void decodeVariant()
    {
        const QVariantList strokes{QVariantMap{{QStringLiteral("compositionMode"), 2}}};
        // "empty" is present but holds an invalid variant. Presence of the key decides whether a
        // line is logged, not validity of the value, so it reads back silently while "missing" is
        // reported.
        KeyedUnarchiver unarchiver({{QStringLiteral("drawingPaths"), strokes}, {QStringLiteral("empty"), QVariant()}});

        LogCapture log;
        QCOMPARE(unarchiver.decodeVariant(QStringLiteral("drawingPaths")), QVariant(strokes));
        QCOMPARE(unarchiver.decodeVariant(QStringLiteral("empty")), QVariant());
        QCOMPARE(unarchivingLines(log), QStringList());

        QVERIFY(!unarchiver.decodeVariant(QStringLiteral("missing")).isValid());
        QCOMPARE(unarchivingLines(log), QStringList{QStringLiteral("Unarchiving: archive does not contain key missing")});
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("typeName");
        QTest::addColumn<QVariantMap>("archive");
        QTest::addColumn<QVariant>("decoded");
        // The start of the one log line expected, or empty text where nothing may be logged.
        // Missing keys are silent for the value codings; a key that is present with a bad value is
        // reported.
        QTest::addColumn<QString>("line");

        const QString scolor = QStringLiteral("scolor");
        const QString relative = QStringLiteral("NS.relative");
        const QString uuidBytes = QStringLiteral("NS.uuidbytes");
        // These are valid variants holding an invalid colour and a null uuid: on bad input the
        // codings still return a value of their type.
        const QVariant noColour = QVariant(QColor());
        const QVariant noUuid = QVariant(QUuid());

        QTest::newRow("colour missing") << QByteArray("CodingColor*") << QVariantMap() << noColour << QString();
        // QVariant could turn this int into the text "16711680"; the kind is checked instead, and
        // the message names the kind found.
        QTest::newRow("colour as a number") << QByteArray("CodingColor*") << QVariantMap{{scolor, 0xff0000}} << noColour
                                            << "Unarchiving: key scolor holds int where text was expected";
        QTest::newRow("colour as a map") << QByteArray("CodingColor*") << QVariantMap{{scolor, QVariantMap()}} << noColour
                                         << "Unarchiving: key scolor holds QVariantMap where text was expected";
        QTest::newRow("colour as null") << QByteArray("CodingColor*") << QVariantMap{{scolor, QVariant()}} << noColour
                                        << "Unarchiving: key scolor holds no value where text was expected";
        // Five hex digits match none of the # forms QColor parses.
        QTest::newRow("colour text cut") << QByteArray("CodingColor*") << QVariantMap{{scolor, QStringLiteral("#12ab9")}}
                                         << noColour << "Unarchiving: \"#12ab9\" under key scolor is no colour";
        // The message quotes the first 64 of the 100000 characters, so a huge broken value cannot
        // flood the log.
        QTest::newRow("colour text long")
            << QByteArray("CodingColor*") << QVariantMap{{scolor, QString(100000, QLatin1Char('f'))}} << noColour
            << "Unarchiving: \"" + QString(64, QLatin1Char('f')) + "\" under key scolor is no colour";

        QTest::newRow("url missing") << QByteArray("CodingUrl*") << QVariantMap() << QVariant(QUrl()) << QString();
        QTest::newRow("url as bytes") << QByteArray("CodingUrl*")
                                      << QVariantMap{{relative, QByteArray("https://example.org/")}} << QVariant(QUrl())
                                      << "Unarchiving: key NS.relative holds QByteArray where text was expected";
        // Tolerant parsing mends what it can; what it cannot mend is kept as an invalid URL.
        QTest::newRow("url mended") << QByteArray("CodingUrl*") << QVariantMap{{relative, QStringLiteral("http://h/a b%zz")}}
                                    << QVariant(QUrl(QStringLiteral("http://h/a%20b%25zz"))) << QString();
        // The IPv6 host lacks its closing bracket, which tolerant parsing cannot mend. The
        // expected line stops after the colon because what follows depends on the parser's own
        // wording.
        QTest::newRow("url broken") << QByteArray("CodingUrl*") << QVariantMap{{relative, QStringLiteral("http://[::1")}}
                                    << QVariant(QUrl(QStringLiteral("http://[::1"), QUrl::TolerantMode))
                                    << "Unarchiving: the URL under key NS.relative does not parse: ";

        QTest::newRow("uuid missing") << QByteArray("CodingUuid*") << QVariantMap() << noUuid << QString();
        // Lengths 15, 17 and 0 surround the one accepted, 16: short bytes are not padded and long
        // ones not cut.
        QTest::newRow("uuid bytes short") << QByteArray("CodingUuid*") << QVariantMap{{uuidBytes, sampleUuidBytes.left(15)}}
                                          << noUuid << "Unarchiving: 15 bytes under key NS.uuidbytes where a uuid has 16";
        QTest::newRow("uuid bytes long") << QByteArray("CodingUuid*") << QVariantMap{{uuidBytes, sampleUuidBytes + "x"}}
                                         << noUuid << "Unarchiving: 17 bytes under key NS.uuidbytes where a uuid has 16";
        QTest::newRow("uuid bytes empty") << QByteArray("CodingUuid*") << QVariantMap{{uuidBytes, QByteArray()}} << noUuid
                                          << "Unarchiving: 0 bytes under key NS.uuidbytes where a uuid has 16";
        // QUuid could parse this text, but the key must hold bytes, so it is refused by kind.
        QTest::newRow("uuid as text") << QByteArray("CodingUuid*")
                                      << QVariantMap{{uuidBytes, sampleUuid.toString()}} << noUuid
                                      << "Unarchiving: key NS.uuidbytes holds QString where bytes were expected";
    }

    void badInput()
    {
        QFETCH(QByteArray, typeName);
        QFETCH(QVariantMap, archive);
        QFETCH(QVariant, decoded);
        QFETCH(QString, line);

        std::unique_ptr<QObject> coding = createCoding(typeName);
        auto *codable = qobject_cast<KeyedCodingObject *>(coding.get());
        QVERIFY(codable);

        LogCapture log;
        KeyedUnarchiver unarchiver(archive);
        const QVariant result = takeDecoded(typeName, codable->decode(unarchiver));
        QCOMPARE(result, decoded);
        const QStringList lines = unarchivingLines(log);
        if (line.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            // One bad value gives exactly one line, so a problem is not reported again further up
            // the decoding.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(line), qPrintable(lines.first()));
        }
    }

    // A nested object whose map is missing, of the wrong kind or of another class is not read.
    void badNestedObjects()
    {
        const QVariantMap colourMap{{QStringLiteral("_keyedModelClassName"), QStringLiteral("ZKColor")},
                                    {QStringLiteral("scolor"), QStringLiteral("#ff0000")}};
        KeyedUnarchiver unarchiver({{QStringLiteral("pen"), colourMap},
                                    {QStringLiteral("text"), QStringLiteral("#ff0000")},
                                    {QStringLiteral("unnamed"), QVariantMap{{QStringLiteral("scolor"), QStringLiteral("#00ff00")}}}});

        LogCapture log;
        CodingUuid uuid;
        // The map itself is sound, but its class name is ZKColor and CodingUuid asks for NSUUID,
        // so it is refused before the uuid coding could look for its bytes.
        QCOMPARE(unarchiver.decodeObject(uuid, QStringLiteral("pen")), nullptr);
        CodingColor colour;
        QCOMPARE(unarchiver.decodeObject(colour, QStringLiteral("text")), nullptr);
        QCOMPARE(unarchiver.decodeObject(colour, QStringLiteral("absent")), nullptr);
        // Three refusals must leave the stack at the root; a map left entered would make the later
        // reads look in the wrong place.
        QCOMPARE(unarchiver.depth(), 1);
        QCOMPARE(unarchivingLines(log),
                 (QStringList{QStringLiteral("Unarchiving: key pen holds an object of class ZKColor where NSUUID was expected"),
                              QStringLiteral("Unarchiving: key text holds QString where an object's map was expected"),
                              QStringLiteral("Unarchiving: archive does not contain key absent")}));

        // A map without a class name is read as what the reader asks for.
        QCOMPARE(takeDecoded("CodingColor*", unarchiver.decodeObject(colour, QStringLiteral("unnamed"))),
                 QVariant(QColor(Qt::green)));
        // The map refused for CodingUuid above can still be read by the matching coding, so a
        // refusal neither uses up nor changes the entry.
        QCOMPARE(takeDecoded("CodingColor*", unarchiver.decodeObject(colour, QStringLiteral("pen"))),
                 QVariant(QColor(Qt::red)));
        QCOMPARE(unarchiver.depth(), 1);
    }
};

// QColor is a plain value type, so a QCoreApplication is enough and no display is needed. The moc
// output is included below because the Q_OBJECT classes are defined in this source file and not in
// a header.
ORBICASTER_TEST_MAIN(TestKeyedCoding, QCoreApplication)

#include "tst_keyedcoding.moc"
