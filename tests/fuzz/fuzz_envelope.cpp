// Every text a peer sends over the WebSocket or the broker goes through the envelope parser, the
// "!meta" readers and, in verbose logs, the redactor. Beyond not crashing they promise: a refused
// text leaves the caller's map alone, what parses encodes to a fixed point, and no secret survives
// redaction at any depth.

#include "FuzzEnvironment.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"

#include <QVariantList>

#include <cstddef>
#include <cstdint>

namespace {

const QString redactionMark = QStringLiteral("<redacted>");
const QByteArray byteOrderMark = QByteArrayLiteral("\xef\xbb\xbf");

bool secretsHidden(const QVariant &value)
{
    if (value.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (MessageEnvelope::isSecretKey(it.key()) ? it.value() != QVariant(redactionMark) : !secretsHidden(it.value()))
                return false;
        }
    } else if (value.userType() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            if (!secretsHidden(item))
                return false;
        }
    }
    return true;
}

void readMeta(const QVariantMap &envelope)
{
    const QString identifier = NetworkConnection::metaIdentifier(envelope);
    NetworkConnection::metaRequest(envelope);
    for (const char *key : {"groupName", "displayName", "localIPAddress", "macAddress", "zkdeckVersion"})
        MessageEnvelope::metaValue(envelope, QString::fromLatin1(key));
    if (envelope.value(MessageEnvelope::metaKey).userType() != QMetaType::QVariantMap)
        FUZZ_EXPECT(identifier.isEmpty());
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    // The broker hands over the raw body, the WebSocket a text that was decoded from UTF-8.
    const QString text = QString::fromUtf8(input);
    const QVariantMap untouched {{QStringLiteral("untouched"), true}};

    for (const QByteArray &body : {input, text.toUtf8()}) {
        QVariantMap envelope = untouched;
        const MessageEnvelope::ParseResult result =
            FuzzEnvironment::parsedByQt([&] { return MessageEnvelope::parse(body, &envelope); });
        if (result != MessageEnvelope::ParseResult::Ok) {
            FUZZ_EXPECT(envelope == untouched);
            continue;
        }
        readMeta(envelope);

        const QVariantMap redacted = MessageEnvelope::redacted(envelope);
        FUZZ_EXPECT(secretsHidden(redacted));
        FUZZ_EXPECT(redacted.keys() == envelope.keys());

        // What the program sends on parses again and encodes the same. Qt's parser drops a
        // byte-order mark that opens a string, so such texts shrink on every hop.
        const QByteArray encoded = MessageEnvelope::encode(envelope);
        QVariantMap again;
        FUZZ_EXPECT(MessageEnvelope::parse(encoded, &again) == MessageEnvelope::ParseResult::Ok);
        if (!encoded.contains(byteOrderMark))
            FUZZ_EXPECT(MessageEnvelope::encode(again) == encoded);

        // A reply's "!meta" is always a map: the built entries, with the peer's own over them.
        const QVariantMap built {{QStringLiteral("request"), QStringLiteral("webRTCMessage")},
                                 {QStringLiteral("identifier"), QStringLiteral("fuzz")}};
        const QVariantMap reply = MessageEnvelope::withMeta(envelope, built);
        FUZZ_EXPECT(reply.value(MessageEnvelope::metaKey).userType() == QMetaType::QVariantMap);
        const QVariantMap own = envelope.value(MessageEnvelope::metaKey).toMap();
        FUZZ_EXPECT(MessageEnvelope::metaValue(reply, QStringLiteral("identifier"))
                    == (own.contains(QStringLiteral("identifier")) ? own.value(QStringLiteral("identifier")).toString()
                                                                   : QStringLiteral("fuzz")));
    }

    const QString shown = FuzzEnvironment::parsedByQt([&] { return MessageEnvelope::redactedText(text); });
    QVariantMap envelope;
    if (FuzzEnvironment::parsedByQt([&] { return MessageEnvelope::parse(text.toUtf8(), &envelope); })
        == MessageEnvelope::ParseResult::Ok)
        FUZZ_EXPECT(shown == QString::fromUtf8(MessageEnvelope::encode(MessageEnvelope::redacted(envelope))));
    return 0;
}
