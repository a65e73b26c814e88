#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The one message format of every transport: a JSON object whose payload keys sit at top level
// and whose routing and sender data sit in the object under "!meta".
namespace MessageEnvelope {

inline const QString metaKey = QStringLiteral("!meta");

// Puts the caller's own "!meta" entries over the built ones (a caller's "!meta" that is not a
// map is dropped) and stores the result as the envelope's "!meta".
QVariantMap withMeta(QVariantMap info, const QVariantMap &builtMeta);

// Compact UTF-8 JSON, keys in ascending order.
QByteArray encode(const QVariantMap &envelope);

enum class ParseResult { Ok, InvalidJson, NotAnObject };

// A received text becomes an envelope only when it is a JSON object.
ParseResult parse(const QByteArray &utf8, QVariantMap *envelope);

// Texts to read from an entry of "!meta"; empty when there is no "!meta" or no such entry.
QString metaValue(const QVariantMap &envelope, const QString &key);

// A copy fit for a log line: every secret (passwords, secret and API keys, tokens), at any depth,
// is replaced by a mark.
QVariantMap redacted(const QVariantMap &envelope);
// The same for a raw JSON text that may not even parse.
QString redactedText(const QString &text);

bool isSecretKey(const QString &key);

}
