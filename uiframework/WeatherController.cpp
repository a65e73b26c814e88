/*
 * Turns a position or a configured city name into current weather and a forecast through a chain
 * of HTTP requests, each started by the reply before it. A position goes to queryCity, which asks
 * the service for the city's name; a new name starts refreshWeather, and its reply leads to
 * requestForecast. A configured city and the periodic timer enter the chain at refreshWeather. The
 * steps share their state through d, where throttle, errorCount and minimumGap pace the city
 * queries alone.
 */
#include "WeatherController.h"

#include "ApplicationSettingsManager.h"
#include "ServiceDefaults.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(weatherRequests, "wapp.requests")

const QString currentCityKey = QStringLiteral("currentCity");
// A configured city of exactly one space means: never ask the platform for a position.
const QString noPositionCity = QStringLiteral(" ");
const QString weatherPath = QStringLiteral("/data/2.5/weather");
const QString forecastPath = QStringLiteral("/data/2.5/forecast/daily");
const QString invalidForecastWarning = QStringLiteral("Invalid forecast object");

// Milliseconds between city queries: baseGap plus gapPerError for each failure in a row, so from 5
// s without errors up to 55 s at ten.
constexpr int baseGap = 5000;
constexpr int gapPerError = 5000;
constexpr int maximumErrorCount = 10;
constexpr int delayedCityInterval = 1000;
constexpr int refreshInterval = 20 * 60 * 1000;
// The service's days come first; the first one is today, which the current weather shows.
constexpr int forecastDays = 5;
// Seconds since 1970 beyond this are no day a forecast is for, and would overflow as milliseconds.
constexpr double latestForecastSeconds = 1e11;

QString applicationId()
{
    return ServiceDefaults::text(ServiceDefaults::weatherApplicationIdKey, ServiceDefaults::weatherApplicationId);
}

QJsonObject replyObject(QNetworkReply *reply, const char *what)
{
    // Every unusable body becomes an empty object, so the handlers need no check of their own: a
    // missing key gives an undefined value, which fails their type tests. The body is consumed
    // here and can be read once per reply.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (!document.isObject()) {
        qCDebug(weatherRequests).noquote() << what << "reply is no JSON object:" << error.errorString();
        return {};
    }
    return document.object();
}

// The service's temperatures are numbers; anything else leaves the text empty rather than
// showing a made-up temperature.
QString temperatureOf(const QJsonValue &value)
{
    return value.isDouble() ? WeatherController::temperatureText(value.toDouble()) : QString();
}

QString dayOfWeekOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return {};
    const double seconds = value.toDouble();
    // Written as a negated comparison so that NaN is turned away too.
    if (!(std::fabs(seconds) <= latestForecastSeconds))
        return {};
    // The day is taken in the device's time zone: 86400 is Friday midnight in UTC, but still
    // Thursday one hour further west.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000).toString(QStringLiteral("ddd"));
}

}

class WeatherControllerPrivate
{
public:
    WeatherController::PositionSourceFactory positionSourceFactory;
    // Null while the city comes from the settings, and after a position error.
    QGeoPositionInfoSource *source = nullptr;
    QGeoCoordinate coordinate;
    // Empty means unknown, and then neither weather nor forecast is requested.
    QString city;
    QNetworkAccessManager *network = nullptr;
    WeatherData now;
    // The days after today. The entries are children of the controller and are exchanged only
    // through replaceForecast, which also disposes of the old ones.
    QList<WeatherData *> forecast;
    // Set by the first forecast reply that arrives without a network error, and not cleared
    // afterwards.
    bool ready = false;
    bool useGps = true;
    // Runs from the last city query or its failure; while invalid, the next query may go out at
    // once.
    QElapsedTimer throttle;
    // Failed city queries in a row, held at maximumErrorCount and cleared by a success.
    int errorCount = 0;
    int minimumGap = baseGap;
    QTimer delayedCityTimer;
    QTimer refreshTimer;
};

WeatherController::WeatherController(QObject *parent)
    : WeatherController(
          [](QObject *sourceParent) { return QGeoPositionInfoSource::createDefaultSource(sourceParent); }, parent)
{
}

WeatherController::WeatherController(PositionSourceFactory positionSourceFactory, QObject *parent)
    : QObject(parent)
    , d(new WeatherControllerPrivate)
{
    d->positionSourceFactory = std::move(positionSourceFactory);

    d->delayedCityTimer.setSingleShot(true);
    d->delayedCityTimer.setInterval(delayedCityInterval);
    connect(&d->delayedCityTimer, &QTimer::timeout, this, &WeatherController::queryCity);
    d->refreshTimer.setInterval(refreshInterval);
    connect(&d->refreshTimer, &QTimer::timeout, this, &WeatherController::refreshWeather);
    d->refreshTimer.start();

    d->network = new QNetworkAccessManager(this);

    // Comes last because it may send a request straight away, which needs the network object.
    startPositioning();
}

WeatherController::~WeatherController()
{
    // Requests still in flight go with their network access object, before the state their
    // handlers read.
    delete d->network;
}

bool WeatherController::ready() const
{
    return d->ready;
}

bool WeatherController::hasSource() const
{
    return d->source;
}

bool WeatherController::hasValidCity() const
{
    // The one-space marker can end up as the city; asking for two characters keeps it from
    // counting as one.
    return d->city.size() >= 2;
}

bool WeatherController::hasValidWeather() const
{
    return hasValidCity() && d->now.weatherIcon().size() >= 2;
}

bool WeatherController::useGps() const
{
    return d->useGps;
}

void WeatherController::setUseGps(bool useGps)
{
    d->useGps = useGps;
    // Clearing the city makes the next name from the service count as new even if it is the same
    // town, and so starts a weather refresh. With the throttle invalid, the next position is
    // queried without waiting. No request is sent from here.
    if (useGps) {
        d->city.clear();
        d->throttle.invalidate();
        Q_EMIT cityChanged();
        Q_EMIT weatherChanged();
    }
    Q_EMIT useGpsChanged();
}

QString WeatherController::city() const
{
    return d->city;
}

void WeatherController::setCity(const QString &city)
{
    // The same city again still fetches fresh weather. While useGps is on, the reply to a later
    // position can replace this city.
    d->city = city;
    Q_EMIT cityChanged();
    refreshWeather();
}

WeatherData *WeatherController::weather() const
{
    return &d->now;
}

QQmlListProperty<WeatherData> WeatherController::forecast()
{
    // The data pointer stays null because the accessors find the list through the controller
    // passed as the object.
    return QQmlListProperty<WeatherData>(this, nullptr, &WeatherController::forecastAppend,
                                         &WeatherController::forecastCount, &WeatherController::forecastAt,
                                         &WeatherController::forecastClear);
}

int WeatherController::minimumGap() const
{
    return d->minimumGap;
}

QString WeatherController::temperatureText(double kelvin)
{
    // Kelvin to Fahrenheit, with floor after adding 0.5 so that halves round up on both sides of
    // zero: 300 K is 80.33 and gives 80, 250 K is -9.67 and gives -10.
    const double rounded = std::floor((kelvin - 273.15) * 1.8 + 32 + 0.5);
    // Turns away NaN, infinities and values too large for the integer conversion below.
    if (!(std::fabs(rounded) < 1e9))
        return {};
    return QString::number(qint64(rounded)) + QChar(0x00B0);
}

void WeatherController::startPositioning()
{
    const QString configuredCity = settingValue(currentCityKey).toString();
    // Again after the network came back: the earlier source must not report twice.
    releasePositionSource();
    if (configuredCity != noPositionCity && d->positionSourceFactory)
        d->source = d->positionSourceFactory(this);

    // Remembered so that useGpsChanged is emitted only when the value really changes.
    const bool hadGps = d->useGps;
    if (d->source) {
        d->useGps = true;
        // Connected before startUpdates, so that no early position or error is missed. The city is
        // left alone on this path until a position has been resolved to a name.
        connect(d->source, &QGeoPositionInfoSource::positionUpdated, this, &WeatherController::positionUpdated);
        connect(d->source, qOverload<QGeoPositionInfoSource::Error>(&QGeoPositionInfoSource::error), this,
                &WeatherController::positionError);
        // Tells of the new source; ready itself has not changed.
        Q_EMIT readyChanged();
        if (!hadGps)
            Q_EMIT useGpsChanged();
        d->source->startUpdates();
        return;
    }

    d->useGps = false;
    if (hadGps)
        Q_EMIT useGpsChanged();
    d->city = configuredCity;
    Q_EMIT cityChanged();
    refreshWeather();
}

void WeatherController::releasePositionSource()
{
    if (!d->source)
        return;
    // This can run inside the source's own error signal, so the source is silenced first and
    // deleted later from the event loop. Deleting it directly would destroy an object that is
    // still emitting.
    d->source->disconnect(this);
    d->source->stopUpdates();
    d->source->deleteLater();
    d->source = nullptr;
    Q_EMIT readyChanged();
}

void WeatherController::networkSessionOpened()
{
    startPositioning();
}

void WeatherController::positionUpdated(const QGeoPositionInfo &gpsPos)
{
    // Kept even while useGps is off; only the query is held back then.
    d->coordinate = gpsPos.coordinate();
    if (d->useGps)
        queryCity();
}

void WeatherController::positionError(QGeoPositionInfoSource::Error e)
{
    qWarning("Position source error. Falling back to simulation mode.");
    qCDebug(weatherRequests) << "position source error" << e;
    releasePositionSource();
    if (d->useGps) {
        d->useGps = false;
        Q_EMIT useGpsChanged();
    }
    // Only a city the user configured may stand in for the local one; without it the city stays
    // unknown and nothing is requested.
    d->city = settingValue(currentCityKey).toString();
    Q_EMIT cityChanged();
    refreshWeather();
}

void WeatherController::queryCity()
{
    // Too early: the timer tries again every second until the gap has passed. With a gap of 5000
    // and a last query 2000 ms ago, the query leaves after about three more tries. A running timer
    // is not restarted, or a steady stream of positions would keep pushing the query back.
    if (d->throttle.isValid() && d->throttle.elapsed() < d->minimumGap) {
        qCDebug(weatherRequests) << "delaying query of city";
        if (!d->delayedCityTimer.isActive())
            d->delayedCityTimer.start();
        return;
    }
    qCDebug(weatherRequests) << "requested query of city";
    d->throttle.restart();
    d->minimumGap = d->errorCount * gapPerError + baseGap;

    qCDebug(weatherRequests) << "submitting request";
    QUrlQuery query;
    // Six significant digits, not decimals: 52.123456 is sent as 52.1235, 151.209296 as 151.209.
    query.addQueryItem(QStringLiteral("lat"), QString::number(d->coordinate.latitude(), 'g', 6));
    query.addQueryItem(QStringLiteral("lon"), QString::number(d->coordinate.longitude(), 'g', 6));
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("json"));
    query.addQueryItem(QStringLiteral("APPID"), applicationId());
    query.addQueryItem(QStringLiteral("id"), QString());
    // Without a usable service address there is no reply: the chain ends here and no error is
    // counted.
    QNetworkReply *reply = sendRequest(weatherPath, query);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, [this, reply] { handleGeoNetworkData(reply); });
}

void WeatherController::handleGeoNetworkData(QNetworkReply *networkReply)
{
    if (!networkReply) {
        cityQueryFailed(false);
        return;
    }
    // Deferred because this handler runs inside the reply's own finished signal.
    networkReply->deleteLater();
    if (networkReply->error() != QNetworkReply::NoError) {
        qCDebug(weatherRequests).noquote() << "city query failed:" << networkReply->errorString();
        cityQueryFailed(true);
        return;
    }

    // Any reply without a network error ends the back-off, even one that turns out to hold no
    // name.
    d->errorCount = 0;
    // The throttle is invalid here if setUseGps(true) ran while the request was under way; the gap
    // then counts from now.
    if (!d->throttle.isValid())
        d->throttle.start();
    d->minimumGap = baseGap;

    const QJsonValue name = replyObject(networkReply, "city").value(QStringLiteral("name"));
    // A reply without a name keeps the city we have rather than losing it.
    if (!name.isString()) {
        qCDebug(weatherRequests) << "city reply without a name";
        return;
    }
    const QString city = name.toString();
    qCDebug(weatherRequests).noquote() << "got city:" << city;
    // Moving about within one town costs no weather requests; the refresh timer keeps its weather
    // current.
    if (city != d->city) {
        d->city = city;
        Q_EMIT cityChanged();
        refreshWeather();
    }
}

void WeatherController::cityQueryFailed(bool retry)
{
    qCDebug(weatherRequests).noquote() << (retry ? "hadError, will retry" : "hadError, will not retry");
    d->throttle.restart();
    if (d->errorCount < maximumErrorCount)
        ++d->errorCount;
    // The first failure gives 10000 ms, the third 20000, the tenth and later ones 55000, counted
    // from the failure. The retry timer fires sooner, but queryCity holds the query back until the
    // gap is over.
    d->minimumGap = d->errorCount * gapPerError + baseGap;
    if (retry)
        d->delayedCityTimer.start();
}

void WeatherController::refreshWeather()
{
    if (d->city.isEmpty()) {
        qCDebug(weatherRequests) << "refreshing weather skipped (no city)";
        return;
    }
    qCDebug(weatherRequests) << "refreshing weather";
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), d->city);
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("json"));
    query.addQueryItem(QStringLiteral("APPID"), applicationId());
    QNetworkReply *reply = sendRequest(weatherPath, query);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, [this, reply] { handleWeatherNetworkData(reply); });
}

void WeatherController::handleWeatherNetworkData(QNetworkReply *networkReply)
{
    qCDebug(weatherRequests) << "got weather network data";
    if (!networkReply)
        return;
    networkReply->deleteLater();

    if (networkReply->error() == QNetworkReply::NoError) {
        const QJsonObject root = replyObject(networkReply, "weather");
        // An empty or missing array gives an undefined value here, so the previous description and
        // icon stay.
        const QJsonValue first = root.value(QStringLiteral("weather")).toArray().at(0);
        if (first.isObject()) {
            const QJsonObject conditions = first.toObject();
            d->now.setWeatherDescription(conditions.value(QStringLiteral("description")).toString());
            d->now.setWeatherIcon(conditions.value(QStringLiteral("icon")).toString());
        }
        const QString temperature = temperatureOf(root.value(QStringLiteral("main")).toObject().value(QStringLiteral("temp")));
        if (!temperature.isEmpty())
            d->now.setTemperature(temperature);
        // Today's forecast is gone from here until the forecast reply brings the next days.
        replaceForecast({});
    } else {
        qCDebug(weatherRequests).noquote() << "weather request failed:" << networkReply->errorString();
    }
    // Also asked for after a failed weather request, since the forecast reply is what sets ready.
    requestForecast();
}

void WeatherController::requestForecast()
{
    if (d->city.isEmpty()) {
        qCDebug(weatherRequests) << "forecast skipped (no city)";
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), d->city);
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("json"));
    query.addQueryItem(QStringLiteral("cnt"), QString::number(forecastDays));
    query.addQueryItem(QStringLiteral("APPID"), applicationId());
    QNetworkReply *reply = sendRequest(forecastPath, query);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, [this, reply] { handleForecastNetworkData(reply); });
}

void WeatherController::handleForecastNetworkData(QNetworkReply *networkReply)
{
    qCDebug(weatherRequests) << "got forecast";
    if (!networkReply)
        return;
    networkReply->deleteLater();
    if (networkReply->error() != QNetworkReply::NoError) {
        qCDebug(weatherRequests).noquote() << "forecast request failed:" << networkReply->errorString();
        return;
    }

    const QJsonValue list = replyObject(networkReply, "forecast").value(QStringLiteral("list"));
    const QJsonArray days = list.toArray();
    // Only a warning: the days that are usable are still shown, and a reply without a list empties
    // the forecast.
    if (!list.isArray() || days.size() != forecastDays)
        qWarning("%s", qPrintable(invalidForecastWarning));

    QList<WeatherData *> entries;
    // Starts at 1 to skip today, so five days give at most four entries.
    for (int i = 1; i < days.size(); ++i) {
        if (!days.at(i).isObject()) {
            qCDebug(weatherRequests) << "forecast day" << i << "is no object";
            continue;
        }
        const QJsonObject day = days.at(i).toObject();
        const QJsonObject temperatures = day.value(QStringLiteral("temp")).toObject();
        const QJsonObject conditions = day.value(QStringLiteral("weather")).toArray().at(0).toObject();
        auto *entry = new WeatherData(this);
        // Lowest and highest, such as 54°/71°; a missing value leaves its side of the slash empty.
        entry->setTemperature(temperatureOf(temperatures.value(QStringLiteral("min"))) + QLatin1Char('/')
                              + temperatureOf(temperatures.value(QStringLiteral("max"))));
        entry->setDayOfWeek(dayOfWeekOf(day.value(QStringLiteral("dt"))));
        entry->setWeatherIcon(conditions.value(QStringLiteral("icon")).toString());
        entry->setWeatherDescription(conditions.value(QStringLiteral("description")).toString());
        entries.append(entry);
    }
    // A second forecast reply (the refresh timer and a new city can overlap) replaces the first
    // instead of adding its days after it.
    replaceForecast(entries);

    if (!d->ready) {
        d->ready = true;
        Q_EMIT readyChanged();
    }
}

void WeatherController::replaceForecast(const QList<WeatherData *> &entries)
{
    // The list is switched before the signal, so whoever reads it in response already gets the new
    // days. The copy keeps the old ones reachable for deletion.
    const QList<WeatherData *> old = d->forecast;
    d->forecast = entries;
    Q_EMIT weatherChanged();
    // QML may still hold the old days (a delegate, a binding that has not run again yet): they
    // go once control is back in the event loop, after everyone has seen the list change.
    for (WeatherData *entry : old)
        entry->deleteLater();
}

QNetworkReply *WeatherController::sendRequest(const QString &path, const QUrlQuery &query)
{
    // Returns null when nothing was sent, which each caller checks before connecting. A reply that
    // is returned is disposed of by its handler.
    const QString address = ServiceDefaults::text(ServiceDefaults::weatherAddressKey, ServiceDefaults::weatherAddress);
    if (address.isEmpty()) {
        qCDebug(weatherRequests) << "weather service off (no address set): request not sent";
        return nullptr;
    }
    QUrl url(address);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning("Weather service address \"%s\" is no HTTP address: request not sent", qPrintable(address));
        return nullptr;
    }
    QString basePath = url.path();
    // The request path brings its own leading slash: a base of /proxy/ becomes
    // /proxy/data/2.5/weather, without a double slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    // Replaces any query the configured address carried.
    url.setQuery(query);
    return d->network->get(QNetworkRequest(url));
}

int WeatherController::forecastCount(QQmlListProperty<WeatherData> *list)
{
    return static_cast<WeatherController *>(list->object)->d->forecast.size();
}

WeatherData *WeatherController::forecastAt(QQmlListProperty<WeatherData> *list, int index)
{
    // An index out of range gives null instead of failing.
    return static_cast<WeatherController *>(list->object)->d->forecast.value(index);
}

void WeatherController::forecastAppend(QQmlListProperty<WeatherData> *, WeatherData *)
{
    // The days come from the service only.
}

void WeatherController::forecastClear(QQmlListProperty<WeatherData> *list)
{
    // Goes through replaceForecast so that the change is signalled and the old days are deleted;
    // the next forecast reply fills the list again.
    static_cast<WeatherController *>(list->object)->replaceForecast({});
}
