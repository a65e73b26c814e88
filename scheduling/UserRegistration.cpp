/*
 * Holds one address with its two flags and converts them to and from the nested record that is
 * stored and sent. The setters emit their signal only on a real change, and applyRecord goes
 * through them, so applying an identical record is silent.
 */
#include "UserRegistration.h"

namespace {

const QString emailKey = QStringLiteral("email");
const QString preferencesKey = QStringLiteral("preferences");
const QString inAppKey = QStringLiteral("notifyInApp");
const QString byEmailKey = QStringLiteral("notifyByEmail");

}

UserRegistration::UserRegistration(QObject *parent)
    : QObject(parent)
{
}

UserRegistration::UserRegistration(const QVariantMap &record, QObject *parent)
    : QObject(parent)
    , m_email(record.value(emailKey).toString())
{
    // Both flags are already true from their member initialisers, so a record without
    // "preferences" leaves both on.
    applyRecord(record);
}

void UserRegistration::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged(m_email);
}

void UserRegistration::setNotifyInApp(bool notify)
{
    if (m_notifyInApp == notify)
        return;
    m_notifyInApp = notify;
    Q_EMIT notifyInAppChanged(m_notifyInApp);
}

void UserRegistration::setNotifyByEmail(bool notify)
{
    if (m_notifyByEmail == notify)
        return;
    m_notifyByEmail = notify;
    Q_EMIT notifyByEmailChanged(m_notifyByEmail);
}

void UserRegistration::applyRecord(const QVariantMap &record)
{
    // A flag the record leaves out keeps its value: a new registration has both on, and a reply
    // that names one flag does not clear the other.
    const QVariantMap preferences = record.value(preferencesKey).toMap();
    // The current value is the default of the lookup. With both flags on, preferences of
    // {"notifyByEmail": false} leave in-app true and turn e-mail off.
    setNotifyInApp(preferences.value(inAppKey, m_notifyInApp).toBool());
    setNotifyByEmail(preferences.value(byEmailKey, m_notifyByEmail).toBool());
}

QVariantMap UserRegistration::record() const
{
    return {{emailKey, m_email},
            {preferencesKey, QVariantMap {{inAppKey, m_notifyInApp}, {byEmailKey, m_notifyByEmail}}}};
}
