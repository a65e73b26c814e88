#pragma once

#include <QObject>

// The user's notification preferences. For now they start on, are kept only in memory, and reach
// no service.
class SchedulingUpdatesManager : public QObject
{
    Q_OBJECT

public:
    explicit SchedulingUpdatesManager(QObject *parent = nullptr);

    Q_INVOKABLE bool getByEmail() const { return m_byEmail; }
    Q_INVOKABLE bool getByInApp() const { return m_byInApp; }
    // email: whether preference is the e-mail kind (else the in-app kind).
    Q_INVOKABLE void updatePreference(bool email, bool preference);

Q_SIGNALS:
    void updatePreferenceInSettings();

private:
    bool m_byEmail = true;
    bool m_byInApp = true;
};
