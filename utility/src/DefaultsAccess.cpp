#include "DefaultsAccess.h"

#include "ApplicationSettingsManager.h"

#include <QtGlobal>

DefaultsAccess::DefaultsAccess(QObject *parent)
    : QObject(parent)
{
}

// QML hands numbers and booleans to setDefaultValue as texts, so every getter converts from
// text; a text that does not convert reads as the type's zero.

bool DefaultsAccess::getBoolDefault(const QString &key) const
{
    return settingValue(key).toBool();
}

int DefaultsAccess::getIntDefault(const QString &key) const
{
    return settingValue(key).toInt();
}

int DefaultsAccess::getIntDefault(const QString &key, int defaultValue) const
{
    return settingValue(key, defaultValue).toInt();
}

double DefaultsAccess::getFloatDefault(const QString &key, double defaultValue) const
{
    return settingValue(key, defaultValue).toDouble();
}

double DefaultsAccess::getDoubleDefault(const QString &key, double defaultValue) const
{
    return settingValue(key, defaultValue).toDouble();
}

QString DefaultsAccess::getStringDefault(const QString &key) const
{
    return settingValue(key).toString();
}

QString DefaultsAccess::getStringDefault(const QString &key, const QString &defaultValue) const
{
    return settingValue(key, defaultValue).toString();
}

QVariant DefaultsAccess::getVariantDefault(const QString &key, const QVariant &defaultValue) const
{
    return settingValue(key, defaultValue);
}

void DefaultsAccess::setVariantDefaultValue(const QString &key, const QVariantMap &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

void DefaultsAccess::setDefaultValue(const QString &key, const QString &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

QString DefaultsAccess::getSystemDefaultUsername() const
{
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        return user;
    // Windows names the account in USERNAME and usually leaves USER unset.
    return qEnvironmentVariable("USERNAME");
}
