#pragma once

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

// The one process-wide store of configuration: in-memory overrides (set from the command line)
// in front of the user's persistent native settings, plus the program's writable folders.
class ApplicationSettingsManager : public QObject
{
    Q_OBJECT

public:
    static ApplicationSettingsManager *instance();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QVariant valueWithCapitalizedKey(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void setOverride(const QString &key, const QVariant &value);

    void setGitVersion(const QString &text);
    QString gitVersion() const;

    QDir configDirectory() const;
    QDir dataDirectory(const QString &subPath = QString()) const;
    QDir cacheDirectory(const QString &subPath = QString()) const;
    QDir temporaryDirectory() const;
    QDir logsDirectory() const;

    void registerUrlSchemes();

    // Pushes pending writes to disk; the store otherwise flushes when QSettings sees fit.
    void sync();

private:
    ApplicationSettingsManager();

    QVariant valueLocked(const QString &key, const QVariant &defaultValue) const;

    // Readers on any thread (logging, WebRTC callbacks) share one QSettings, which is not
    // thread-safe on a single object, so every access goes through this lock.
    mutable QMutex m_lock;
    QMap<QString, QVariant> m_overrides;
    QSettings m_store;
    QString m_gitVersion;
};

QVariant settingValue(const QString &key, const QVariant &defaultValue = QVariant());
QVariant settingValueCapitalized(const QString &key, const QVariant &defaultValue = QVariant());
