/*
 * Drives self-updating from the first timed check to the restart. The timer creates the
 * MaintenanceToolUpdater, and until then, or when the tool is missing, checkForUpdate and
 * installUpdate do nothing. Check results come back through handleCheckResult, which turns them
 * into signals for the interface, while the end of an installation is passed on as
 * installationComplete.
 */
#include "OCUpdater.h"

#include "ApplicationLogging.h"
#include "LaunchArguments.h"
#include "QSingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

namespace {
constexpr int firstCheckDelayMs = 2000;
}

OCUpdater::OCUpdater(QObject *parent)
    : OCUpdater(QCoreApplication::applicationDirPath(), parent)
{
}

OCUpdater::OCUpdater(const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , m_applicationFolder(applicationFolder)
{
    // Runs once the event loop has been turning for the delay; with this object as context, the
    // timer is dropped if the object is destroyed first.
    QTimer::singleShot(firstCheckDelayMs, this, [this] {
        createUpdater();
        if (m_updater)
            startCheck(false);
    });
}

void OCUpdater::setVersion(const QString &version)
{
    if (m_version == version)
        return;
    m_version = version;
    Q_EMIT versionChanged(m_version);
}

// Held through a QPointer, so a guard destroyed before a restart reads as null and its release is
// skipped.
void OCUpdater::setInstanceGuard(QSingleInstance *guard)
{
    m_guard = guard;
}

QSingleInstance *OCUpdater::instanceGuard() const
{
    return m_guard;
}

void OCUpdater::createUpdater()
{
    if (!QFileInfo::exists(m_applicationFolder + QStringLiteral("/maintenancetool.dat"))) {
        OCLOG_ERROR("Could not locate maintenancetool at path: {}", m_applicationFolder);
        return;
    }
    const QString toolPath = m_applicationFolder + QStringLiteral("/maintenancetool");
    OCLOG_DEBUG("Computed maintenancetool path: {}", toolPath);
    m_updater = MaintenanceToolUpdater::create(
        QStringLiteral("qtifw"), {{QStringLiteral("path"), toolPath}, {QStringLiteral("silent"), true}}, this);
    if (!m_updater) {
        OCLOG_ERROR("Could not initialize the maintenance tool updater");
        return;
    }
    // Connected once for the updater's life: every check reports through the same handler.
    connect(m_updater, &MaintenanceToolUpdater::checkUpdatesDone, this, &OCUpdater::handleCheckResult);
    connect(m_updater, &MaintenanceToolUpdater::installDone, this, &OCUpdater::installationComplete);
}

void OCUpdater::checkForUpdate(bool notifyUser)
{
    if (!m_updater)
        return;
    startCheck(notifyUser);
}

// The flag only grows while a check runs: with the silent first check under way, a user's request
// turns it true, and a later silent request leaves it true. With no check running, the old value
// is dropped.
void OCUpdater::startCheck(bool notifyUser)
{
    // A request during a running check joins it; the user who asked still hears its result.
    m_notifyUser = (m_updater->isRunning() && m_notifyUser) || notifyUser;
    m_updater->checkForUpdates();
}

void OCUpdater::handleCheckResult(MaintenanceToolUpdater::State state)
{
    // Taken and cleared before any signal goes out: a receiver may start the next check at once,
    // and clearing afterwards would wipe the flag that check has just set.
    const bool notifyUser = m_notifyUser;
    m_notifyUser = false;
    if (state == MaintenanceToolUpdater::NewUpdates) {
        const QList<MaintenanceToolUpdater::UpdateInfo> updates = m_updater->updateInfo();
        // Set before updateAvailable, so that its receivers can already read the version offered.
        // With several updates, the first in the tool's list gives it.
        if (!updates.isEmpty())
            setVersion(updates.first().version.toString());
        Q_EMIT updateAvailable();
    } else if (notifyUser) {
        Q_EMIT noUpdateAvailable();
    }
}

void OCUpdater::installUpdate()
{
    if (!m_updater)
        return;
    Q_EMIT installationStarted();
    if (m_updater->runUpdater(MaintenanceToolUpdater::StartDetached, MaintenanceToolUpdater::ToolWindow)) {
        // Whether the tool could start arrives through installationComplete.
        OCLOG_DEBUG("updater installation completed successfully");
        return;
    }
    // A refusal, which happens only while a check runs, brings no installDone, so the end is
    // reported here.
    Q_EMIT installationComplete(false);
    OCLOG_ERROR("updater installation did not complete successfully");
}

void OCUpdater::restartApp()
{
    OCLOG_DEBUG("Application restart requested");
    const QStringList arguments = QCoreApplication::arguments();
    if (!TL_ASSERT(!arguments.isEmpty(), QStringLiteral("no program path to restart")))
        return;
    // While this run holds the guard, the new process would hand it its arguments and end, and
    // this run is about to end too: the new process has to find no running instance.
    if (m_guard)
        m_guard->closeInstance();
    // Element 0 is the program: "app -m work" starts "app" with "-m work", so the new run keeps
    // its alias and link.
    if (!startDetachedProcess(arguments.first(), arguments.mid(1)))
        OCLOG_ERROR("Could not restart the application with {}", LaunchArguments::redacted(arguments));
    QCoreApplication::quit();
}

bool OCUpdater::startDetachedProcess(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}
