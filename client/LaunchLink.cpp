#include "LaunchLink.h"

#include <QRegularExpression>

namespace {

const QString schemeSeparator = QStringLiteral("://");
const QString validateHost = QStringLiteral("validate");

// The scheme of text when it is one of ours, in lower case; empty otherwise.
QString ownScheme(const QString &text)
{
    const int end = text.indexOf(schemeSeparator);
    if (end <= 0)
        return {};
    const QString scheme = text.left(end).toLower();
    if (scheme == LaunchLink::connectionScheme || scheme == LaunchLink::registrationScheme)
        return scheme;
    return {};
}

// "validate" as the link's host: what follows the scheme, up to the next "/".
bool isRegistrationLink(const QString &text)
{
    const QString rest = text.mid(text.indexOf(schemeSeparator) + schemeSeparator.size());
    return rest.section(QLatin1Char('/'), 0, 0).compare(validateHost, Qt::CaseInsensitive) == 0;
}

}

const QString LaunchLink::connectionScheme = QStringLiteral("q7norbicaster");
const QString LaunchLink::registrationScheme = QStringLiteral("q7nocregistration");

// Registration secrets are URL-safe tokens; anything else is not one of ours and must not travel
// on to the registration service. A token of dots alone would be read as a step in the service's
// path, so a letter or digit is required.
bool LaunchLink::isValidSecretKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.~-]{1,512}$"));
    static const QRegularExpression letterOrDigit(QStringLiteral("[A-Za-z0-9]"));
    return pattern.match(key).hasMatch() && letterOrDigit.match(key).hasMatch();
}

LaunchLink LaunchLink::parse(const QString &text)
{
    LaunchLink link;
    if (ownScheme(text).isEmpty())
        return link;

    if (isRegistrationLink(text)) {
        link.m_kind = Kind::Registration;
        // Everything after "<scheme>://validate/", without the slashes.
        QString key = text.mid(text.indexOf(schemeSeparator) + schemeSeparator.size() + validateHost.size());
        key.remove(QLatin1Char('/'));
        if (isValidSecretKey(key))
            link.m_secretKey = key;
        return link;
    }

    static const QRegularExpression scheme(QStringLiteral("^.*://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression password(QStringLiteral("\\b(\\d{4})\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression type(QStringLiteral("\\b(view|share|join)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headless(QStringLiteral("\\b(headless)\\b"), QRegularExpression::CaseInsensitiveOption);

    link.m_kind = Kind::Connection;
    link.m_password = password.match(text).captured(1);
    link.m_connectionType = type.match(text).captured(1);
    link.m_headless = text.contains(QLatin1String("headless"), Qt::CaseInsensitive);
    QString key = text;
    key.remove(scheme).remove(password).remove(type).remove(headless).remove(QLatin1Char('/'));
    link.m_key = key;
    return link;
}

QString LaunchLink::redacted(const QString &text)
{
    const int end = text.indexOf(schemeSeparator);
    if (end <= 0)
        return QStringLiteral("[redacted]");
    return text.left(end) + schemeSeparator + QStringLiteral("[redacted]");
}
