/*
 * Packs the three tags of a gateway request into one JSON text and unpacks them from the echoed
 * copy, and separately turns whole numbers that arrived as doubles back into integers.
 */
#include "JanusTransaction.h"

#include "JsonHelpers.h"

#include <QVariantMap>

#include <cmath>

JanusTransaction::JanusTransaction(const QString &uuid, const QString &transactionId, const QString &request)
    : uuid(uuid)
    , transactionId(transactionId)
    , request(request)
{
}

QString JanusTransaction::toString() const
{
    return toJsonString(QVariantMap {
        {QStringLiteral("request"), request},
        {QStringLiteral("transactionId"), transactionId},
        {QStringLiteral("uuid"), uuid},
    });
}

JanusTransaction JanusTransaction::fromString(const QString &text)
{
    JanusTransaction transaction;
    if (text.isEmpty()) {
        OCLOG_DEBUG("Janus Transaction is blank");
        return transaction;
    }
    // A member the object lacks reads as an invalid variant, whose text is empty, so a partial
    // object gives partly filled fields and no failure.
    const QVariantMap map = parseJsonObject(text);
    transaction.uuid = map.value(QStringLiteral("uuid")).toString();
    transaction.transactionId = map.value(QStringLiteral("transactionId")).toString();
    transaction.request = map.value(QStringLiteral("request")).toString();
    return transaction;
}

QVariant JanusTransaction::gatewayId(const QVariant &value)
{
    if (value.userType() != QMetaType::Double)
        return value;
    const double number = value.toDouble();
    // Integers up to 2^53 are exact in a double; the gateway keeps its ids in that range.
    constexpr double exactLimit = 9007199254740992.0;
    // These tests must come before the cast, which is undefined for a double outside the integer's
    // range. So 12.0 becomes the integer 12, while 12.5 stays a double.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > exactLimit)
        return value;
    return QVariant(qlonglong(number));
}
