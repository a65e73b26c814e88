// Whatever a peer on the network sends goes through the envelope parser and, in verbose logs,
// through the redactor. A fixed-seed run of random and mangled inputs must never crash them and
// must keep their promises; a failure names the seed, the round and the input, so it reproduces.

#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

namespace {

constexpr quint32 seed = 0x0b1c4a57;
constexpr int rounds = 20000;

const QByteArray secret = QByteArrayLiteral("S3CRET");
const QByteArray byteOrderMark = QByteArrayLiteral("\xef\xbb\xbf");

const QList<QByteArray> &validEnvelopes()
{
    static const QList<QByteArray> envelopes = [] {
        const QVariantMap maps[] = {
            {{QStringLiteral("!meta"), QVariantMap {{QStringLiteral("request"), QStringLiteral("validatePassword")},
                                                    {QStringLiteral("identifier"), QStringLiteral("laptop-1")}}}},
            {{QStringLiteral("!meta"), QVariantMap {{QStringLiteral("request"), QStringLiteral("webRTCMessage")},
                                                    {QStringLiteral("identifier"), QStringLiteral("ľaptöp ✓ 💻")}}},
             {QStringLiteral("signalMessage"),
              QVariantMap {{QStringLiteral("type"), QStringLiteral("candidate")},
                           {QStringLiteral("label"), 0},
                           {QStringLiteral("candidate"), QStringLiteral("candidate:1 1 udp 2122260223 10.231.0.1 50000 typ host")}}}},
            {{QStringLiteral("data"), QVariantList {1, 2.5, -3e12, true, QVariant(), QStringLiteral("x\"y\\z\n")}},
             {QStringLiteral("count"), 5}},
            {},
        };
        QList<QByteArray> list;
        for (const QVariantMap &map : maps)
            list.append(MessageEnvelope::encode(map));
        return list;
    }();
    return envelopes;
}

// Envelopes with a secret at several depths, compact and indented; the secret value contains an
// escaped quote, as real passwords may.
const QList<QByteArray> &secretEnvelopes()
{
    static const QList<QByteArray> envelopes = [] {
        const QString value = QString::fromLatin1(secret) + QStringLiteral("\"VALUE");
        const QVariantMap maps[] = {
            {{QStringLiteral("!meta"), QVariantMap {{QStringLiteral("identifier"), QStringLiteral("laptop")},
                                                    {QStringLiteral("password"), value}}}},
            {{QStringLiteral("data"), QVariantList {QVariantMap {{QStringLiteral("apiKey"), value}}}}},
            {{QStringLiteral("token"), value}, {QStringLiteral("zz"), 1}},
        };
        QList<QByteArray> list;
        for (const QVariantMap &map : maps) {
            const QJsonDocument document = QJsonDocument::fromVariant(map);
            list.append(document.toJson(QJsonDocument::Compact));
            list.append(document.toJson(QJsonDocument::Indented));
        }
        return list;
    }();
    return envelopes;
}

class Fuzzer
{
public:
    QRandomGenerator rng {seed};

    int below(int bound) { return bound <= 0 ? 0 : int(rng.bounded(quint32(bound))); }

    QByteArray randomBytes()
    {
        QByteArray bytes(below(256), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(rng.bounded(256));
        return bytes;
    }

    // Near-JSON noise, which gets much further into the parser than arbitrary bytes.
    QByteArray jsonishNoise()
    {
        static const QByteArray alphabet = QByteArrayLiteral("{}[]\":,:0123456789.eE+-truefalsnl\\u !meta identifier");
        QByteArray bytes(below(200), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = alphabet.at(below(alphabet.size()));
        return bytes;
    }

    QByteArray mutated(QByteArray bytes)
    {
        const int edits = 1 + below(4);
        for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
            const int at = below(bytes.size());
            switch (below(5)) {
            case 0:
                bytes.truncate(at);
                break;
            case 1:
                bytes[at] = char(bytes.at(at) ^ (1 << below(8)));
                break;
            case 2:
                bytes.insert(at, char(rng.bounded(256)));
                break;
            case 3:
                bytes.insert(at, bytes.mid(below(bytes.size()), below(16)));
                break;
            default:
                bytes.remove(at, below(8));
                break;
            }
        }
        return bytes;
    }

    QByteArray deepNesting()
    {
        // Now and then right around the parser's own nesting limit (1024), on either side of it;
        // deep inputs are costly to build up, so most stay shallow.
        const int depth = below(16) == 0 ? 1000 + below(50) : 1 + below(64);
        const bool arrays = below(2) == 0;
        QByteArray inner;
        if (arrays) {
            inner = QByteArray(depth, '[') + QByteArray(depth, ']');
        } else {
            for (int i = 0; i < depth; ++i)
                inner.append("{\"a\":");
            inner.append('1').append(QByteArray(depth, '}'));
        }
        return below(4) == 0 ? inner : QByteArray("{\"!meta\":{\"identifier\":\"deep\"},\"data\":") + inner + "}";
    }

    QByteArray hugeNumber()
    {
        QByteArray digits(1 + below(400), Qt::Uninitialized);
        for (char &digit : digits)
            digit = char('0' + below(10));
        static const char *const shapes[] = {"%1", "-%1", "%1e400", "-%1e-400", "0.%1", "%1E+99999", "1e%1"};
        const QByteArray number = QByteArray(shapes[below(7)]).replace("%1", digits);
        return "{\"!meta\":{\"request\":" + number + ",\"identifier\":" + number + "},\"n\":[" + number + "]}";
    }

    QByteArray oddMeta()
    {
        static const char *const metas[] = {"\"alice\"", "42", "null", "true", "[\"alice\"]", "[]", "{}",
                                            "{\"identifier\":7}", "{\"identifier\":null}",
                                            "{\"identifier\":{\"identifier\":\"x\"}}", "{\"request\":[1]}"};
        return QByteArray("{\"!meta\":") + metas[below(11)] + ",\"k\":1}";
    }

    QByteArray unicode()
    {
        static const char *const pieces[] = {"\\ud800", "\\udfff", "\\ud83d\\udcbb", "\\u0000", "\xef\xbb\xbf", "\xc3\x28",
                                             "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x9c\x93", "\\\"", "\x7f", "\xff"};
        QByteArray text;
        for (int i = below(12); i >= 0; --i)
            text.append(pieces[below(12)]);
        return below(3) == 0 ? text
                             : "{\"!meta\":{\"identifier\":\"" + text + "\"},\"" + text + "\":\"" + text + "\"}";
    }

    QByteArray next(int round)
    {
        switch (round % 8) {
        case 0:
            return randomBytes();
        case 1:
            return jsonishNoise();
        case 2:
        case 3:
            return mutated(validEnvelopes().at(below(validEnvelopes().size())));
        case 4:
            return deepNesting();
        case 5:
            return hugeNumber();
        case 6:
            return oddMeta();
        default:
            return unicode();
        }
    }
};

QString describe(int round, const QByteArray &input)
{
    return QStringLiteral("seed %1, round %2, input (hex, first 300 bytes) %3")
        .arg(seed, 0, 16)
        .arg(round)
        .arg(QString::fromLatin1(input.left(300).toHex()));
}

}

// Stops the test with the round's description when a promise is broken.
#define FUZZ_CHECK(condition, round, input)                                                          \
    do {                                                                                             \
        if (!(condition))                                                                            \
            QFAIL(qPrintable(QStringLiteral(#condition " broken: ") + describe((round), (input)))); \
    } while (false)

class TestEnvelopeFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mangledInputsKeepTheParserPromises()
    {
        Fuzzer fuzzer;
        int parsed = 0;
        for (int round = 0; round < rounds; ++round) {
            const QByteArray input = fuzzer.next(round);

            const QVariantMap untouched {{QStringLiteral("untouched"), true}};
            QVariantMap envelope = untouched;
            const MessageEnvelope::ParseResult result = MessageEnvelope::parse(input, &envelope);

            // The readers and the redactor take anything.
            NetworkConnection::metaIdentifier(envelope);
            NetworkConnection::metaRequest(envelope);
            MessageEnvelope::redactedText(QString::fromUtf8(input));

            if (result != MessageEnvelope::ParseResult::Ok) {
                FUZZ_CHECK(envelope == untouched, round, input);
                continue;
            }
            ++parsed;
            // What the program sends on parses again, and encodes the same: a fixed point. Qt's
            // parser drops a byte-order mark that opens a string, so texts with one shrink by a
            // character on every hop and are left out of the fixed-point check.
            const QByteArray encoded = MessageEnvelope::encode(envelope);
            QVariantMap again;
            FUZZ_CHECK(MessageEnvelope::parse(encoded, &again) == MessageEnvelope::ParseResult::Ok, round, input);
            if (!encoded.contains(byteOrderMark))
                FUZZ_CHECK(MessageEnvelope::encode(again) == encoded, round, input);
            MessageEnvelope::redacted(envelope);
            if (envelope.value(QStringLiteral("!meta")).userType() != QMetaType::QVariantMap)
                FUZZ_CHECK(NetworkConnection::metaIdentifier(envelope).isEmpty(), round, input);
        }
        // The run means something only if a fair share of it got past the parser.
        QVERIFY2(parsed > rounds / 10, qPrintable(QStringLiteral("only %1 inputs parsed").arg(parsed)));
    }

    void secretsStayHiddenInCutAndWholeTexts()
    {
        Fuzzer fuzzer;
        for (int round = 0; round < rounds / 4; ++round) {
            const QByteArray whole = secretEnvelopes().at(round % secretEnvelopes().size());
            // Every cut that still shows the whole secret value must be masked, parseable or not.
            const QByteArray input = round < secretEnvelopes().size() ? whole : whole.left(fuzzer.below(whole.size() + 1));
            const QString shown = MessageEnvelope::redactedText(QString::fromUtf8(input));
            FUZZ_CHECK(!shown.contains(QString::fromLatin1(secret)), round, input);
        }
    }
};

ORBICASTER_TEST_MAIN(TestEnvelopeFuzz, QCoreApplication)

#include "tst_envelopefuzz.moc"
