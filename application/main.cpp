#include "ApplicationController.h"
#include "ApplicationInfo.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CrashHandler.h"
#include "LaunchArguments.h"
#include "ModifiedSVGImageProvider.h"
#include "OpenAppEventFilter.h"
#include "QSingleInstance.h"
#include "QmlRegistration.h"
#include "TLCommon.h"
#include "TerminationSignalWatcher.h"

#include <QCommandLineParser>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

namespace {

void initApplicationInfo()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(ApplicationInfo::organizationName));
    QCoreApplication::setOrganizationDomain(QStringLiteral("q7n.example"));
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationInfo::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationInfo::version));

    const QString revision = QString::fromLatin1(ApplicationInfo::revision);
    CrashHandler::instance()->init(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                                   revision, TLCommon::hostName(), CrashHandler::configuredAddress());
    ApplicationSettingsManager::instance()->setGitVersion(revision);
}

void handleCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption aliasOption = LaunchArguments::addOptions(parser);
    parser.process(arguments);

    if (parser.isSet(aliasOption))
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("deviceNetworkAlias"),
                                                            parser.value(aliasOption));
}

// The launch-link handlers are written once the window has shown its first frame (at once when
// it starts hidden): on a first start they run xdg-mime, which the window need not wait for.
// A window that is never drawn (on a workspace nobody looks at) still gets them a moment later.
void registerUrlSchemesAfterFirstFrame(QQuickWindow *window)
{
    if (!window || !window->isVisible()) {
        QTimer::singleShot(0, qApp, [] { ApplicationSettingsManager::instance()->registerUrlSchemes(); });
        return;
    }
    // Frames are reported from the render thread, so more than one may be queued here already.
    auto *once = new QObject(window);
    const auto registerSchemes = [once] {
        if (once->property("done").toBool())
            return;
        once->setProperty("done", true);
        once->deleteLater();
        ApplicationSettingsManager::instance()->registerUrlSchemes();
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, once, registerSchemes);
    QTimer::singleShot(3000, once, registerSchemes);
}

void handleInstanceMessage(const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return;
    OCLOG_WARN("Handle arguments passed from new instances: {}", LaunchArguments::redacted(arguments));
    const QString link = LaunchArguments::launchLink(arguments);
    if (!link.isEmpty())
        OpenAppEventFilter::instance()->handleUrl(link);
}

int startApplication(QQmlApplicationEngine *&engine, QSingleInstance *guard)
{
    engine = new QQmlApplicationEngine;
    auto *controller = new ApplicationController(engine);

    auto *terminationWatcher = new TerminationSignalWatcher(controller);
    QObject::connect(terminationWatcher, &TerminationSignalWatcher::terminationRequested, controller,
                     &ApplicationController::handleTerminate);
    // Only the first instance sends, so that two starts never post the same report.
    CrashHandler::instance()->sendSavedReports();

    OCLOG_INFO("Device {} on {}, client {}", TLCommon::ocIdentifier(), TLCommon::hostName(),
               TLCommon::clientIdentifier());

    registerModifiedSVGImageProvider(engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    // Also where the updater's restart finds the guard, to release it for the new process.
    engine->rootContext()->setContextProperty(QStringLiteral("instance"), guard);
    engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine->rootObjects().isEmpty())
        return -1;

    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty())
        guard->setNotifyWindow(windows.first());
    registerUrlSchemesAfterFirstFrame(qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst()));

    if (QCoreApplication::arguments().size() > 1) {
        QTimer::singleShot(1000, qApp, [] {
            const QString link = LaunchArguments::launchLink(QCoreApplication::arguments());
            if (!link.isEmpty())
                OpenAppEventFilter::instance()->handleUrl(link);
        });
    }
    return 0;
}

}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blacklist --single-process");
    initApplicationInfo();
    ApplicationLogging::instance();
    registerQmlTypes();
    registerResources();
    // What the web engine needs from the start, set before the application object; the engine
    // itself loads with the first QML view that imports it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QGuiApplication app(argc, argv);
    handleCommandLine(app.arguments());
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
    app.installEventFilter(OpenAppEventFilter::instance().data());
    app.setQuitOnLastWindowClosed(false);

    QQmlApplicationEngine *engine = nullptr;
    QSingleInstance guard;
    guard.setStartupFunction([&engine, &guard] { return startApplication(engine, &guard); });
    QObject::connect(&guard, &QSingleInstance::instanceMessage, &app, handleInstanceMessage);
    // Connected before anything else so the engine is gone before the rest of the quit runs.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&engine] {
        delete engine;
        engine = nullptr;
    });
    guard.setAutoRecovery(true);
    const int result = guard.singleExec(true);
    delete engine;
    return result;
}
