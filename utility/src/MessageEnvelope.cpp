/*
 * Merges, encodes, parses and masks message maps. Masking is a recursion between redacted(), which
 * judges keys, and redactedValue(), which descends into nested maps and lists. redactedText() uses
 * the same recursion for text that parses as an object and a pattern for the rest.
 */
#include "MessageEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariantList>

namespace {

const QString redactionMark = QStringLiteral("<redacted>");

QVariant redactedValue(const QVariant &value)
{
    if (value.userType() == QMetaType::QVariantMap)
        return MessageEnvelope::redacted(value.toMap());
    if (value.userType() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = redactedValue(item);
        return list;
    }
    // Anything else passes unchanged, other containers such as QStringList included.
    return value;
}

}

QVariantMap MessageEnvelope::withMeta(QVariantMap info, const QVariantMap &builtMeta)
{
    // The built entries go in first so that the caller's overwrite them: built request "a" and
    // identifier "x" with an own request "b" give request "b" and identifier "x".
    QVariantMap meta = builtMeta;
    const QVariantMap own = info.value(metaKey).toMap();
    for (auto it = own.constBegin(); it != own.constEnd(); ++it)
        meta.insert(it.key(), it.value());
    info.insert(metaKey, meta);
    return info;
}

QByteArray MessageEnvelope::encode(const QVariantMap &envelope)
{
    return QJsonDocument(QJsonObject::fromVariantMap(envelope)).toJson(QJsonDocument::Compact);
}

MessageEnvelope::ParseResult MessageEnvelope::parse(const QByteArray &utf8, QVariantMap *envelope)
{
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    // A null document is no object either, so this test must come first to tell broken JSON from,
    // say, an array. On both failures *envelope stays as it was.
    if (document.isNull())
        return ParseResult::InvalidJson;
    if (!document.isObject())
        return ParseResult::NotAnObject;
    *envelope = document.object().toVariantMap();
    return ParseResult::Ok;
}

QString MessageEnvelope::metaValue(const QVariantMap &envelope, const QString &key)
{
    return envelope.value(metaKey).toMap().value(key).toString();
}

bool MessageEnvelope::isSecretKey(const QString &key)
{
    // "appid" has to be the whole key, the other words may sit anywhere in it: "accessTokenId" is
    // secret, "appIdentifier" is not.
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("secret"))
           || lower.contains(QLatin1String("apikey")) || lower.contains(QLatin1String("token"))
           || lower == QLatin1String("appid");
}

QVariantMap MessageEnvelope::redacted(const QVariantMap &envelope)
{
    QVariantMap copy = envelope;
    // The key decides first: a map or list under a secret key is replaced whole.
    for (auto it = copy.begin(); it != copy.end(); ++it)
        it.value() = isSecretKey(it.key()) ? QVariant(redactionMark) : redactedValue(it.value());
    return copy;
}

QString MessageEnvelope::redactedText(const QString &text)
{
    QVariantMap envelope;
    if (parse(text.toUtf8(), &envelope) == ParseResult::Ok)
        return QString::fromUtf8(encode(redacted(envelope)));

    // Not an object: mask the value of any quoted secret key that still looks like "key": value.
    static const QRegularExpression secretEntry(
        QStringLiteral("(\"[^\"]*(?:password|secret|apikey|token|appid)[^\"]*\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\]\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // The closing quote is optional in the pattern, so a cut-off text is masked too: {"token": "ab
    // becomes {"token": "<redacted>".
    QString masked = text;
    masked.replace(secretEntry, QStringLiteral("\\1\"") + redactionMark + QStringLiteral("\""));
    return masked;
}
