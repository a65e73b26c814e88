#pragma once

#include "MaintenanceToolUpdater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QSingleInstance;

// What the interface knows of self-updating: whether the installation's maintenance tool, beside
// the executable, has updates, the start of their installation and the restart afterwards. Two
// seconds after creation it checks once without telling the user when there is nothing new.
// Without the maintenance tool it logs that once and stays silent.
class OCUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)

public:
    Q_INVOKABLE explicit OCUpdater(QObject *parent = nullptr);
    // Looks for the maintenance tool in applicationFolder instead of the program's own folder.
    explicit OCUpdater(const QString &applicationFolder, QObject *parent = nullptr);

    QString version() const { return m_version; }
    void setVersion(const QString &version);

    // The guard of this run, released when a restart starts the new process.
    void setInstanceGuard(QSingleInstance *guard);
    QSingleInstance *instanceGuard() const;

    // Null until the first check is due, and after it when there is no maintenance tool.
    MaintenanceToolUpdater *updater() const { return m_updater; }

    Q_INVOKABLE void checkForUpdate(bool notifyUser = true);
    Q_INVOKABLE void restartApp();
    Q_INVOKABLE void installUpdate();

Q_SIGNALS:
    void versionChanged(const QString &value);
    void updateAvailable();
    void noUpdateAvailable();
    void installationStarted();
    void installationComplete(bool success);

protected:
    // Starts the restarted program; tests see here what a restart would start.
    virtual bool startDetachedProcess(const QString &program, const QStringList &arguments);

private:
    void createUpdater();
    void startCheck(bool notifyUser);
    void handleCheckResult(MaintenanceToolUpdater::State state);

    QString m_applicationFolder;
    QString m_version;
    MaintenanceToolUpdater *m_updater = nullptr;
    QPointer<QSingleInstance> m_guard;
    // Whether the running check was asked for by the user, who then hears of "no updates" too.
    bool m_notifyUser = false;
};
