#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// The process-wide set of named blockers: while any blocker is registered, an inactivity
// timeout must not cut the running work short. GUI thread only.
class TimeoutManager : public QObject
{
    Q_OBJECT

public:
    // Created on the first call and never destroyed; the first call is not guarded against
    // a concurrent one, so it must come from the GUI thread.
    static TimeoutManager *instance();

    void addBlocker(const QString &name);
    void removeBlocker(const QString &name);

    // Nothing in the program reads the state; it is kept readable for diagnostics and tests.
    bool timeoutAllowed() const;

private:
    TimeoutManager();

    bool m_timeoutAllowed = true;
    QSet<QString> m_blockers;
};
