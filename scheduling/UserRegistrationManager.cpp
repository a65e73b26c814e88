/*
 * Mirrors the shared store as a list of UserRegistration objects and turns user actions into store
 * changes and request signals. Adding, removing and changing preferences do not touch the list
 * directly: they write to the store, whose changed signal brings every manager, this one included,
 * to followStore. That method reuses the objects of addresses that stay, so pointers held
 * elsewhere remain valid, and then recomputes the two summary flags. Objects the manager creates
 * or adopts become its children.
 */
#include "UserRegistrationManager.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"
#include "UserRegistrationStore.h"

namespace {

const QString emailKey = QStringLiteral("email");

}

UserRegistrationManager::UserRegistrationManager(QObject *parent)
    : QObject(parent)
{
    UserRegistrationStore *store = UserRegistrationStore::shared();
    connect(store, &UserRegistrationStore::changed, this, &UserRegistrationManager::followStore);
    // The store emits changed only for later changes, so the records it already has are read here.
    for (const QVariantMap &record : store->records())
        m_registrations.append(new UserRegistration(record, this));
    m_registeredAddresses = registeredEmails();
    updatePreferenceFlags();
}

void UserRegistrationManager::setRegistrations(const QList<UserRegistration *> &registrations)
{
    if (m_registrations == registrations)
        return;
    m_registrations = registrations;
    Q_EMIT registrationsChanged(m_registrations);
}

void UserRegistrationManager::setRegisteredAddresses(const QStringList &addresses)
{
    if (m_registeredAddresses == addresses)
        return;
    m_registeredAddresses = addresses;
    Q_EMIT registeredAddressesChanged(m_registeredAddresses);
}

void UserRegistrationManager::addUser(const QString &email)
{
    if (!TL_ASSERT(email.length() > 0, QString()))
        return;
    // A fresh registration has both preferences on, so an address added by text alone starts with
    // both. The store ignores an address it already has.
    UserRegistration registration;
    registration.setEmail(email);
    UserRegistrationStore::shared()->add(registration.record());
}

void UserRegistrationManager::addUser(UserRegistration *user)
{
    if (!user)
        return;
    // An address-less registration could never be stored or asked about.
    if (user->email().isEmpty()) {
        OCLOG_WARN("{}: a registration without an address was turned away", TLCommon::objectDescription(this));
        return;
    }
    if (find(user->email()))
        return;
    // Must be set before add: the store emits changed inside that call, and followStore then takes
    // this very object into the list instead of making a new one. Cleared afterwards, so that a
    // later change cannot adopt it.
    m_adopting = user;
    UserRegistrationStore::shared()->add(user->record());
    m_adopting.clear();
}

void UserRegistrationManager::removeUser(const QString &email)
{
    if (!find(email))
        return;
    // The service hears of it before anyone asks for the remaining calendars.
    Q_EMIT deregisterUser(QStringLiteral("user-deregister"), {{emailKey, email}});
    UserRegistrationStore::shared()->remove(email);
}

void UserRegistrationManager::checkStatus(const QString &email)
{
    Q_EMIT statusOfUser(QStringLiteral("user-check-status"), {{emailKey, email}});
}

void UserRegistrationManager::checkPreference()
{
    for (const QString &address : registeredEmails())
        Q_EMIT preferenceOfUser(QStringLiteral("user-check-preference"), {{emailKey, address}});
}

// Not a plain getter: it rebuilds the addresses from the list, in list order, and updates the
// registeredAddresses property, which may emit its signal.
QStringList UserRegistrationManager::registeredEmails()
{
    QStringList emails;
    for (const UserRegistration *registration : qAsConst(m_registrations))
        emails.append(registration->email());
    setRegisteredAddresses(emails);
    return emails;
}

void UserRegistrationManager::updatePreference(bool email, bool preference)
{
    if (m_registrations.isEmpty())
        return;
    // The changed copies are collected first and stored in one call, so the managers follow once,
    // not once per address. With (true, false), a registration that has both flags on is stored
    // with e-mail off and in-app still on. The registrations themselves change only when
    // followStore runs.
    QList<QVariantMap> records;
    for (const UserRegistration *registration : qAsConst(m_registrations)) {
        UserRegistration changed;
        changed.setEmail(registration->email());
        changed.setNotifyByEmail(email ? preference : registration->notifyByEmail());
        changed.setNotifyInApp(email ? registration->notifyInApp() : preference);
        records.append(changed.record());
    }
    UserRegistrationStore::shared()->update(records);
    // The service keeps the preferences per address.
    for (const QVariantMap &record : qAsConst(records))
        Q_EMIT updateUserPreference(QStringLiteral("user-preference"), record);
}

void UserRegistrationManager::applyPreferences(const QVariantMap &msg)
{
    const QString email = msg.value(emailKey).toString();
    UserRegistration *registration = find(email);
    if (!registration) {
        OCLOG_INFO("{}: preferences for an address that is not registered here are ignored",
                   TLCommon::objectDescription(this));
        return;
    }
    // The store replaces whole records, so the copy starts from the current flags and the reply
    // overrides those it names. With e-mail on and in-app off, a reply of {"notifyByEmail": false}
    // stores both as off. No request is emitted, so a reply is not echoed to the service.
    UserRegistration received;
    received.setEmail(email);
    received.setNotifyByEmail(registration->notifyByEmail());
    received.setNotifyInApp(registration->notifyInApp());
    received.applyRecord(msg);
    UserRegistrationStore::shared()->update({received.record()});
}

void UserRegistrationManager::followStore()
{
    const QList<QVariantMap> records = UserRegistrationStore::shared()->records();
    QList<UserRegistration *> next;
    // Starts as the full old list; each address still in the store takes its object out, and what
    // remains has been removed.
    QList<UserRegistration *> leaving = m_registrations;
    for (const QVariantMap &record : records) {
        const QString email = record.value(emailKey).toString();
        UserRegistration *registration = find(email);
        if (registration) {
            leaving.removeOne(registration);
            registration->applyRecord(record);
        } else if (m_adopting && m_adopting->email() == email) {
            registration = m_adopting;
            registration->setParent(this);
            registration->applyRecord(record);
        } else {
            registration = new UserRegistration(record, this);
        }
        next.append(registration);
    }
    // Compares pointers, not contents. When only a flag changed, the same objects stand in the
    // same order and this is false.
    const bool addressesChanged = next != m_registrations;
    m_registrations = next;
    // Deletion waits for the event loop, so listeners to the signals below can still let go of the
    // old objects.
    for (UserRegistration *registration : qAsConst(leaving))
        registration->deleteLater();
    // Comes before the early return, because a change of preferences alone must still reach the
    // flags.
    updatePreferenceFlags();
    if (!addressesChanged)
        return;
    Q_EMIT registrationsChanged(m_registrations);
    // Called for its side effect: registeredAddresses must be current before registrationsUpdated
    // makes listeners ask for calendars.
    registeredEmails();
    Q_EMIT registrationsUpdated();
}

void UserRegistrationManager::updatePreferenceFlags()
{
    // One switch of each kind stands for all addresses: the first one speaks for them.
    const UserRegistration *first = m_registrations.value(0);
    // value(0) of an empty list is a null pointer, so without registrations both flags are false.
    const bool byEmail = first && first->notifyByEmail();
    const bool byInApp = first && first->notifyInApp();
    if (m_byEmail != byEmail) {
        m_byEmail = byEmail;
        Q_EMIT byEmailChanged(m_byEmail);
    }
    if (m_byInApp != byInApp) {
        m_byInApp = byInApp;
        Q_EMIT byInAppChanged(m_byInApp);
    }
}

UserRegistration *UserRegistrationManager::find(const QString &email) const
{
    for (UserRegistration *registration : m_registrations) {
        if (registration->email() == email)
            return registration;
    }
    return nullptr;
}
