#pragma once

#include <QElapsedTimer>
#include <QObject>

// Turns a polling tick into an active/inactive state: whoever sees user activity sets active,
// and a poll after "inactivityThreshold" seconds (600 by default) without a change clears it.
class ActivityTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ActivityTimer(QObject *parent = nullptr);

    bool active() const;
    void setActive(bool active);

public Q_SLOTS:
    void pollActivityTime();

Q_SIGNALS:
    void activeChanged();
    // After every poll, whether the state changed or not.
    void activityCheck();

private:
    bool m_active = false;
    QElapsedTimer m_lastActivity;
    QElapsedTimer m_started;
    int m_pollCount = 0;
};
