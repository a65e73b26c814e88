#pragma once

#include <QObject>
#include <QString>

// The process-wide entry point of crash reporting. Start-up and quit call it at fixed points;
// until the crash-report layer is in place it only records what it was started with.
class CrashHandler : public QObject
{
    Q_OBJECT

public:
    static CrashHandler *instance();

    void init(const QString &applicationName, const QString &applicationVersion, const QString &revision,
              const QString &hostName, const QString &dsn);
    void shutdown();

    bool isStarted() const { return m_started; }

private:
    CrashHandler() = default;

    bool m_started = false;
};
