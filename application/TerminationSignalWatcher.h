#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the operating system's termination requests (SIGTERM, SIGINT, SIGHUP) into a Qt signal
// delivered on the GUI thread, so they end the run through the event loop.
class TerminationSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignalWatcher(QObject *parent = nullptr);
    ~TerminationSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int sig);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
