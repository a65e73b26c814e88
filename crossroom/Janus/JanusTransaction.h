#pragma once

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QString>
#include <QVariant>

// Gateway tracing: every line of the video-room client, at debug level, only while the setting
// "debugJanus" is on (the gateway traffic is too much for the normal log).
#define JANUS_TRACE(...)                                                          \
    do {                                                                          \
        if (settingValue(QStringLiteral("debugJanus"), false).toBool())           \
            OCLOG_DEBUG(__VA_ARGS__);                                             \
    } while (false)

// The "transaction" member of every gateway request: which manager sent it (uuid), which of its
// handles owns it (transactionId, empty for requests the manager answers itself) and what it
// asked (request). The gateway echoes it in every reply and event that answers the request.
class JanusTransaction
{
public:
    JanusTransaction() = default;
    JanusTransaction(const QString &uuid, const QString &transactionId, const QString &request);

    // The compact JSON text {"request", "transactionId", "uuid"}.
    QString toString() const;
    // Empty text: three empty fields; text that is no JSON object: the parse's log line and
    // empty fields.
    static JanusTransaction fromString(const QString &text);

    // The gateway's ids (sessions, handles, rooms, feeds) are integers, which a JSON parse hands
    // over as doubles: as an integer again, so that they are sent back and used as keys exactly
    // as the gateway wrote them. Anything else comes back unchanged.
    static QVariant gatewayId(const QVariant &value);

    QString uuid;
    QString transactionId;
    QString request;
};
