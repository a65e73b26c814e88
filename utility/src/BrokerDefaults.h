#pragma once

#include "ApplicationSettingsManager.h"

#include <QString>

// Every value of the broker deployment (hosts, built-in credentials, the PMQConnect presets) is a
// plain setting; the neutral defaults below are the only place they are written down. Nothing
// secret belongs here: a real deployment sets its values in the settings store.
namespace BrokerDefaults {

inline const QString sessionHostNameKey = QStringLiteral("brokerSessionHostName");
inline const QString sessionHostName = QStringLiteral("broker.q7n.example");

inline const QString linkedHubsHostNameKey = QStringLiteral("brokerLinkedHubsHostName");
inline const QString linkedHubsHostName = QStringLiteral("linked.q7n.example");

inline const QString loginKey = QStringLiteral("brokerLogin");
inline const QString login = QStringLiteral("orbicaster");
inline const QString passwordKey = QStringLiteral("brokerPassword");
inline const QString password;

inline const QString pmqConnectHostNameKey = QStringLiteral("brokerPMQConnectHostName");
inline const QString pmqConnectHostName = QStringLiteral("pmq.q7n.example");
inline const QString pmqConnectLoginKey = QStringLiteral("brokerPMQConnectLogin");
inline const QString pmqConnectPasswordKey = QStringLiteral("brokerPMQConnectPassword");
inline const QString pmqConnectVirtualHostKey = QStringLiteral("brokerPMQConnectVirtualHost");

// The hosts above are names under the reserved documentation domain, which never resolves: a
// manager still holding such a name has no broker configured.
inline bool isPlaceholderHost(const QString &host)
{
    return host.endsWith(QLatin1String(".example"), Qt::CaseInsensitive);
}

// The default virtual host "/", URL-encoded as the connect URI carries it.
inline const QString virtualHost = QStringLiteral("%2F");
inline constexpr int port = 5671;
// Tried in this order after the configured port: networks that block 5671 mostly let these pass.
inline constexpr int fallbackPorts[] = {443, 80};

// Milliseconds before a manager probes again after a failure.
inline const QString retryDelayKey = QStringLiteral("netMessengerRetryDelay");
inline constexpr int retryDelay = 60000;
// Milliseconds one port of the probe may take to answer; a dropped SYN would otherwise cost the
// platform's whole connect time-out before the next port is tried.
inline const QString portCheckTimeoutKey = QStringLiteral("netMessengerPortCheckTimeout");
inline constexpr int portCheckTimeout = 10000;
// Sends made while a connection is not ready: how many may wait, and for how many milliseconds.
inline const QString waitingLimitKey = QStringLiteral("netMessengerWaitingLimit");
inline constexpr int waitingLimit = 1000;
inline const QString waitingLifetimeKey = QStringLiteral("netMessengerWaitingLifetime");
inline constexpr int waitingLifetime = 5 * 60 * 1000;

inline QString text(const QString &key, const QString &defaultValue)
{
    return settingValue(key, defaultValue).toString();
}

inline int number(const QString &key, int defaultValue)
{
    bool ok = false;
    const int value = settingValue(key, defaultValue).toInt(&ok);
    return ok && value > 0 ? value : defaultValue;
}

}
