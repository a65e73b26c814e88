#include "ApplicationController.h"
#include "ApplicationInfo.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CrashHandler.h"
#include "ModifiedSVGImageProvider.h"
#include "OpenAppEventFilter.h"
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
#include <QtWebEngine/qtwebengineglobal.h>

namespace {

// The crash-report service address belongs to the deployment; an empty one keeps reports local.
QString crashReportAddress()
{
    return qEnvironmentVariable("ORBICASTER_CRASH_REPORT_DSN");
}

void initApplicationInfo()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(ApplicationInfo::organizationName));
    QCoreApplication::setOrganizationDomain(QStringLiteral("q7n.example"));
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationInfo::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationInfo::version));

    const QString revision = QString::fromLatin1(ApplicationInfo::revision);
    CrashHandler::instance()->init(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                                   revision, TLCommon::hostName(), crashReportAddress());
    ApplicationSettingsManager::instance()->setGitVersion(revision);
}

// Returns the launch argument: the first positional argument, never an option or its value.
QString handleCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption aliasOption(QStringLiteral("m"),
                                         QCoreApplication::translate("main", "network alias appended to identifier"),
                                         QStringLiteral("alias"));
    parser.addOption(aliasOption);
    parser.addPositionalArgument(QStringLiteral("link"), QCoreApplication::translate("main", "launch link"),
                                 QStringLiteral("[link]"));
    parser.process(arguments);

    if (parser.isSet(aliasOption))
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("deviceNetworkAlias"),
                                                            parser.value(aliasOption));
    ApplicationSettingsManager::instance()->registerUrlSchemes();

    const QStringList positional = parser.positionalArguments();
    return positional.isEmpty() ? QString() : positional.first();
}

int startApplication(QQmlApplicationEngine *&engine, const QString &launchArgument)
{
    engine = new QQmlApplicationEngine;
    auto *controller = new ApplicationController(engine);

    auto *terminationWatcher = new TerminationSignalWatcher(controller);
    QObject::connect(terminationWatcher, &TerminationSignalWatcher::terminationRequested, controller,
                     &ApplicationController::handleTerminate);

    OCLOG_INFO("Device {} on {}, client {}", TLCommon::ocIdentifier(), TLCommon::hostName(),
               TLCommon::clientIdentifier());

    registerModifiedSVGImageProvider(engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine->rootObjects().isEmpty())
        return -1;

    if (!launchArgument.isEmpty()) {
        QTimer::singleShot(1000, qApp, [launchArgument] {
            OpenAppEventFilter::instance()->handleUrl(launchArgument);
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
    QtWebEngine::initialize();

    QGuiApplication app(argc, argv);
    const QString launchArgument = handleCommandLine(app.arguments());
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
    app.installEventFilter(OpenAppEventFilter::instance().data());
    app.setQuitOnLastWindowClosed(false);

    QQmlApplicationEngine *engine = nullptr;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&engine] {
        delete engine;
        engine = nullptr;
    });

    const int started = startApplication(engine, launchArgument);
    if (started != 0)
        return started;
    return app.exec();
}
