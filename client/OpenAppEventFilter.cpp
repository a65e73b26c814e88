#include "OpenAppEventFilter.h"

#include "ApplicationLogging.h"
#include "ConnectionPicker.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"

#include <QFileOpenEvent>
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
    if (scheme == OpenAppEventFilter::connectionScheme || scheme == OpenAppEventFilter::registrationScheme)
        return scheme;
    return {};
}

// "validate" as the link's host: what follows the scheme, up to the next "/".
bool isRegistrationLink(const QString &text)
{
    const QString rest = text.mid(text.indexOf(schemeSeparator) + schemeSeparator.size());
    return rest.section(QLatin1Char('/'), 0, 0).compare(validateHost, Qt::CaseInsensitive) == 0;
}

// Registration secrets are URL-safe tokens; anything else is not one of ours and must not travel
// on to the registration service.
bool isValidSecretKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.~-]{1,512}$"));
    return pattern.match(key).hasMatch();
}

}

const QString OpenAppEventFilter::connectionScheme = QStringLiteral("q7norbicaster");
const QString OpenAppEventFilter::registrationScheme = QStringLiteral("q7nocregistration");

QSharedPointer<OpenAppEventFilter> OpenAppEventFilter::instance()
{
    static QSharedPointer<OpenAppEventFilter> filter(new OpenAppEventFilter, &QObject::deleteLater);
    return filter;
}

OpenAppEventFilter::OpenAppEventFilter()
    : m_picker(new ConnectionPicker(this))
{
}

OpenAppEventFilter::~OpenAppEventFilter() = default;

#define OPEN_APP_SETTER(Type, Setter, member, Signal)                                                                  \
    void OpenAppEventFilter::Setter(Type value)                                                                        \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT Signal(member);                                                                                         \
    }

OPEN_APP_SETTER(const QString &, setExternalUrl, m_externalUrl, externalUrlChanged)
OPEN_APP_SETTER(const QString &, setKey, m_key, keyChanged)
OPEN_APP_SETTER(const QString &, setPassword, m_password, passwordChanged)
OPEN_APP_SETTER(const QString &, setConnectionType, m_connectionType, connectionTypeChanged)
OPEN_APP_SETTER(const QString &, setSecretKey, m_secretKey, secretKeyChanged)
OPEN_APP_SETTER(bool, setHeadless, m_headless, headlessChanged)

#undef OPEN_APP_SETTER

QString OpenAppEventFilter::redactedLink(const QString &text)
{
    const int end = text.indexOf(schemeSeparator);
    if (end <= 0)
        return QStringLiteral("[redacted]");
    return text.left(end) + schemeSeparator + QStringLiteral("[redacted]");
}

bool OpenAppEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);

    OCLOG_DEBUG("Open event: Orbicaster open or focus");
    auto *openEvent = static_cast<QFileOpenEvent *>(event);
    // Qt gives a file its file: URL as well; only other URLs can be links.
    if (openEvent->url().isEmpty() || openEvent->url().isLocalFile()) {
        if (!openEvent->file().isEmpty())
            Q_EMIT fileOpened(openEvent->file());
        return false;
    }
    m_lastUrl = openEvent->url().toString();
    OCLOG_DEBUG("Open event: last url: {}", redactedLink(m_lastUrl));
    handleUrl(m_lastUrl);
    return false;
}

void OpenAppEventFilter::handleUrl(const QString &text)
{
    // Arguments of later starts and file-open events can be anything; only our own links act.
    if (ownScheme(text).isEmpty()) {
        OCLOG_DEBUG("Open event: ignoring {}, not a link of this program", redactedLink(text));
        return;
    }
    if (isRegistrationLink(text)) {
        OCLOG_DEBUG("Open event: Registration URL");
        parseRegistrationUrl(text);
        return;
    }
    OCLOG_DEBUG("Open event: Connection URL");
    parseConnectionUrl(text);
    connectWithUrlInfo();
}

void OpenAppEventFilter::parseConnectionUrl(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^.*://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression password(QStringLiteral("\\b(\\d{4})\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression type(QStringLiteral("\\b(view|share|join)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headless(QStringLiteral("\\b(headless)\\b"), QRegularExpression::CaseInsensitiveOption);

    setPassword(password.match(text).captured(1));
    setConnectionType(type.match(text).captured(1));
    setHeadless(text.contains(QLatin1String("headless"), Qt::CaseInsensitive));

    QString key = text;
    key.remove(scheme).remove(password).remove(type).remove(headless).remove(QLatin1Char('/'));
    setKey(key);
}

void OpenAppEventFilter::parseRegistrationUrl(const QString &text)
{
    // Everything after "<scheme>://validate/", without the slashes.
    QString key = text.mid(text.indexOf(schemeSeparator) + schemeSeparator.size() + validateHost.size());
    key.remove(QLatin1Char('/'));
    if (!isValidSecretKey(key)) {
        OCLOG_WARN("Open event: the registration link carries no valid secret key, ignoring it");
        return;
    }
    setSecretKey(key);
    Q_EMIT urlOpened(m_secretKey);
}

void OpenAppEventFilter::connectWithUrlInfo()
{
    m_picker->tryConnectionWithInfo(m_key, QString());
    // A link without a password clears the one of an earlier session.
    OrbicasterClientManager::instance()->passwordValidation()->setPassword(m_password);
    if (m_headless)
        OCLOG_DEBUG("Open event: Headless mode is active");
    if (m_connectionType == QLatin1String("view"))
        OCLOG_DEBUG("Open event: URL set to view");
    else if (m_connectionType == QLatin1String("share"))
        OCLOG_DEBUG("Open event: URL set to share");
    else if (m_connectionType == QLatin1String("join"))
        OCLOG_DEBUG("Open event: URL set to join");
}
