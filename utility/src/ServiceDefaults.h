#pragma once

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QString>
#include <QUrl>

// The outside services that are not a hub: crash reports, activity reports, usage analytics, the
// weather feed and the e-mail registration. Every address, key and tracking id is a plain setting
// and these defaults are the only place they are written down. An empty address switches its
// service off, and every address but the registration service's is empty by default: an
// installation opts in by setting it.
namespace ServiceDefaults {

// Crash reports: a report saved at a crash is posted to this address at the next start. The
// address names the service and the project ("https://crash.example.org/42"); the public key
// travels as the address's user part.
inline const QString crashReportAddressKey = QStringLiteral("crashReportAddress");
inline const QString crashReportAddress;
inline const QString crashReportPublicKeyKey = QStringLiteral("crashReportPublicKey");
inline const QString crashReportPublicKey = QStringLiteral("3c5e7a9b1d2f4a6c8e0b2d4f6a8c0e1b");

// Activity and diagnostics reports: the URL that takes the POSTed reports.
inline const QString reportAddressKey = QStringLiteral("reportServiceAddress");
inline const QString reportAddress;

// Usage analytics: the collection URL (its path is "/collect") and the property's tracking id.
inline const QString analyticsAddressKey = QStringLiteral("analyticsAddress");
inline const QString analyticsAddress;
inline const QString analyticsTrackingIdKey = QStringLiteral("analyticsTrackingId");
inline const QString analyticsTrackingId = QStringLiteral("UA-480096307-2");

// Weather feed: the service's base address (plain HTTP) and the application id it wants.
inline const QString weatherAddressKey = QStringLiteral("weatherServiceAddress");
inline const QString weatherAddress;
inline const QString weatherApplicationIdKey = QStringLiteral("weatherApplicationId");
inline const QString weatherApplicationId;

// E-mail registration: the registration web service's HTTPS address (scheme, host and port),
// its API key as the service hands it out (URL-encoded), and the file of CA certificates it is
// trusted by, empty for the system's.
inline const QString registrationAddressKey = QStringLiteral("registrationServiceAddress");
inline const QString registrationAddress = QStringLiteral("https://registration.q7n.example");
inline const QString registrationApiKeyKey = QStringLiteral("registrationApiKey");
inline const QString registrationApiKey = QStringLiteral("51704c27t-%40%7E%2B%2BK%2BW-8mzqwbv12-LXQPR");
inline const QString registrationCaCertificatesKey = QStringLiteral("registrationServiceCaCertificates");
inline const QString registrationCaCertificates;

inline QString text(const QString &key, const QString &defaultValue)
{
    return settingValue(key, defaultValue).toString().trimmed();
}

// The service's address as a URL; empty (the service off) when the setting is empty, and also
// when it is no HTTP URL, which no post could reach.
inline QUrl url(const QString &key, const QString &defaultValue)
{
    const QString address = text(key, defaultValue);
    if (address.isEmpty())
        return {};
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        OCLOG_WARN("The setting {} is no HTTP address, so the service is off: {}", key, address);
        return {};
    }
    return url;
}

}
