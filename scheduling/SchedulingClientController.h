#pragma once

#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "SchedulingUpdatesManager.h"
#include "UserRegistrationManager.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class QTimer;

// The process-wide entry of the scheduling client: opens the scheduling service connection on
// first use, hands new addresses to the registered-address list, and asks for the calendars of
// the registered addresses every "meetingQueryPeriod" milliseconds (default one minute) while
// there is any.
class SchedulingClientController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SchedulingUpdatesManager *updatesManager READ updatesManager WRITE setUpdatesManager NOTIFY updatesManagerChanged)

public:
    // Made on the first call.
    static QSharedPointer<SchedulingClientController> instance();

    ~SchedulingClientController() override;

    SchedulingUpdatesManager *updatesManager() const { return m_updatesManager; }
    void setUpdatesManager(SchedulingUpdatesManager *manager);
    // The recurring calendar query: made with the first registered address, stopped while there
    // is none.
    QTimer *meetingQueryTimer() const { return m_meetingQueryTimer; }

    Q_INVOKABLE void addUser(const QString &email);
    Q_INVOKABLE void startRecurringMeetingRequests();

Q_SIGNALS:
    void updatesManagerChanged(SchedulingUpdatesManager *value);
    void rabbitConnectionCompletedSignal();
    void stopRabbitConnectionSignal();
    void clientsCreated();

private:
    SchedulingClientController();

    void openServiceConnection();
    // The query runs while any address is registered.
    void followRegistrations();

    SchedulingUpdatesManager *m_updatesManager = nullptr;
    QPointer<UserRegistrationManager> m_registrationManager;
    QTimer *m_meetingQueryTimer = nullptr;
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_rabbitConnection;
};
