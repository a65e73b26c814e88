#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A repeating timer for messages that must keep to a rate: two of its ticks are never closer
// together than its interval on the monotonic clock, counted from the moment the previous tick's
// handlers returned, however late that tick came. A busy machine makes ticks later and fewer,
// never closer. QTimer keeps to its first schedule and fires a late tick's successor early, and
// the QML Timer follows the animation clock, which may run ahead of the wall clock; neither
// holds a rate. The first tick comes one interval after the timer starts. GUI thread only.
class PacedTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit PacedTimer(QObject *parent = nullptr);

    // Milliseconds, at least 1.
    int interval() const { return m_interval; }
    void setInterval(int interval);
    bool running() const { return m_running; }
    void setRunning(bool running);

public Q_SLOTS:
    void start() { setRunning(true); }
    void stop() { setRunning(false); }

Q_SIGNALS:
    void intervalChanged(int interval);
    void runningChanged(bool running);
    void triggered();

private:
    void armForRest();
    void onTimeout();

    int m_interval = 1000;
    bool m_running = false;
    QTimer m_timer;
    // Since the timer started, or since the last tick's handlers returned.
    QElapsedTimer m_since;
    quint64 m_starts = 0;
};
