/*
 * Carries a link from its raw text to its effect. eventFilter() takes the text out of a FileOpen
 * event, and handleUrl() has LaunchLink sort it. A connection link is first written to the
 * properties, from which connectWithUrlInfo() then reads it; a registration link ends in
 * urlOpened(), and a plain file in fileOpened().
 */
#include "OpenAppEventFilter.h"

#include "ApplicationLogging.h"
#include "ConnectionPicker.h"
#include "LaunchLink.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"

#include <QFileOpenEvent>

// The first call creates the filter. The static pointer holds it from then on, so all callers
// share one set of properties and one picker.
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

// Each setter signals only a change. Opening the same registration link twice emits
// secretKeyChanged once at most but urlOpened twice, so work to be done for each link must not
// hang on the property signals.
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
        // False lets the event travel on to its receiver; the filter only looks on.
        return false;
    }
    // Holds the link in full, password or secret included, so anything logged from it has to go
    // through redacted().
    m_lastUrl = openEvent->url().toString();
    OCLOG_DEBUG("Open event: last url: {}", LaunchLink::redacted(m_lastUrl));
    handleUrl(m_lastUrl);
    return false;
}

void OpenAppEventFilter::handleUrl(const QString &text)
{
    // Arguments of later starts and file-open events can be anything; only our own links act.
    const LaunchLink link = LaunchLink::parse(text);
    switch (link.kind()) {
    case LaunchLink::Kind::NotOurs:
        OCLOG_DEBUG("Open event: ignoring {}, not a link of this program", LaunchLink::redacted(text));
        return;
    case LaunchLink::Kind::Registration:
        OCLOG_DEBUG("Open event: Registration URL");
        applyRegistrationLink(link);
        return;
    case LaunchLink::Kind::Connection:
        OCLOG_DEBUG("Open event: Connection URL");
        // Must come before connectWithUrlInfo(), which takes no arguments and would otherwise use
        // the key and password of the link before.
        applyConnectionLink(link);
        connectWithUrlInfo();
        return;
    }
}

void OpenAppEventFilter::applyConnectionLink(const LaunchLink &link)
{
    setPassword(link.password());
    setConnectionType(link.connectionType());
    setHeadless(link.headless());
    setKey(link.key());
}

void OpenAppEventFilter::applyRegistrationLink(const LaunchLink &link)
{
    // A rejected secret leaves the one from an earlier link in place and emits nothing.
    if (link.secretKey().isEmpty()) {
        OCLOG_WARN("Open event: the registration link carries no valid secret key, ignoring it");
        return;
    }
    setSecretKey(link.secretKey());
    Q_EMIT urlOpened(m_secretKey);
}

// Works from the properties alone, so it can also be called after they were set by hand instead of
// from a link.
void OpenAppEventFilter::connectWithUrlInfo()
{
    m_picker->tryConnectionWithInfo(m_key, QString());
    // A link without a password clears the one of an earlier session.
    OrbicasterClientManager::instance()->passwordValidation()->setPassword(m_password);
    // From here on the call only logs. The headless flag and the type word take effect through
    // whoever reads the properties or listens to their signals.
    if (m_headless)
        OCLOG_DEBUG("Open event: Headless mode is active");
    if (m_connectionType == QLatin1String("view"))
        OCLOG_DEBUG("Open event: URL set to view");
    else if (m_connectionType == QLatin1String("share"))
        OCLOG_DEBUG("Open event: URL set to share");
    else if (m_connectionType == QLatin1String("join"))
        OCLOG_DEBUG("Open event: URL set to join");
}
