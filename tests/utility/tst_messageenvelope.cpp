/*
 * Checks how message maps turn into wire bytes and back: adding the sender's meta entries,
 * encoding as JSON, parsing, reading meta fields and masking secrets for logs. A small connection
 * subclass keeps the encoded bytes instead of sending them, and parsed() turns them back into a
 * map for inspection. Each test builds its own data, so the tests do not depend on their order.
 */
#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TLCommon.h"
#include "TestEnvironment.h"

#include <QtTest>

namespace {

// The smallest concrete connection: the envelope rules live in the base.
class RecordingConnection : public NetworkConnection
{
    Q_OBJECT

public:
    using NetworkConnection::NetworkConnection;

    // Holds the bytes of the latest call only; each send overwrites the previous ones.
    QByteArray lastWire;

public Q_SLOTS:
    // Encodes the map as it comes, without adding meta, unlike the two request methods below.
    void send(QVariantMap info) override { lastWire = MessageEnvelope::encode(info); }
    // Follows the full path of a request: buildMeta makes the sender entries, withMeta merges them
    // with any the caller put in the map, and encode produces the bytes. The unnamed third
    // argument plays no part.
    void sendRequest(QString request, QVariantMap info, QString) override
    {
        lastWire = MessageEnvelope::encode(MessageEnvelope::withMeta(info, buildMeta(request)));
    }
    void sendAllRequest(QString request, QVariantMap info) override { sendRequest(request, info, QString()); }
};

// Any parse failure becomes an empty map, so a bad wire text shows up as a failed comparison in
// the calling test.
QVariantMap parsed(const QByteArray &wire)
{
    QVariantMap envelope;
    const auto result = MessageEnvelope::parse(wire, &envelope);
    return result == MessageEnvelope::ParseResult::Ok ? envelope : QVariantMap();
}

}

class TestMessageEnvelope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtMetaHasTheSevenSenderEntries()
    {
        RecordingConnection connection(QStringLiteral("hubkey"), QStringLiteral("me-oc"));
        connection.sendRequest(QStringLiteral("heartbeat"), {{QStringLiteral("data"), 1}}, QString());
        const QVariantMap meta = parsed(connection.lastWire).value(QStringLiteral("!meta")).toMap();

        // QVariantMap returns its keys sorted, so the expected list must be alphabetical and a new
        // meta entry belongs at its sorted place. The values of displayName and macAddress are not
        // compared, only their presence.
        QCOMPARE(meta.keys(), (QStringList {"displayName", "groupName", "identifier", "macAddress", "request",
                                            "serverName", "tabloraVersion"}));
        QCOMPARE(meta.value("request").toString(), QStringLiteral("heartbeat"));
        QCOMPARE(meta.value("identifier").toString(), QStringLiteral("me-oc"));
        // The first constructor argument arrives as groupName, the second as identifier.
        QCOMPARE(meta.value("groupName").toString(), QStringLiteral("hubkey"));
        QCOMPARE(meta.value("serverName").toString(), TLCommon::hostName());
        // The version is pinned as a literal, so it has to change together with the one buildMeta
        // reports.
        QCOMPARE(meta.value("tabloraVersion").toString(), QStringLiteral("3.0.27"));
    }

    // The entries column counts the merged result. A caller's identifier replaces one of the 7
    // built entries, so the count stays 7; a password is a new key and gives 7 + 1 = 8; a "!meta"
    // that is a string, not a map, is dropped and leaves the 7.
    void callerMetaEntries_data()
    {
        QTest::addColumn<QVariant>("callerMeta");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("entries");

        QTest::newRow("none") << QVariant() << "me-oc" << QString() << 7;
        QTest::newRow("identifier wins") << QVariant(QVariantMap {{"identifier", "other"}}) << "other" << QString() << 7;
        QTest::newRow("password added") << QVariant(QVariantMap {{"password", "1234"}}) << "me-oc" << "1234" << 8;
        QTest::newRow("string replaced") << QVariant(QStringLiteral("junk")) << "me-oc" << QString() << 7;
    }

    void callerMetaEntries()
    {
        QFETCH(QVariant, callerMeta);
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(int, entries);

        QVariantMap info {{QStringLiteral("payload"), true}};
        // An invalid variant stands for a caller without meta, so the key is left out altogether
        // instead of being stored with an invalid value.
        if (callerMeta.isValid())
            info.insert(QStringLiteral("!meta"), callerMeta);
        const QVariantMap out = MessageEnvelope::withMeta(info, RecordingConnection("g", "me-oc").buildMeta("r"));
        const QVariantMap meta = out.value(QStringLiteral("!meta")).toMap();
        QCOMPARE(meta.size(), entries);
        QCOMPARE(meta.value("identifier").toString(), identifier);
        QCOMPARE(meta.value("password").toString(), password);
        QCOMPARE(out.value("payload").toBool(), true);
    }

    void wireIsCompactWithAscendingKeys()
    {
        // The keys are listed out of order on purpose: "!" sorts before the letters, so "!meta"
        // comes first on the wire. List elements keep their own order.
        const QVariantMap envelope {{"zeta", 1}, {"alpha", QVariantList {1, "two"}}, {"!meta", QVariantMap {{"request", "x"}}}};
        QCOMPARE(MessageEnvelope::encode(envelope),
                 QByteArray(R"({"!meta":{"request":"x"},"alpha":[1,"two"],"zeta":1})"));

        RecordingConnection connection("g", "i");
        connection.send({{"plain", "yes"}});
        QCOMPARE(connection.lastWire, QByteArray(R"({"plain":"yes"})"));
    }

    void parsing_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // The result is carried as an int, which spares registering the enum as a meta type for
        // the data table.
        QTest::addColumn<int>("result");

        QTest::newRow("object") << QByteArray(R"({"a":5})") << int(MessageEnvelope::ParseResult::Ok);
        // Valid JSON with the wrong top-level type is reported apart from text that does not
        // parse; empty input counts as the latter.
        QTest::newRow("array") << QByteArray("[1,2]") << int(MessageEnvelope::ParseResult::NotAnObject);
        QTest::newRow("not json") << QByteArray("hello") << int(MessageEnvelope::ParseResult::InvalidJson);
        QTest::newRow("empty") << QByteArray() << int(MessageEnvelope::ParseResult::InvalidJson);
        QTest::newRow("truncated") << QByteArray(R"({"a":)") << int(MessageEnvelope::ParseResult::InvalidJson);
    }

    void parsing()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, result);
        QVariantMap envelope;
        QCOMPARE(int(MessageEnvelope::parse(wire, &envelope)), result);
        // The map is examined only after a successful parse; nothing is promised here about its
        // content otherwise.
        if (result == int(MessageEnvelope::ParseResult::Ok))
            QCOMPARE(envelope.value("a").toInt(), 5);
    }

    void metaReadersNeverChangeTheMessage()
    {
        const QVariantMap noMeta {{"a", 1}};
        QCOMPARE(NetworkConnection::metaRequest(noMeta), QString());
        QCOMPARE(NetworkConnection::metaIdentifier(noMeta), QString());

        // A "!meta" that holds text instead of a map must read like a missing one: an empty
        // string, not an error.
        const QVariantMap stringMeta {{"!meta", "text"}};
        QCOMPARE(NetworkConnection::metaRequest(stringMeta), QString());

        const QVariantMap full = parsed(R"({"!meta":{"request":"validPassword","identifier":"hub"}})");
        QCOMPARE(NetworkConnection::metaRequest(full), QStringLiteral("validPassword"));
        QCOMPARE(NetworkConnection::metaIdentifier(full), QStringLiteral("hub"));
        // Both entries must still be there after the two reads.
        QCOMPARE(full.value("!meta").toMap().size(), 2);
    }

    void secretsAreRedactedForLogs()
    {
        // Secrets sit at three depths: inside the meta map, in a map within a list, and at the top
        // level. Masking goes by key, so the neighbouring "request" and "name" values have to
        // survive.
        const QVariantMap envelope {
            {"!meta", QVariantMap {{"request", "validatePassword"}, {"password", "4711"}}},
            {"data", QVariantList {QVariantMap {{"secretKey", "s3cr3t"}, {"name", "kept"}}}},
            {"apiKey", "k-123"},
        };
        const QString text = QString::fromUtf8(MessageEnvelope::encode(MessageEnvelope::redacted(envelope)));
        QVERIFY(!text.contains("4711"));
        QVERIFY(!text.contains("s3cr3t"));
        QVERIFY(!text.contains("k-123"));
        QVERIFY(text.contains("validatePassword"));
        QVERIFY(text.contains("kept"));

        // Every map that reaches a log line goes through the same filter.
        QVERIFY(!QString::fromStdString(fmt::format("{}", envelope)).contains("4711"));

        // Raw texts that do not even parse are masked too.
        const QString broken = QStringLiteral(R"({"!meta":{"password":"4711","request":"x"},)");
        // The text has a trailing comma and no closing brace, so masking cannot rely on a parsed
        // map. The "request" key must remain readable.
        QVERIFY(!MessageEnvelope::redactedText(broken).contains("4711"));
        QVERIFY(MessageEnvelope::redactedText(broken).contains("request"));
        // Here "password" appears first as a plain list element and then as a key whose value is
        // an unquoted number; the number must be masked as well.
        QVERIFY(!MessageEnvelope::redactedText(QStringLiteral(R"(["password", {"password": 12345}])")).contains("12345"));
    }
};

ORBICASTER_TEST_MAIN(TestMessageEnvelope, QCoreApplication)

#include "tst_messageenvelope.moc"
