#pragma once

#include "WeatherData.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QObject>
#include <QQmlListProperty>
#include <QScopedPointer>
#include <QString>

#include <functional>

class QNetworkReply;
class QUrlQuery;
class WeatherControllerPrivate;

// The current weather and a four-day forecast for one city, fetched from the weather service
// (the setting "weatherServiceAddress"; empty keeps the feed off). The city follows the
// platform's position source, which the service turns into a city name, or else comes from the
// setting "currentCity". City queries after a failure wait longer each time, up to 55 s.
class WeatherController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY readyChanged)
    Q_PROPERTY(bool hasValidCity READ hasValidCity NOTIFY cityChanged)
    Q_PROPERTY(bool hasValidWeather READ hasValidWeather NOTIFY weatherChanged)
    Q_PROPERTY(bool useGps READ useGps WRITE setUseGps NOTIFY useGpsChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(WeatherData *weather READ weather NOTIFY weatherChanged)
    Q_PROPERTY(QQmlListProperty<WeatherData> forecast READ forecast NOTIFY weatherChanged)

public:
    // Makes the position source as a child of parent, or returns null when there is none.
    using PositionSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;

    // With the platform's default position source.
    explicit WeatherController(QObject *parent = nullptr);
    explicit WeatherController(PositionSourceFactory positionSourceFactory, QObject *parent = nullptr);
    ~WeatherController() override;

    bool ready() const;
    bool hasSource() const;
    bool hasValidCity() const;
    bool hasValidWeather() const;
    bool useGps() const;
    void setUseGps(bool useGps);
    QString city() const;
    void setCity(const QString &city);
    WeatherData *weather() const;
    QQmlListProperty<WeatherData> forecast();

    // The least time between two city queries as it stands: 5000 ms, and 5000 ms more for each
    // failed query in a row.
    int minimumGap() const;

    // Kelvin as whole degrees Fahrenheit with the degree sign, halves rounded upwards; empty for
    // a value no thermometer shows.
    static QString temperatureText(double kelvin);

Q_SIGNALS:
    void readyChanged();
    void useGpsChanged();
    void cityChanged();
    void weatherChanged();

public Q_SLOTS:
    void refreshWeather();
    void queryCity();
    void networkSessionOpened();
    void positionUpdated(const QGeoPositionInfo &gpsPos);
    void positionError(QGeoPositionInfoSource::Error e);
    void handleGeoNetworkData(QNetworkReply *networkReply);
    void handleWeatherNetworkData(QNetworkReply *networkReply);
    void handleForecastNetworkData(QNetworkReply *networkReply);

private:
    void startPositioning();
    void releasePositionSource();
    void cityQueryFailed(bool retry);
    void requestForecast();
    QNetworkReply *sendRequest(const QString &path, const QUrlQuery &query);
    void replaceForecast(const QList<WeatherData *> &entries);

    static int forecastCount(QQmlListProperty<WeatherData> *list);
    static WeatherData *forecastAt(QQmlListProperty<WeatherData> *list, int index);
    static void forecastAppend(QQmlListProperty<WeatherData> *list, WeatherData *entry);
    static void forecastClear(QQmlListProperty<WeatherData> *list);

    QScopedPointer<WeatherControllerPrivate> d;
};
