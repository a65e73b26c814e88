#pragma once

#include "UserRegistration.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The registered e-mail addresses as one user of them sees them: a view of the process's shared
// registration store that follows every change made through any manager, and turns the user's
// actions into requests for the scheduling service. The requests are only signals: the owner
// sends them.
class UserRegistrationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<UserRegistration *> registrations READ registrations WRITE setRegistrations NOTIFY registrationsChanged)
    Q_PROPERTY(QStringList registeredAddresses READ registeredAddresses WRITE setRegisteredAddresses NOTIFY registeredAddressesChanged)
    Q_PROPERTY(bool byEmail READ byEmail NOTIFY byEmailChanged)
    Q_PROPERTY(bool byInApp READ byInApp NOTIFY byInAppChanged)

public:
    explicit UserRegistrationManager(QObject *parent = nullptr);

    QList<UserRegistration *> registrations() const { return m_registrations; }
    void setRegistrations(const QList<UserRegistration *> &registrations);
    QStringList registeredAddresses() const { return m_registeredAddresses; }
    void setRegisteredAddresses(const QStringList &addresses);
    bool byEmail() const { return m_byEmail; }
    bool byInApp() const { return m_byInApp; }

    Q_INVOKABLE void addUser(const QString &email);
    Q_INVOKABLE void addUser(UserRegistration *user);
    Q_INVOKABLE void removeUser(const QString &email);
    Q_INVOKABLE void checkStatus(const QString &email);
    Q_INVOKABLE void checkPreference();
    Q_INVOKABLE QStringList registeredEmails();
    // email: the e-mail preference when true, else the in-application one. Every registration
    // takes the value: the settings show one switch of each kind for all addresses.
    Q_INVOKABLE void updatePreference(bool email, bool preference);

    // A "server-check-preference" reply: the flags it carries for a registered address.
    void applyPreferences(const QVariantMap &msg);

Q_SIGNALS:
    void registrationsChanged(QList<UserRegistration *> value);
    void registeredAddressesChanged(QStringList value);
    void byEmailChanged(bool value);
    void byInAppChanged(bool value);
    // Addresses were added or removed.
    void registrationsUpdated();
    void updateUserPreference(QString request, QVariantMap preferences);
    void deregisterUser(QString request, QVariantMap preferences);
    void statusOfUser(QString request, QVariantMap preferences);
    void preferenceOfUser(QString request, QVariantMap preferences);

private:
    // Brings the list in line with the shared store; announces added or removed addresses.
    void followStore();
    void updatePreferenceFlags();
    UserRegistration *find(const QString &email) const;

    QList<UserRegistration *> m_registrations;
    QStringList m_registeredAddresses;
    bool m_byEmail = false;
    bool m_byInApp = false;
    // A registration handed to addUser, taken over when the store lists its address.
    QPointer<UserRegistration> m_adopting;
};
