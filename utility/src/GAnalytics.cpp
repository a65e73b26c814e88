/*
 * Builds analytics hits as lists of name and value pairs, queues them in memory and posts them one
 * at a time as form-encoded bodies. The send methods only enqueue; a timer tick, or the end of a
 * settled post, calls postMessage, which posts the head of the queue. The head stays queued until
 * the service accepts it or answers with a client error, so other failures retry the same hit. The
 * timer rests during a post, and postMessageFinished either moves straight on or restarts it.
 */
#include "GAnalytics.h"
#include "GAnalytics_p.h"

#include "ApplicationLogging.h"
#include "ServiceDefaults.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

namespace {

// Names in the persistent settings; renaming the first would give every installation a new client
// ID.
const QString clientIdKey = QStringLiteral("gcid");
const QString userIdKey = QStringLiteral("guid");

// A post that hangs would hold the whole queue; after this long it counts as a network error.
constexpr int postTimeout = 30000;

QUrl collectionUrl()
{
    return ServiceDefaults::url(ServiceDefaults::analyticsAddressKey, ServiceDefaults::analyticsAddress);
}

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

}

GAnalytics::Private::Private(GAnalytics *parent)
    : QObject(parent)
    , q(parent)
    // A child, so that it moves with the client to another thread.
    , timer(this)
{
    m_monotonic.start();
    // Gives milliseconds since the start above. enqueue and postMessage must read the same clock,
    // because a hit's age is the difference of their two readings.
    clock = [this] { return m_monotonic.elapsed(); };

    clientId = clientID();
    userID = storedUserID();
    // Turns a locale name such as "en_US" into "en-us".
    language = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    // The cast gives null both without an application object and for a console program;
    // screenResolution then stays empty. A screen of 1920 by 1080 gives "1920x1080".
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            screenResolution = QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    }
    appName = QCoreApplication::applicationName();
    appVersion = QCoreApplication::applicationVersion();

    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("%1/%2 (%3; %4) GAnalytics/1.0 (Qt/%5)")
                          .arg(appName, appVersion, QSysInfo::prettyProductName(), QLocale::system().name(),
                               QString::fromLatin1(qVersion())));
    request.setTransferTimeout(postTimeout);

    connect(this, &Private::postNextMessage, this, &Private::postMessage);
    timer.setInterval(GAnalytics::defaultSendInterval);
    connect(&timer, &QTimer::timeout, this, &Private::postMessage);
    if (QAbstractEventDispatcher::instance()) {
        timer.start();
    } else {
        // Made on a thread without an event loop, to be moved to one (the shared reporter's
        // client can be made by an assertion on any thread): the timer starts there.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A post may already be under way when this queued call runs; its end starts the
                // timer instead.
                if (!isSending)
                    timer.start();
            },
            Qt::QueuedConnection);
    }
}

GAnalytics::Private::~Private()
{
    // A manager lent by a QML engine outlives this client and would still deliver the reply.
    if (pendingReply) {
        // Must come before abort(), which emits finished() and would otherwise run
        // postMessageFinished while this object is being destroyed.
        pendingReply->disconnect(this);
        pendingReply->abort();
        pendingReply->deleteLater();
    }
}

// Creates the ID on first use and saves it, so later runs report the same client. It reads
// QSettings directly, so the overrides of ApplicationSettingsManager do not apply.
QString GAnalytics::Private::clientID()
{
    QSettings store;
    QString id = store.value(clientIdKey).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithBraces);
        store.setValue(clientIdKey, id);
    }
    return id;
}

QString GAnalytics::Private::storedUserID()
{
    return QSettings().value(userIdKey).toString();
}

// Copies the current values into the hit, so a later change of tracking ID, user or viewport
// affects only hits built afterwards.
GAnalytics::Private::Items GAnalytics::Private::buildStandardPostQuery(const QString &type) const
{
    Items query;
    query.append({text("v"), text("1")});
    query.append({text("tid"), trackingID});
    query.append({text("cid"), clientId});
    if (!userID.isEmpty())
        query.append({text("uid"), userID});
    query.append({text("t"), type});
    query.append({text("ul"), language});
    query.append({text("vp"), viewportSize});
    query.append({text("sr"), screenResolution});
    return query;
}

// Adds pairs without replacing: a custom key equal to a standard one appears twice in the body.
void GAnalytics::Private::appendCustomValues(Items &query, const QVariantMap &customValues)
{
    for (auto it = customValues.constBegin(); it != customValues.constEnd(); ++it)
        query.append({it.key(), it.value().toString()});
}

void GAnalytics::Private::enqueue(const Items &query)
{
    // With no address, hits are dropped at once instead of piling up in the queue.
    if (collectionUrl().isEmpty())
        return;
    messageQueue.enqueue({query, clock()});
}

void GAnalytics::Private::setSending(bool sending)
{
    if (isSending == sending)
        return;
    isSending = sending;
    Q_EMIT q->isSendingChanged(sending);
}

// Names and values are encoded separately so that their own separators cannot split a pair: "ec"
// with the value "A&B c" becomes "ec=A%26B%20c".
QByteArray GAnalytics::Private::encodedBody(const Items &query)
{
    QByteArray body;
    for (const auto &item : query) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

void GAnalytics::Private::postMessage()
{
    if (pendingReply)
        return;

    const QUrl url = collectionUrl();
    // Catches hits queued before the address was emptied. The cleared queue then takes the idle
    // branch below, so no post is made to an empty address.
    if (url.isEmpty() && !messageQueue.isEmpty()) {
        OCLOG_DEBUG("Analytics switched off: {} queued hits dropped", messageQueue.size());
        messageQueue.clear();
    }

    // The service refuses hits older than this; they are not worth a request.
    const qint64 now = clock();
    int expired = 0;
    // Hits are queued in time order, so the loop can stop at the first one young enough. An age of
    // exactly maxHitAge is still sent.
    while (!messageQueue.isEmpty() && now - messageQueue.head().queuedAt > GAnalytics::maxHitAge) {
        messageQueue.dequeue();
        ++expired;
    }
    if (expired > 0)
        OCLOG_DEBUG("Analytics: {} hits older than four hours dropped", expired);

    if (messageQueue.isEmpty()) {
        timer.start();
        setSending(false);
        return;
    }
    timer.stop();
    setSending(true);

    const QueuedMessage &message = messageQueue.head();
    // A copy, so that the queued hit never holds "qt" and each retry computes it afresh: queued at
    // 5000, a hit posted at 65000 carries 60000, and retried at 125000 carries 120000.
    Items query = message.query;
    query.append({text("qt"), QString::number(now - message.queuedAt)});
    const QByteArray body = encodedBody(query);

    QNetworkRequest post = request;
    post.setUrl(url);
    // Keeps the connection open only when another hit waits behind this one.
    post.setRawHeader("Connection", messageQueue.size() > 1 ? "keep-alive" : "close");
    post.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    // Made at the first post, not in the constructor, so it is created on the thread that posts
    // even if the client was moved.
    if (!network) {
        network = new QNetworkAccessManager(this);
        ownsNetwork = true;
    }
    pendingReply = network->post(post, body);
    connect(pendingReply, &QNetworkReply::finished, this, &Private::postMessageFinished);
}

void GAnalytics::Private::postMessageFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // A reply that is no longer the current one is only deleted; it must not settle the hit now at
    // the head.
    if (reply != pendingReply)
        return;
    // Cleared before postNextMessage is emitted, since postMessage returns at once while a reply
    // is pending.
    pendingReply = nullptr;

    // Without an HTTP response, as after a time-out, the attribute is invalid and reads as 0,
    // which leads to the retry at the end.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300) {
        if (!messageQueue.isEmpty())
            messageQueue.dequeue();
        Q_EMIT postNextMessage();
        return;
    }
    // The service will never take a hit it answered with a client error; keeping it would hold
    // every later hit behind it.
    if (status >= 400 && status < 500) {
        OCLOG_WARN("Analytics service refused a hit with status {}: dropped", status);
        if (!messageQueue.isEmpty())
            messageQueue.dequeue();
        Q_EMIT postNextMessage();
        return;
    }
    // Network errors, redirects and server errors may pass: the hit waits for the next tick.
    OCLOG_DEBUG("Analytics post failed (status {}, {}): retrying later", status, reply->errorString());
    timer.start();
    setSending(false);
}

GAnalytics::GAnalytics(const QString &trackingID, QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    setTrackingID(trackingID);
}

GAnalytics::~GAnalytics() = default;

QString GAnalytics::viewportSize() const
{
    return d->viewportSize;
}

void GAnalytics::setViewportSize(const QString &viewportSize)
{
    if (d->viewportSize == viewportSize)
        return;
    d->viewportSize = viewportSize;
    Q_EMIT viewportSizeChanged();
}

QString GAnalytics::language() const
{
    return d->language;
}

void GAnalytics::setLanguage(const QString &language)
{
    if (d->language == language)
        return;
    d->language = language;
    Q_EMIT languageChanged();
}

QString GAnalytics::trackingID() const
{
    return d->trackingID;
}

void GAnalytics::setTrackingID(const QString &trackingID)
{
    if (d->trackingID == trackingID)
        return;
    d->trackingID = trackingID;
    Q_EMIT trackingIDChanged();
}

// Reads the stored ID, which another client may have changed, while hits carry the copy in
// d->userID.
QString GAnalytics::userID() const
{
    return Private::storedUserID();
}

void GAnalytics::setUserID(const QString &userID)
{
    // Both copies must match before the write is skipped; comparing only the cached one could
    // leave another client's ID in the settings.
    if (d->userID == userID && Private::storedUserID() == userID)
        return;
    d->userID = userID;
    QSettings().setValue(userIdKey, userID);
    Q_EMIT userIDChanged();
}

int GAnalytics::sendInterval() const
{
    return d->timer.interval();
}

void GAnalytics::setSendInterval(int milliseconds)
{
    if (d->timer.interval() == milliseconds)
        return;
    // A running timer restarts with the new interval; a stopped one (a post under way) stays
    // stopped until the post ends.
    d->timer.setInterval(milliseconds);
    Q_EMIT sendIntervalChanged();
}

bool GAnalytics::isSending() const
{
    return d->isSending;
}

void GAnalytics::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return;
    // Only a manager made by postMessage is deleted here. The engine keeps ownership of its own,
    // which the cleared flag below records.
    if (d->ownsNetwork && d->network)
        d->network->deleteLater();
    d->network = engine->networkAccessManager();
    d->ownsNetwork = false;
}

void GAnalytics::componentComplete()
{
}

void GAnalytics::sendScreenView(const QString &screenName, const QVariantMap &customValues)
{
    Private::Items query = d->buildStandardPostQuery(QStringLiteral("screenview"));
    query.append({text("cd"), screenName});
    query.append({text("an"), d->appName});
    query.append({text("av"), d->appVersion});
    Private::appendCustomValues(query, customValues);
    d->enqueue(query);
}

void GAnalytics::sendEvent(const QString &category, const QString &action, const QString &label,
                           const QVariant &value, const QVariantMap &customValues)
{
    Private::Items query = d->buildStandardPostQuery(QStringLiteral("event"));
    query.append({text("an"), d->appName});
    query.append({text("av"), d->appVersion});
    query.append({text("ec"), category});
    query.append({text("ea"), action});
    if (!label.isEmpty())
        query.append({text("el"), label});
    // Tests validity, not content: a value of 0 is sent as "0", and only an unset QVariant leaves
    // "ev" out.
    if (value.isValid())
        query.append({text("ev"), value.toString()});
    Private::appendCustomValues(query, customValues);
    d->enqueue(query);
}

void GAnalytics::sendException(const QString &exceptionDescription, bool exceptionFatal,
                               const QVariantMap &customValues)
{
    Private::Items query = d->buildStandardPostQuery(QStringLiteral("exception"));
    query.append({text("an"), d->appName});
    query.append({text("av"), d->appVersion});
    query.append({text("exd"), exceptionDescription});
    query.append({text("exf"), exceptionFatal ? text("1") : text("0")});
    Private::appendCustomValues(query, customValues);
    d->enqueue(query);
}

// The session mark travels as a custom value on an ordinary event, so it waits its turn behind
// hits already queued.
void GAnalytics::startSession()
{
    sendEvent(QStringLiteral("Session"), QStringLiteral("Start"), QString(), QVariant(),
              {{QStringLiteral("sc"), QStringLiteral("start")}});
}

// Returns before anything is posted; the hit goes out only if the client and its event loop live
// until its turn comes.
void GAnalytics::endSession()
{
    sendEvent(QStringLiteral("Session"), QStringLiteral("End"), QString(), QVariant(),
              {{QStringLiteral("sc"), QStringLiteral("end")}});
}
