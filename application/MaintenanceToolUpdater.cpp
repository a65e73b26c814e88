#include "MaintenanceToolUpdater.h"

#include "ApplicationLogging.h"

#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

namespace {
const QString backendKey = QStringLiteral("qtifw");
}

MaintenanceToolUpdater *MaintenanceToolUpdater::create(const QString &key, const QVariantMap &arguments,
                                                       QObject *parent)
{
    if (key != backendKey) {
        OCLOG_ERROR("Unknown updater backend: {}", key);
        return nullptr;
    }
    const QString path = arguments.value(QStringLiteral("path")).toString();
    if (path.isEmpty()) {
        OCLOG_ERROR("The updater was given no maintenance tool path");
        return nullptr;
    }
    // Absolute, because the tool runs in its own folder: a relative path would be taken from there.
    return new MaintenanceToolUpdater(QFileInfo(path).absoluteFilePath(),
                                      arguments.value(QStringLiteral("silent"), true).toBool(), parent);
}

MaintenanceToolUpdater::MaintenanceToolUpdater(const QString &toolPath, bool silent, QObject *parent)
    : QObject(parent)
    , m_toolPath(toolPath)
    , m_silent(silent)
{
}

void MaintenanceToolUpdater::checkForUpdates()
{
    if (m_check)
        return;
    m_updates.clear();
    m_state = Checking;

    auto *process = new QProcess(this);
    m_check = process;
    process->setProgram(m_toolPath);
    process->setArguments({QStringLiteral("--checkupdates")});
    process->setWorkingDirectory(QFileInfo(m_toolPath).absolutePath());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A tool that started always ends with finished, crashed or not.
        if (error != QProcess::FailedToStart || process != m_check)
            return;
        OCLOG_WARN("Could not start the maintenance tool {}: {}", m_toolPath, process->errorString());
        finishCheck(Error);
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                if (process == m_check)
                    checkFinished(exitCode, status == QProcess::CrashExit);
            });
    process->start();
}

void MaintenanceToolUpdater::checkFinished(int exitCode, bool crashed)
{
    const QByteArray output = m_check->readAllStandardOutput();
    const QByteArray diagnostics = m_check->readAllStandardError().trimmed();
    if (crashed) {
        OCLOG_WARN("The maintenance tool {} ended abnormally during an update check", m_toolPath);
        finishCheck(Error);
        return;
    }
    if (exitCode != 0) {
        // The tool ends like this both when there is nothing to update and when it could not
        // find out; either way there is nothing to install.
        OCLOG_DEBUG("The maintenance tool found no updates (exit code {}): {}", exitCode, diagnostics);
        finishCheck(NoUpdates);
        return;
    }
    if (!readUpdateList(output)) {
        OCLOG_WARN("Unreadable update list from the maintenance tool {}: {}", m_toolPath, output.left(512));
        m_updates.clear();
        finishCheck(Error);
        return;
    }
    if (!m_silent && !diagnostics.isEmpty())
        OCLOG_DEBUG("The maintenance tool reported: {}", diagnostics);
    finishCheck(m_updates.isEmpty() ? NoUpdates : NewUpdates);
}

void MaintenanceToolUpdater::finishCheck(State state)
{
    // Cleared before the signal, so that a receiver may start the next check at once.
    m_check->deleteLater();
    m_check = nullptr;
    m_state = state;
    Q_EMIT checkUpdatesDone(state);
}

bool MaintenanceToolUpdater::readUpdateList(const QByteArray &output)
{
    // The tool may write log lines before the list; anything after it is not read.
    const int start = output.indexOf("<updates");
    if (start < 0)
        return true;
    QXmlStreamReader xml(output.mid(start));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("updates"))
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("update")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            UpdateInfo update;
            update.name = attributes.value(QLatin1String("name")).toString();
            const QString versionText = attributes.value(QLatin1String("version")).toString();
            // A package revision after the version ("1.2.0-1") is not part of the number.
            update.version = QVersionNumber::fromString(versionText);
            update.size = attributes.value(QLatin1String("size")).toULongLong();
            if (update.version.isNull())
                OCLOG_WARN("Update {} without a readable version is left out: \"{}\"", update.name, versionText);
            else
                m_updates.append(update);
        }
        xml.skipCurrentElement();
    }
    return !xml.hasError();
}

bool MaintenanceToolUpdater::runUpdater(InstallMode mode, InstallScope scope)
{
    // Each has one value: the tool always installs on its own, through its own window.
    Q_UNUSED(mode)
    Q_UNUSED(scope)
    if (m_check) {
        OCLOG_WARN("An update check is still running: the installation is not started");
        return false;
    }
    const bool started = QProcess::startDetached(m_toolPath, {QStringLiteral("--updater")},
                                                 QFileInfo(m_toolPath).absolutePath());
    if (!started)
        OCLOG_ERROR("Could not start the maintenance tool {} to install updates", m_toolPath);
    // Reported once the caller has seen the call return, as the end of a longer run would be.
    QMetaObject::invokeMethod(
        this, [this, started] { Q_EMIT installDone(started); }, Qt::QueuedConnection);
    return true;
}
