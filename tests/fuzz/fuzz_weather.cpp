// The weather service's replies as the weather feed reads them: the city of a position, the
// current weather and the forecast, each a JSON object from a server we do not control. The input
// is a script of replies and of what a screen or the position source does in between, pieces
// separated by NUL bytes. A reply piece starts with 'g', 'w' or 'f' (its upper case for a reply
// that failed) followed by the body. Beyond not crashing: the texts are temperature texts or
// empty, the forecast QML sees is the controller's own, and the days a current-weather reply
// takes out of the forecast stay alive until the event loop frees them (a screen may still hold
// them), and are freed then.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "WeatherController.h"
#include "WeatherData.h"

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A finished reply with a canned body, as the network access object hands one to the handler.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QByteArray &body, bool failed)
        : m_body(body)
    {
        open(QIODevice::ReadOnly);
        if (failed)
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"));
        setFinished(true);
    }

    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_offset);
        std::memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

QList<WeatherData *> forecastOf(WeatherController &controller)
{
    QQmlListProperty<WeatherData> list = controller.forecast();
    QList<WeatherData *> entries;
    for (int i = 0; i < list.count(&list); ++i)
        entries.append(list.at(&list, i));
    return entries;
}

bool isTemperature(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(-?[0-9]+\u00b0)?$"));
    return pattern.match(text).hasMatch();
}

void check(WeatherController &controller)
{
    WeatherData *now = controller.weather();
    FUZZ_EXPECT(isTemperature(now->temperature()));
    FUZZ_EXPECT(controller.hasValidCity() == (controller.city().size() >= 2));
    FUZZ_EXPECT(controller.hasValidWeather() == (controller.hasValidCity() && now->weatherIcon().size() >= 2));
    FUZZ_EXPECT(controller.minimumGap() >= 5000 && controller.minimumGap() <= 55000);
    for (WeatherData *day : forecastOf(controller)) {
        FUZZ_EXPECT(day && day->parent() == &controller);
        const QStringList temperatures = day->temperature().split(QLatin1Char('/'));
        FUZZ_EXPECT(temperatures.size() == 2);
        FUZZ_EXPECT(isTemperature(temperatures.at(0)) && isTemperature(temperatures.at(1)));
        FUZZ_EXPECT(day->dayOfWeek().size() <= 32);
    }
}

double coordinate(FuzzInput &input)
{
    const uint64_t bits = input.number(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void step(WeatherController &controller, QList<QPointer<WeatherData>> &released, const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    const char command = piece.at(0);
    const QByteArray body = piece.mid(1);
    const bool failed = command >= 'A' && command <= 'Z';
    switch (command) {
    case 'g':
    case 'G':
        // The handlers parse the body themselves: what they keep is checked below instead.
        FuzzEnvironment::parsedByQt([&] {
            controller.handleGeoNetworkData(new CannedReply(body, failed));
            return 0;
        });
        break;
    case 'w':
    case 'W': {
        const QList<WeatherData *> before = forecastOf(controller);
        FuzzEnvironment::parsedByQt([&] {
            controller.handleWeatherNetworkData(new CannedReply(body, failed));
            return 0;
        });
        if (!failed) {
            FUZZ_EXPECT(forecastOf(controller).isEmpty());
            for (WeatherData *day : before)
                released.append(day);
        }
        break;
    }
    case 'f':
    case 'F': {
        const bool wasReady = controller.ready();
        FuzzEnvironment::parsedByQt([&] {
            controller.handleForecastNetworkData(new CannedReply(body, failed));
            return 0;
        });
        FUZZ_EXPECT(controller.ready() == (wasReady || !failed));
        break;
    }
    case 'p': {
        FuzzInput input(reinterpret_cast<const uint8_t *>(body.constData()), size_t(body.size()));
        const double latitude = coordinate(input);
        controller.positionUpdated(QGeoPositionInfo(QGeoCoordinate(latitude, coordinate(input)), QDateTime()));
        break;
    }
    case 'c':
        controller.setCity(QString::fromUtf8(body));
        break;
    case 'u':
        controller.setUseGps(!body.isEmpty() && (body.at(0) & 1));
        break;
    case 'x':
        controller.positionError(QGeoPositionInfoSource::AccessError);
        break;
    case 'e':
        // Back in the event loop: whatever a reply released is freed now.
        for (const QPointer<WeatherData> &day : released)
            FUZZ_EXPECT(day);
        FuzzEnvironment::deleteLaterObjects();
        for (const QPointer<WeatherData> &day : released)
            FUZZ_EXPECT(!day);
        released.clear();
        break;
    default:
        break;
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    {
        // No position source and no service address: replies come only from the script, and
        // nothing goes out.
        WeatherController controller([](QObject *) { return nullptr; });
        QList<QPointer<WeatherData>> released;
        while (!input.atEnd()) {
            step(controller, released, input.until('\0'));
            check(controller);
        }
        for (const QPointer<WeatherData> &day : released)
            FUZZ_EXPECT(day);
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
