// The weather feed against a loopback stand-in for the weather service and a position source the
// test drives: what is asked of the service and in which order, the city from the position or
// the settings, the spacing of city queries after failures, and the forecast list that QML
// holds while replies replace it.

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "FakePositionSource.h"
#include "FakeWeatherService.h"
#include "TestEnvironment.h"
#include "WeatherController.h"
#include "WeatherData.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Stored in the settings by init() and expected back unchanged as the APPID item of the requests
// the tests compare.
const QString applicationId = QStringLiteral("0123456789abcdef0123456789abcdef");
// Monday 4 March 2024, 12:00 UTC: the same date in every time zone a test machine is likely in.
constexpr qint64 firstForecastDay = 1709553600;
// Generous: the suite runs in parallel under AddressSanitizer on small machines.
constexpr int replyTimeout = 30000;
// For waits on a second city query, which goes out only after a gap of 5 or 10 seconds has passed,
// so the limit is wider than for a plain reply.
constexpr int retryTimeout = 90000;

using Query = QList<QPair<QString, QString>>;
using Kind = FakeWeatherService::Kind;

// Keeps the lines the feed writes to Qt's logging, and passes everything but its debug lines on
// to QTest (so ignoreMessage still works).
class QtLog
{
public:
    QtLog()
    {
        // Set before the handler is installed, because handle() drops a message that finds no
        // active log. The destructor goes the other way round: the old handler is back in place
        // before the pointer is cleared.
        active() = this;
        m_previous = qInstallMessageHandler(&QtLog::handle);
    }
    ~QtLog()
    {
        qInstallMessageHandler(m_previous);
        active() = nullptr;
    }

    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
    }
    // Counts lines whose type matches exactly and whose text contains the given words,
    // case-sensitively. The count runs from the last clear(), which init() calls before each test.
    int count(QtMsgType type, const QString &text) const
    {
        QMutexLocker locker(&m_mutex);
        int found = 0;
        for (const auto &line : m_lines) {
            if (line.first == type && line.second.contains(text))
                ++found;
        }
        return found;
    }

private:
    // Qt takes a plain function as message handler, with no room for an object, so handle() finds
    // its log through this static pointer. That allows one QtLog at a time.
    static QtLog *&active()
    {
        static QtLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtLog *log = active();
        if (!log)
            return;
        // Debug lines of the category wapp.requests are kept but not passed on. Lines of the
        // category "default", such as those from a plain qWarning(), are both kept and passed on.
        // Other categories are passed on without being kept, so count() cannot find them.
        const bool feedDebug = type == QtDebugMsg && qstrcmp(context.category, "wapp.requests") == 0;
        {
            // The lock covers the append alone. QMutex is not recursive, so calling the previous
            // handler while holding it would deadlock if that handler logged something itself.
            QMutexLocker locker(&log->m_mutex);
            if (feedDebug || qstrcmp(context.category, "default") == 0)
                log->m_lines.append({type, message});
        }
        // m_previous is still null until qInstallMessageHandler() has returned in the constructor,
        // hence the check for a message from another thread in that moment.
        if (!feedDebug && log->m_previous)
            log->m_previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Hands the controller a fake source (or none) and remembers what it was asked.
struct PositionSources
{
    bool provide = true;
    int asked = 0;
    // Turns null by itself once the source is destroyed, which is how positionFailure() sees that
    // the controller has let go of it.
    QPointer<FakePositionSource> last;

    // The returned function captures this, so the struct must outlive the controller's use of it.
    // The tests declare their PositionSources before the controller, which makes it the last of
    // the two to be destroyed.
    WeatherController::PositionSourceFactory factory()
    {
        return [this](QObject *parent) -> QGeoPositionInfoSource * {
            // Counted before the check on provide, so a request that is answered with no source
            // shows up as well.
            ++asked;
            if (!provide)
                return nullptr;
            last = new FakePositionSource(parent);
            return last.data();
        };
    }
};

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeWeatherService::Reply cityReply(const QString &name)
{
    return {200, json({{QStringLiteral("name"), name}})};
}

// The temperature is in kelvin, as the service sends it; the controller turns it into Fahrenheit
// text, so 300 becomes "80°". The conditions are an array with one object in it.
FakeWeatherService::Reply weatherReply(double kelvin, const QString &icon, const QString &description)
{
    const QJsonObject conditions{{QStringLiteral("description"), description}, {QStringLiteral("icon"), icon}};
    return {200, json({{QStringLiteral("weather"), QJsonArray{conditions}},
                       {QStringLiteral("main"), QJsonObject{{QStringLiteral("temp"), kelvin}}}})};
}

// Days from firstForecastDay on, the n-th with the minimum 270 + n K and the maximum 290 + n K.
FakeWeatherService::Reply forecastReply(int days)
{
    QJsonArray list;
    for (int i = 0; i < days; ++i) {
        // The index is padded to two digits and followed by the letter d, so day 3 has the
        // description "day 3" and the icon "03d". Distinct values per day let a test tell which
        // entry of the reply it is looking at.
        const QJsonObject conditions{{QStringLiteral("description"), QStringLiteral("day %1").arg(i)},
                                     {QStringLiteral("icon"), QStringLiteral("%1d").arg(i, 2, 10, QLatin1Char('0'))}};
        // Entries lie 86400 seconds apart, so each falls at noon UTC on its own date. The time is
        // cast to double, the type in which JSON numbers are written here.
        list.append(QJsonObject{
            {QStringLiteral("dt"), double(firstForecastDay + i * 86400)},
            {QStringLiteral("temp"), QJsonObject{{QStringLiteral("min"), 270.0 + i}, {QStringLiteral("max"), 290.0 + i}}},
            {QStringLiteral("weather"), QJsonArray{conditions}}});
    }
    return {200, json({{QStringLiteral("cnt"), days}, {QStringLiteral("list"), list}})};
}

// Uses the system locale and local time, so the expected name changes with the machine. The first
// day is a Monday, so 1 gives the locale's short name for Tuesday.
QString shortDayName(int daysAfterFirst)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(firstForecastDay + daysAfterFirst * 86400, Qt::LocalTime).date();
    return QLocale::system().dayName(date.dayOfWeek(), QLocale::ShortFormat);
}

// What QML sees of the forecast.
QList<WeatherData *> forecastOf(WeatherController &controller)
{
    // count and at are function pointers held in the list property, and they take the property
    // itself as an argument. The entries returned still belong to the controller and can be freed
    // after its next weather reply.
    QQmlListProperty<WeatherData> list = controller.forecast();
    QList<WeatherData *> entries;
    for (int i = 0; i < list.count(&list); ++i)
        entries.append(list.at(&list, i));
    return entries;
}

// Query is an ordered list, so comparing with it checks the order of the items as well as their
// values.
Query weatherQuery(const QString &city)
{
    return {{QStringLiteral("q"), city}, {QStringLiteral("mode"), QStringLiteral("json")},
            {QStringLiteral("APPID"), applicationId}};
}

}

// Each test sets up the settings and the service's replies first and builds its own controller
// afterwards, because the constructor already reads the configured city and may send the first
// request. The service is new for every test, while the log is installed once for the whole run
// and only cleared in between.
class TestWeatherController : public QObject
{
    Q_OBJECT

private:
    // An invalid QVariant removes the key, which differs from storing an empty string. Tests pass
    // QVariant() to get the state of a setting that was never made.
    void setSetting(const QString &key, const QVariant &value)
    {
        if (value.isValid())
            ApplicationSettingsManager::instance()->setValue(key, value);
        else
            ApplicationSettingsManager::instance()->remove(key);
    }

    // Waits with qWait() so that the event loop keeps running and the controller's network traffic
    // can proceed. It counts requests, not replies: when it returns true, the controller may not
    // have seen the answer yet, so callers follow up with a QTRY check. More requests than asked
    // for also count as success.
    bool waitForRequests(Kind kind, int count, int timeout = replyTimeout)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_service->requests(kind).size() < count && clock.elapsed() < timeout)
            QTest::qWait(20);
        return m_service->requests(kind).size() >= count;
    }

    std::unique_ptr<FakeWeatherService> m_service;
    std::unique_ptr<QtLog> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<QtLog>(); }

    void cleanupTestCase() { m_log.reset(); }

    void init()
    {
        m_service = std::make_unique<FakeWeatherService>();
        // A failed check in init() makes QTest skip the test function, so no test runs against a
        // service that is not listening.
        QVERIFY(m_service->isListening());
        m_service->setReply(FakeWeatherService::City, cityReply(QStringLiteral("Testville")));
        m_service->setReply(FakeWeatherService::Weather, weatherReply(300, QStringLiteral("01d"), QStringLiteral("clear sky")));
        m_service->setReply(FakeWeatherService::Forecast, forecastReply(5));
        setSetting(QStringLiteral("weatherServiceAddress"), m_service->address());
        setSetting(QStringLiteral("weatherApplicationId"), applicationId);
        // Removed rather than set, so that a test starts without a configured city unless it sets
        // one itself, whatever the test before it left behind.
        setSetting(QStringLiteral("currentCity"), QVariant());
        m_log->clear();
    }

    void cleanup()
    {
        // Replies released with deleteLater go before the next test's service.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_service.reset();
    }

    void temperatureText_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<QString>("text");
        QTest::newRow("warm") << 300.0 << QStringLiteral("80°");
        QTest::newRow("freezing") << 273.15 << QStringLiteral("32°");
        // 275.65 K is 2.5 °C or 36.5 °F, which becomes 37.
        QTest::newRow("half above zero rounds up") << 275.65 << QStringLiteral("37°");
        // 250.65 K is -22.5 °C or -8.5 °F. A half goes towards the warmer number, so the result is
        // -8; rounding away from zero would give -9.
        QTest::newRow("half below zero rounds up") << 250.65 << QStringLiteral("-8°");
        QTest::newRow("absolute zero") << 0.0 << QStringLiteral("-460°");
        QTest::newRow("not a number") << qQNaN() << QString();
        // The value is finite but far too large for a whole number of degrees, and like the one
        // that is not a number it gives an empty text.
        QTest::newRow("beyond any scale") << 1e300 << QString();
    }

    void temperatureText()
    {
        QFETCH(double, kelvin);
        QFETCH(QString, text);
        QCOMPARE(WeatherController::temperatureText(kelvin), text);
    }

    // Position, city, current weather and forecast, each request as the service expects it.
    void followsThePositionThroughTheService()
    {
        PositionSources sources;
        WeatherController controller(sources.factory());
        QCOMPARE(sources.asked, 1);
        // The constructor has already asked for the source and started it, but with no city known
        // nothing is sent until a position arrives.
        QVERIFY(sources.last && sources.last->isStarted());
        QVERIFY(controller.hasSource());
        QVERIFY(controller.useGps());
        QVERIFY(controller.city().isEmpty());
        QVERIFY(m_service->requests().isEmpty());

        QSignalSpy readySpy(&controller, &WeatherController::readyChanged);
        sources.last->report(35.227085, -80.843124);
        // The forecast is the last of the three requests, so once it has been seen the other two
        // are recorded as well. Its reply may still be on the way, which is why ready() is awaited
        // separately.
        QVERIFY(waitForRequests(FakeWeatherService::Forecast, 1));
        QTRY_VERIFY_WITH_TIMEOUT(controller.ready(), replyTimeout);

        const QList<FakeWeatherService::Request> requests = m_service->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).kind, FakeWeatherService::City);
        QCOMPARE(requests.at(0).path, QStringLiteral("/data/2.5/weather"));
        // The coordinates go out shortened, 35.227085 as 35.2271 and -80.843124 as -80.8431, and
        // the id item is expected with an empty value.
        const Query cityQuery{{QStringLiteral("lat"), QStringLiteral("35.2271")},
                              {QStringLiteral("lon"), QStringLiteral("-80.8431")},
                              {QStringLiteral("mode"), QStringLiteral("json")},
                              {QStringLiteral("APPID"), applicationId},
                              {QStringLiteral("id"), QString()}};
        QCOMPARE(requests.at(0).query, cityQuery);
        QCOMPARE(requests.at(1).path, QStringLiteral("/data/2.5/weather"));
        // From the second request on, the service is asked by the city name out of the first reply
        // and no longer by coordinates.
        QCOMPARE(requests.at(1).query, weatherQuery(QStringLiteral("Testville")));
        QCOMPARE(requests.at(2).path, QStringLiteral("/data/2.5/forecast/daily"));
        const Query forecastQuery{{QStringLiteral("q"), QStringLiteral("Testville")},
                                  {QStringLiteral("mode"), QStringLiteral("json")},
                                  {QStringLiteral("cnt"), QStringLiteral("5")},
                                  {QStringLiteral("APPID"), applicationId}};
        QCOMPARE(requests.at(2).query, forecastQuery);

        QCOMPARE(controller.city(), QStringLiteral("Testville"));
        QVERIFY(controller.hasValidCity());
        QVERIFY(controller.hasValidWeather());
        QCOMPARE(readySpy.count(), 1);
        QCOMPARE(controller.weather()->temperature(), QStringLiteral("80°"));
        QCOMPARE(controller.weather()->weatherIcon(), QStringLiteral("01d"));
        QCOMPARE(controller.weather()->weatherDescription(), QStringLiteral("clear sky"));

        // Today is the current weather: the forecast starts with tomorrow.
        const QList<WeatherData *> days = forecastOf(controller);
        QCOMPARE(days.size(), 4);
        for (int i = 0; i < days.size(); ++i) {
            // Entry 0 of the list is day 1 of the reply, because the reply's day 0 is left out.
            const int day = i + 1;
            QCOMPARE(days.at(i)->dayOfWeek(), shortDayName(day));
            QCOMPARE(days.at(i)->temperature(), WeatherController::temperatureText(270 + day) + QLatin1Char('/')
                                                    + WeatherController::temperatureText(290 + day));
            QCOMPARE(days.at(i)->weatherIcon(), QStringLiteral("%1d").arg(day, 2, 10, QLatin1Char('0')));
            QCOMPARE(days.at(i)->weatherDescription(), QStringLiteral("day %1").arg(day));
        }
        // A literal value, since the loop above uses temperatureText() on both sides. Day 1 has
        // 271 K and 291 K, which are 28.13 °F and 64.13 °F.
        QCOMPARE(days.at(0)->temperature(), QStringLiteral("28°/64°"));
    }

    // Any number of days other than five brings a warning, yet the days that did arrive are still
    // shown, less the first: three give two entries and seven give six. A body that cannot be read
    // gives an empty list.
    void forecastDays_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<int>("entries");
        QTest::newRow("five days") << forecastReply(5).body << false << 4;
        QTest::newRow("three days") << forecastReply(3).body << true << 2;
        QTest::newRow("seven days") << forecastReply(7).body << true << 6;
        QTest::newRow("list is no array") << QByteArray(R"({"list":{"dt":1}})") << true << 0;
        QTest::newRow("no JSON") << QByteArray("<html>busy</html>") << true << 0;
    }

    void forecastDays()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, warns);
        QFETCH(int, entries);
        m_service->setReply(FakeWeatherService::Forecast, {200, body});
        // With a configured city and no position source, the constructor goes straight to the
        // weather and forecast requests.
        setSetting(QStringLiteral("currentCity"), QStringLiteral("Testville"));
        // Registered before the controller exists so that the message cannot slip past. QTest
        // fails a test whose ignored message never comes, so it is announced just for the rows
        // that warn.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, "Invalid forecast object");

        PositionSources sources;
        sources.provide = false;
        WeatherController controller(sources.factory());
        // The controller becomes ready even when the forecast was unusable; a bad reply must not
        // leave it waiting.
        QTRY_VERIFY_WITH_TIMEOUT(controller.ready(), replyTimeout);
        QCOMPARE(forecastOf(controller).size(), entries);
        // QtLog keeps the line before handing it to QTest, so it can be counted although QTest
        // swallows it. This also catches a warning given twice, or one in the row that expects
        // none.
        QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("Invalid forecast object")), warns ? 1 : 0);
    }

    // A new current-weather reply empties the forecast at once, and says so, but the days QML
    // still holds stay readable until the event loop frees them.
    void forecastEmptiesWithoutFreeingHeldDays()
    {
        setSetting(QStringLiteral("currentCity"), QStringLiteral("Testville"));
        PositionSources sources;
        sources.provide = false;
        WeatherController controller(sources.factory());
        QTRY_COMPARE_WITH_TIMEOUT(forecastOf(controller).size(), 4, replyTimeout);

        QPointer<WeatherData> held = forecastOf(controller).at(0);
        const QString heldDay = held->dayOfWeek();
        int emptiedSeen = 0;
        bool heldReadable = false;
        // The old day is read inside the signal because waitForRequests() runs the event loop,
        // which may have freed it by the time that call returns. The counter goes up only for
        // notifications that find the list empty, and the first of them does the reading.
        connect(&controller, &WeatherController::weatherChanged, &controller, [&] {
            if (forecastOf(controller).isEmpty() && emptiedSeen++ == 0)
                heldReadable = held && held->dayOfWeek() == heldDay;
        });

        // With the forecast reply held back, the state between the two replies lasts long enough
        // to be examined.
        m_service->hold(FakeWeatherService::Forecast);
        m_service->setReply(FakeWeatherService::Weather, weatherReply(280, QStringLiteral("10n"), QStringLiteral("rain")));
        controller.refreshWeather();
        // The first forecast request came from the constructor, so the one caused by
        // refreshWeather() is the second.
        QVERIFY(waitForRequests(FakeWeatherService::Forecast, 2));

        // Between the two replies: an announced empty list, and the old day freed later.
        QCOMPARE(emptiedSeen, 1);
        QVERIFY(heldReadable);
        QVERIFY(forecastOf(controller).isEmpty());
        QCOMPARE(controller.weather()->weatherIcon(), QStringLiteral("10n"));
        QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), replyTimeout);

        m_service->release(FakeWeatherService::Forecast);
        QTRY_COMPARE_WITH_TIMEOUT(forecastOf(controller).size(), 4, replyTimeout);
    }

    // One space as the configured city: no position source is asked for, and the space is the
    // city (too short to be valid, but still requested).
    void configuredSpaceAsCity()
    {
        setSetting(QStringLiteral("currentCity"), QStringLiteral(" "));
        PositionSources sources;
        WeatherController controller(sources.factory());
        // A source was on offer but not asked for. An ordinary configured city does not have this
        // effect: in positionFailure() the source is used although "Lakeside" is set.
        QCOMPARE(sources.asked, 0);
        QVERIFY(!controller.hasSource());
        QVERIFY(!controller.useGps());
        QCOMPARE(controller.city(), QStringLiteral(" "));
        QVERIFY(!controller.hasValidCity());
        QVERIFY(waitForRequests(FakeWeatherService::Weather, 1));
        QCOMPARE(m_service->requests(FakeWeatherService::Weather).at(0).query, weatherQuery(QStringLiteral(" ")));
        QTRY_VERIFY_WITH_TIMEOUT(controller.ready(), replyTimeout);
        // The service answered with the same good reply that makes the weather valid in the other
        // tests.
        QVERIFY(!controller.hasValidWeather());
    }

    void positionFailure_data()
    {
        QTest::addColumn<QVariant>("configured");
        QTest::newRow("configured city") << QVariant(QStringLiteral("Lakeside"));
        // Reaches setSetting() as an invalid value, which removes the key, and toString() on it
        // later gives the empty city that is expected.
        QTest::newRow("no configured city") << QVariant();
    }

    // A failing source never leaves an invented city behind: the configured one, or none.
    void positionFailure()
    {
        QFETCH(QVariant, configured);
        setSetting(QStringLiteral("currentCity"), configured);
        PositionSources sources;
        WeatherController controller(sources.factory());
        QVERIFY(controller.hasSource());
        QVERIFY(controller.useGps());
        QPointer<FakePositionSource> source = sources.last;

        QSignalSpy citySpy(&controller, &WeatherController::cityChanged);
        QSignalSpy sourceSpy(&controller, &WeatherController::readyChanged);
        QSignalSpy gpsSpy(&controller, &WeatherController::useGpsChanged);
        QTest::ignoreMessage(QtWarningMsg, "Position source error. Falling back to simulation mode.");
        source->fail(QGeoPositionInfoSource::AccessError);

        // Checked without running the event loop in between, so the switch away from the source
        // has to be complete when fail() returns.
        QVERIFY(!controller.hasSource());
        QVERIFY(!controller.useGps());
        // The change is announced once in both rows, even where the city was empty before and
        // stays empty. The loss of the source is announced through readyChanged.
        QCOMPARE(citySpy.count(), 1);
        QCOMPARE(sourceSpy.count(), 1);
        QCOMPARE(gpsSpy.count(), 1);
        // The source is stopped at once but must still exist here; it is destroyed later, from the
        // event loop, since it is the sender of the error being handled.
        QVERIFY(!source->isStarted());
        QTRY_VERIFY_WITH_TIMEOUT(source.isNull(), 20000);

        const QString city = configured.toString();
        QCOMPARE(controller.city(), city);
        if (city.isEmpty()) {
            QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("refreshing weather skipped (no city)")), 1);
            QVERIFY(m_service->requests().isEmpty());
        } else {
            QVERIFY(waitForRequests(FakeWeatherService::Weather, 1));
            QCOMPARE(m_service->requests(FakeWeatherService::Weather).at(0).query, weatherQuery(city));
        }
    }

    void useGpsEmptiesTheCity()
    {
        setSetting(QStringLiteral("currentCity"), QStringLiteral("Testville"));
        PositionSources sources;
        sources.provide = false;
        WeatherController controller(sources.factory());
        QCOMPARE(controller.city(), QStringLiteral("Testville"));
        QVERIFY(!controller.useGps());

        QSignalSpy citySpy(&controller, &WeatherController::cityChanged);
        QSignalSpy weatherSpy(&controller, &WeatherController::weatherChanged);
        QSignalSpy gpsSpy(&controller, &WeatherController::useGpsChanged);
        controller.setUseGps(true);
        QVERIFY(controller.useGps());
        QVERIFY(controller.city().isEmpty());
        QVERIFY(!controller.hasValidCity());
        QCOMPARE(citySpy.count(), 1);
        // No event loop runs between the constructor and this line, so a reply to the
        // constructor's own request cannot add to the count.
        QCOMPARE(weatherSpy.count(), 1);
        QCOMPARE(gpsSpy.count(), 1);
        // The one call is the constructor's. Switching to GPS does not ask for a source again, so
        // useGps() can be true while hasSource() is false.
        QCOMPARE(sources.asked, 1);
        QVERIFY(!controller.hasSource());
    }

    // A second position within the gap after a city query waits for the gap, re-checking every
    // second, and then asks about the newest position.
    void positionsWithinTheGapAreDelayed()
    {
        PositionSources sources;
        WeatherController controller(sources.factory());
        // Started before the position is reported, so the measured time is never shorter than the
        // time since the query, and the lower bound below cannot fail through a late start.
        QElapsedTimer sinceFirstQuery;
        sinceFirstQuery.start();
        sources.last->report(35.227085, -80.843124);
        QTRY_COMPARE_WITH_TIMEOUT(controller.city(), QStringLiteral("Testville"), replyTimeout);
        QCOMPARE(controller.minimumGap(), 5000);

        m_log->clear();
        m_service->setReply(FakeWeatherService::City, cityReply(QStringLiteral("Riverside")));
        sources.last->report(35.5, -80.5);
        // The decision to wait is made while the position is being reported, so the line is there
        // without running the event loop.
        QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("delaying query of city")), 1);
        QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("submitting request")), 0);

        QVERIFY(waitForRequests(FakeWeatherService::City, 2, retryTimeout));
        // The one-second timer only gets here by looking again while the gap was still open.
        QVERIFY2(sinceFirstQuery.elapsed() >= 5000, qPrintable(QString::number(sinceFirstQuery.elapsed())));
        const FakeWeatherService::Request second = m_service->requests(FakeWeatherService::City).at(1);
        QCOMPARE(second.item(QStringLiteral("lat")), QStringLiteral("35.5"));
        QCOMPARE(second.item(QStringLiteral("lon")), QStringLiteral("-80.5"));
        QTRY_COMPARE_WITH_TIMEOUT(controller.city(), QStringLiteral("Riverside"), replyTimeout);
    }

    // Each failed city query in a row widens the gap by 5 s, up to 55 s.
    void failedCityQueriesWidenTheGap()
    {
        PositionSources sources;
        // With neither a source nor a configured city the controller sends no city queries itself,
        // so the gap changes only through the replies handed to it below.
        sources.provide = false;
        WeatherController controller(sources.factory());
        m_service->setReply(FakeWeatherService::City, {500, QByteArray("{}")});

        QNetworkAccessManager network;
        const QUrl cityUrl(m_service->address() + QStringLiteral("/data/2.5/weather?lat=1&lon=2"));
        // The gap starts at 5000, so the first failure makes it 10000 and the tenth 55000. Two
        // more failures show that it stays there.
        const QList<int> gaps{10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000, 55000, 55000, 55000};
        for (int gap : gaps) {
            QNetworkReply *reply = network.get(QNetworkRequest(cityUrl));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(replyTimeout));
            QCOMPARE(reply->error(), QNetworkReply::InternalServerError);
            controller.handleGeoNetworkData(reply);
            QCOMPARE(controller.minimumGap(), gap);
        }

        // No reply at all counts as a failure as well, but is not retried.
        controller.handleGeoNetworkData(nullptr);
        QCOMPARE(controller.minimumGap(), 55000);
        // The count of one also shows that none of the twelve failed replies before it was given
        // up in this way.
        QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("hadError, will not retry")), 1);
    }

    // The controller's own failed query is retried once the widened gap has passed, and a
    // success narrows the gap again.
    void failedCityQueryIsRetried()
    {
        // The queued reply answers the first query alone; the second gets the Testville reply set
        // in init().
        m_service->queueReply(FakeWeatherService::City, {503, QByteArray()});
        PositionSources sources;
        WeatherController controller(sources.factory());
        QElapsedTimer sinceFirstQuery;
        sinceFirstQuery.start();
        sources.last->report(35.227085, -80.843124);
        QTRY_COMPARE_WITH_TIMEOUT(controller.minimumGap(), 10000, replyTimeout);
        QVERIFY(controller.city().isEmpty());

        // No further position is reported, so the second query comes from the controller's own
        // retry.
        QVERIFY(waitForRequests(FakeWeatherService::City, 2, retryTimeout));
        QVERIFY2(sinceFirstQuery.elapsed() >= 10000, qPrintable(QString::number(sinceFirstQuery.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(controller.city(), QStringLiteral("Testville"), replyTimeout);
        QCOMPARE(controller.minimumGap(), 5000);
        QCOMPARE(m_service->requests(FakeWeatherService::City).size(), 2);
    }

    void serviceOffSendsNothing()
    {
        // With no address the feed is off, but the configured city is still shown.
        setSetting(QStringLiteral("weatherServiceAddress"), QVariant());
        setSetting(QStringLiteral("currentCity"), QStringLiteral("Testville"));
        PositionSources sources;
        sources.provide = false;
        WeatherController controller(sources.factory());
        QCOMPARE(controller.city(), QStringLiteral("Testville"));
        QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("weather service off")), 1);

        // Nothing went out: the next request the service sees is the one sent now.
        setSetting(QStringLiteral("weatherServiceAddress"), m_service->address());
        controller.setCity(QStringLiteral("Lakeside"));
        QVERIFY(waitForRequests(FakeWeatherService::Forecast, 1));
        // The list covers every kind of request in order of arrival, so an earlier one for
        // Testville would stand in first place.
        QCOMPARE(m_service->requests().at(0).query, weatherQuery(QStringLiteral("Lakeside")));
    }

    // The program's message handler puts the feed's lines into its log: the warnings always, the
    // request lines when the setting "debugwapp.requests" asks for them.
    void linesReachTheProgramLog()
    {
        const std::shared_ptr<CapturedLog> log = CapturedLog::attach();
        // Takes the place of QtLog and QTest's handler for a while, which is why no
        // ignoreMessage() is needed for the warning. No check that could return early may stand
        // before the old handler is restored, or the tests that follow would lose their log.
        const QtMessageHandler testHandler = qInstallMessageHandler(qtMessageHandler);
        setSetting(QStringLiteral("debugwapp.requests"), true);

        PositionSources sources;
        WeatherController controller(sources.factory());
        sources.last->fail(QGeoPositionInfoSource::ClosedError);
        // Switched off before the second refresh, so its skipped line must stay out of the log.
        // The single debug line expected below is the one that followed the source's failure.
        setSetting(QStringLiteral("debugwapp.requests"), false);
        controller.refreshWeather();

        qInstallMessageHandler(testHandler);
        // init() does not reset this key, so it is removed here to keep it from affecting other
        // tests.
        setSetting(QStringLiteral("debugwapp.requests"), QVariant());
        const QStringList lines = log->lines();
        QCOMPARE(lines.filter(QStringLiteral("warning: Position source error. Falling back to simulation mode.")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("debug: refreshing weather skipped (no city)")).size(), 1);
    }
};

ORBICASTER_TEST_MAIN(TestWeatherController, QCoreApplication)

#include "tst_weathercontroller.moc"
