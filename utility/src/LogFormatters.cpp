/*
 * Turns Qt values into text for log lines, with lists and maps as compact JSON.
 */
#include "LogFormatters.h"

#include "JsonHelpers.h"
#include "MessageEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>

QString LogFormatting::variantText(const QVariant &value)
{
    // A type without a text conversion shows only its type name: a map held in a variant prints as
    // QVariant<QVariantMap>, without its contents.
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("QVariant<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString LogFormatting::stringListText(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QString LogFormatting::variantMapText(const QVariantMap &map)
{
    // Maps in log lines are mostly envelopes: their secrets never reach a log.
    QVariantMap printable = MessageEnvelope::redacted(map);
    for (auto it = printable.begin(); it != printable.end(); ++it) {
        // JSON has no point type, so a point becomes text first: (1.5, 2) gives "{1.5,2}". Only
        // the map's top level is searched for points.
        if (it.value().canConvert<QPointF>())
            it.value() = pointToString(it.value().toPointF());
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(printable)).toJson(QJsonDocument::Compact));
}

QString LogFormatting::rectText(const QRect &rect)
{
    return QStringLiteral("{{%1,%2}, {%3,%4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}
