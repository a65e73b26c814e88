/*
 * Keeps the last position and error a test handed in, so that later lastKnownPosition() and
 * error() calls agree with the signals already sent. Starting and stopping flip a flag that
 * isStarted() shows; report() and fail() send their signals whatever that flag says.
 */
#pragma once

// A position source the test drives: it reports the positions and errors it is told to.

#include <QDateTime>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

class FakePositionSource : public QGeoPositionInfoSource
{
    Q_OBJECT

public:
    explicit FakePositionSource(QObject *parent)
        : QGeoPositionInfoSource(parent)
    {
    }

    bool isStarted() const { return m_started; }

    void report(double latitude, double longitude)
    {
        m_last = QGeoPositionInfo(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc());
        Q_EMIT positionUpdated(m_last);
    }

    void fail(Error failure)
    {
        m_error = failure;
        // The qualified name is needed: the error() override below hides the base class's signal
        // of the same name.
        Q_EMIT QGeoPositionInfoSource::error(failure);
    }

    QGeoPositionInfo lastKnownPosition(bool) const override { return m_last; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override { m_started = true; }
    void stopUpdates() override { m_started = false; }
    void requestUpdate(int) override {}

private:
    QGeoPositionInfo m_last;
    Error m_error = NoError;
    bool m_started = false;
};
