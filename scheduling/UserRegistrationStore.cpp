/*
 * Keeps the address records in memory and the setting in step with them. add, remove and update
 * share one order: change the list, write the setting, then emit changed, so a listener finds both
 * up to date. Calls that alter nothing neither write nor emit.
 */
#include "UserRegistrationStore.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "TLCommon.h"

#include <QVariantList>

namespace {

const QString settingKey = QStringLiteral("userRegistrations");
const QString emailKey = QStringLiteral("email");

QString emailOf(const QVariantMap &record)
{
    return record.value(emailKey).toString();
}

}

UserRegistrationStore *UserRegistrationStore::shared()
{
    // Created on first use and never deleted, so managers can rely on the pointer until the
    // process ends.
    static UserRegistrationStore *store = new UserRegistrationStore;
    return store;
}

UserRegistrationStore::UserRegistrationStore()
{
    const QVariantList stored = settingValue(settingKey).toList();
    int skipped = 0;
    for (const QVariant &element : stored) {
        if (!element.canConvert<QVariantMap>()) {
            ++skipped;
            continue;
        }
        const QVariantMap record = element.toMap();
        // An address is only ever stored once and never empty; anything else was not written here.
        if (emailOf(record).isEmpty() || indexOf(emailOf(record)) >= 0) {
            ++skipped;
            continue;
        }
        m_records.append(record);
    }
    if (skipped > 0)
        OCLOG_WARN("{}: skipped {} stored registrations that are no address records",
                   TLCommon::objectDescription(this), skipped);
}

int UserRegistrationStore::indexOf(const QString &email) const
{
    // Addresses are compared exactly, so two spellings that differ in case are two addresses.
    for (int i = 0; i < m_records.size(); ++i) {
        if (emailOf(m_records.at(i)) == email)
            return i;
    }
    return -1;
}

bool UserRegistrationStore::add(const QVariantMap &record)
{
    const QString email = emailOf(record);
    if (email.isEmpty() || indexOf(email) >= 0)
        return false;
    m_records.append(record);
    store();
    Q_EMIT changed();
    return true;
}

bool UserRegistrationStore::remove(const QString &email)
{
    const int index = indexOf(email);
    if (index < 0)
        return false;
    m_records.removeAt(index);
    store();
    Q_EMIT changed();
    return true;
}

void UserRegistrationStore::update(const QList<QVariantMap> &records)
{
    // Gathers the whole batch into one write and one signal. Of two records, one equal to the
    // stored one and one with a new flag, only the second is replaced, and changed is emitted
    // once.
    bool differs = false;
    for (const QVariantMap &record : records) {
        const int index = indexOf(emailOf(record));
        if (index < 0 || m_records.at(index) == record)
            continue;
        m_records[index] = record;
        differs = true;
    }
    if (!differs)
        return;
    store();
    Q_EMIT changed();
}

void UserRegistrationStore::store()
{
    // The setting is replaced as a whole, in list order, which is the order the next start reads
    // back.
    QVariantList list;
    for (const QVariantMap &record : qAsConst(m_records))
        list.append(record);
    ApplicationSettingsManager::instance()->setValue(settingKey, list);
}
