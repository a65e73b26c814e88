#include "ApplicationController.h"

#include "ApplicationInfo.h"
#include "ApplicationLogging.h"
#include "ApplicationReporter.h"
#include "ApplicationSettingsManager.h"
#include "CrashHandler.h"
#include "TLWebRTCManager.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace {
const QString caughtKillSignalKey = QStringLiteral("recoveryCaughtKillSignal");
const QString normalTerminationKey = QStringLiteral("recoveryNormalTermination");
const QString lastRunCrashedKey = QStringLiteral("recoveryLastRunCrashed");
}

ApplicationController::ApplicationController(QQmlApplicationEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    if (!settingValue(QStringLiteral("logHandlingDisabled")).toBool())
        qInstallMessageHandler(qtMessageHandler);

    QQuickWindow::setDefaultAlphaBuffer(true);
    OCLOG_WARN("Orbicaster START {}({}) {}", QCoreApplication::applicationVersion(), ApplicationInfo::buildNumber,
               ApplicationInfo::revision);

    updateRecoveryFlags();
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ApplicationController::applicationWillTerminate);

    ApplicationReporter::sharedInstance()->send({{QStringLiteral("activity"), QStringLiteral("app launched")},
                                                 {QStringLiteral("type"), QStringLiteral("Orbicaster")},
                                                 {QStringLiteral("feature"), QCoreApplication::applicationVersion()}});

    if (m_engine)
        connect(m_engine, &QQmlApplicationEngine::objectCreated, this, &ApplicationController::qmlObjectCreated);
}

void ApplicationController::updateRecoveryFlags()
{
    auto *settings = ApplicationSettingsManager::instance();
    bool endedCleanly = settings->value(caughtKillSignalKey, false).toBool();
    if (!endedCleanly)
        endedCleanly = settings->value(normalTerminationKey, false).toBool();
    settings->setValue(lastRunCrashedKey, !endedCleanly);
    settings->remove(caughtKillSignalKey);
    settings->remove(normalTerminationKey);
    // A crash leaves no chance to write later: the flags have to be on disk now.
    settings->sync();
}

void ApplicationController::qmlObjectCreated(QObject *object, const QUrl &url)
{
    OCLOG_DEBUG("qml object created {}", url);
    m_rootWindow = qobject_cast<QQuickWindow *>(object);
}

void ApplicationController::applicationWillTerminate()
{
    OCLOG_WARN("Orbicaster QUIT");
    // The media library's threads are never stopped and outlive everything destroyed after main
    // returns. While the event loop can still deliver, its peer connections close (one whose hub
    // vanished keeps probing it otherwise) and its logging is detached from ours; then the log
    // handler stops reading the settings store, which goes with the static objects.
    TLWebRTCManager::shutdown();
    ApplicationLogging::beginShutdown();
    CrashHandler::instance()->shutdown();
    auto *settings = ApplicationSettingsManager::instance();
    settings->remove(lastRunCrashedKey);
    if (m_exitCode == 0)
        settings->setValue(normalTerminationKey, true);
    settings->sync();
    ApplicationLogging::flush();
}

void ApplicationController::handleTerminate(int sig)
{
    OCLOG_WARN("Orbicaster caught signal {}", sig);
    ApplicationSettingsManager::instance()->setValue(caughtKillSignalKey, true);
    m_exitCode = sig;
    QCoreApplication::exit(sig);
}
