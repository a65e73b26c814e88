/*
 * Declares the object through which an interface reaches scheduling: properties give it the two
 * managers, and invokable methods read and set the notification preferences. The slots form the
 * message path, with the overridden ones called through the base class's interface, and the
 * signals report what was sent or answered.
 */
#pragma once

#include "MeetingCalendarManager.h"
#include "SchedulingClientComponent.h"
#include "UserRegistrationManager.h"

#include <QString>
#include <QVariantMap>

// The scheduling client's message centre: sends every request of its calendar and registration
// managers to the scheduling service and dispatches the service's messages.
class SchedulingUpdatesManager : public SchedulingClientComponent
{
    Q_OBJECT
    Q_PROPERTY(MeetingCalendarManager *calendarManager READ calendarManager WRITE setCalendarManager NOTIFY calendarManagerChanged)
    Q_PROPERTY(UserRegistrationManager *registrationManager READ registrationManager WRITE setRegistrationManager NOTIFY registrationManagerChanged)

public:
    explicit SchedulingUpdatesManager(QObject *parent = nullptr);
    ~SchedulingUpdatesManager() override;

    MeetingCalendarManager *calendarManager() const { return m_calendarManager; }
    void setCalendarManager(MeetingCalendarManager *manager);
    UserRegistrationManager *registrationManager() const { return m_registrationManager; }
    void setRegistrationManager(UserRegistrationManager *manager);

    // The first argument picks the kind and the second is its new value: (false, true) turns
    // in-application notices on for every registered address, and (true, false) turns e-mail
    // notices off.
    Q_INVOKABLE void updatePreference(bool email, bool preference);
    Q_INVOKABLE bool getByEmail() const;
    Q_INVOKABLE bool getByInApp() const;

    void requestCalendarLists();

public Q_SLOTS:
    void registrationsUpdated();
    void rabbitConnectionCompleted();
    void startMessageHandling() override;
    void stopMessageHandling() override;
    void handleMessage(QVariantMap msg) override;
    void handleMeetingMessage(QVariantMap msg, QString request) override;
    void sendComponentMessage(QString request, QVariantMap msg);
    void handleCheckStatusResponse(QVariantMap msg);
    void handleCheckPreferenceResponse(QVariantMap msg);

Q_SIGNALS:
    void calendarManagerChanged(MeetingCalendarManager *value);
    void registrationManagerChanged(UserRegistrationManager *value);
    void sendMessageSent(QString request, QString identifier);
    // Emitted only for an address that is registered here; replies about others are dropped.
    void checkStatusReturned(QString result, QString email);
    void updatePreferenceInSettings();

private:
    // Both managers are created in the constructor, but the setters accept null, so methods that
    // run later test the pointer before using it.
    MeetingCalendarManager *m_calendarManager;
    UserRegistrationManager *m_registrationManager;
};
