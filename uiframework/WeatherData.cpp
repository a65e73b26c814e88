/*
 * Plain storage for the four texts of one day: the getters return the members as they stand, and
 * each setter stores first and then emits the one shared dataChanged(), so that a handler reading
 * back sees the new value.
 */
#include "WeatherData.h"

WeatherData::WeatherData(QObject *parent)
    : QObject(parent)
{
}

QString WeatherData::dayOfWeek() const
{
    return m_dayOfWeek;
}

QString WeatherData::weatherIcon() const
{
    return m_weatherIcon;
}

QString WeatherData::weatherDescription() const
{
    return m_weatherDescription;
}

QString WeatherData::temperature() const
{
    return m_temperature;
}

void WeatherData::setDayOfWeek(const QString &value)
{
    m_dayOfWeek = value;
    Q_EMIT dataChanged();
}

void WeatherData::setWeatherIcon(const QString &value)
{
    m_weatherIcon = value;
    Q_EMIT dataChanged();
}

void WeatherData::setWeatherDescription(const QString &value)
{
    m_weatherDescription = value;
    Q_EMIT dataChanged();
}

void WeatherData::setTemperature(const QString &value)
{
    m_temperature = value;
    Q_EMIT dataChanged();
}
