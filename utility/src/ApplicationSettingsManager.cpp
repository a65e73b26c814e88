/*
 * Answers a settings lookup from the in-memory overrides first and the persistent store second,
 * and creates the program's folders when they are asked for. Reads and writes of settings go
 * through one mutex, which valueLocked expects its caller to hold. Writes reach only the store, so
 * an override keeps hiding whatever is saved under its key. The first call to instance() opens the
 * store, so the application name must be set before then.
 */
#include "ApplicationSettingsManager.h"

#include "UrlSchemeRegistration.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QStandardPaths>

ApplicationSettingsManager *ApplicationSettingsManager::instance()
{
    static ApplicationSettingsManager manager;
    return &manager;
}

ApplicationSettingsManager::ApplicationSettingsManager()
{
    // QSettings takes its application name when m_store is constructed, before this body runs;
    // setting the name later would not redirect the store.
    if (m_store.applicationName().isEmpty())
        qFatal("Ack! ApplicationSettingsManager created before application info was setup");
}

// Does not lock: the mutex is not recursive, so valueWithCapitalizedKey, which already holds it,
// would deadlock by calling value().
QVariant ApplicationSettingsManager::valueLocked(const QString &key, const QVariant &defaultValue) const
{
    const auto it = m_overrides.constFind(key);
    if (it != m_overrides.constEnd())
        return it.value();
    return m_store.value(key, defaultValue);
}

QVariant ApplicationSettingsManager::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&m_lock);
    return valueLocked(key, defaultValue);
}

QVariant ApplicationSettingsManager::valueWithCapitalizedKey(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&m_lock);
    // The exact spelling wins in either layer: a stored "brokerLogin" beats an override of
    // "BrokerLogin". Only when neither layer has it is the capitalized form tried. The empty-key
    // test also protects at(0) below.
    if (key.isEmpty() || m_overrides.contains(key) || m_store.contains(key))
        return valueLocked(key, defaultValue);

    QString capitalized = key;
    capitalized[0] = capitalized.at(0).toUpper();
    const auto it = m_overrides.constFind(capitalized);
    if (it != m_overrides.constEnd())
        return it.value();
    return m_store.value(capitalized, defaultValue);
}

void ApplicationSettingsManager::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    m_store.setValue(key, value);
}

void ApplicationSettingsManager::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_store.remove(key);
}

void ApplicationSettingsManager::setOverride(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    m_overrides.insert(key, value);
}

void ApplicationSettingsManager::setGitVersion(const QString &text)
{
    QMutexLocker locker(&m_lock);
    m_gitVersion = text;
}

QString ApplicationSettingsManager::gitVersion() const
{
    QMutexLocker locker(&m_lock);
    return m_gitVersion;
}

void ApplicationSettingsManager::sync()
{
    QMutexLocker locker(&m_lock);
    m_store.sync();
}

static QDir existingDirectory(const QString &path)
{
    QDir dir(path);
    // mkpath also creates missing parents. Its result is not passed on: the caller gets the QDir
    // either way.
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    return dir;
}

QDir ApplicationSettingsManager::configDirectory() const
{
    return existingDirectory(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QDir ApplicationSettingsManager::dataDirectory(const QString &subPath) const
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without this exit a sub-path such as "Logs" would become "/Logs", at the root of the file
    // system.
    if (path.isEmpty())
        return QDir::home();
    if (!subPath.isEmpty())
        path += QLatin1Char('/') + subPath;
    return existingDirectory(path);
}

// Cache folders live below the data folder, not in the platform's own cache location.
QDir ApplicationSettingsManager::cacheDirectory(const QString &subPath) const
{
    if (subPath.isEmpty())
        return dataDirectory(QStringLiteral("Cache"));
    return dataDirectory(QStringLiteral("Cache/") + subPath);
}

QDir ApplicationSettingsManager::temporaryDirectory() const
{
    return dataDirectory(QStringLiteral("Cache/Temporary"));
}

QDir ApplicationSettingsManager::logsDirectory() const
{
    return dataDirectory(QStringLiteral("Logs"));
}

void ApplicationSettingsManager::registerUrlSchemes()
{
    const QString program = QCoreApplication::applicationFilePath();
    for (const char *scheme : {"q7norbicaster", "q7nocregistration"})
        UrlSchemeRegistration::registerScheme(QString::fromLatin1(scheme), program);
}

QVariant settingValue(const QString &key, const QVariant &defaultValue)
{
    return ApplicationSettingsManager::instance()->value(key, defaultValue);
}

QVariant settingValueCapitalized(const QString &key, const QVariant &defaultValue)
{
    return ApplicationSettingsManager::instance()->valueWithCapitalizedKey(key, defaultValue);
}
