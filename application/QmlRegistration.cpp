/*
 * Makes the native types known to QML and pulls the compiled-in resources into the program.
 * registerQmlTypes runs the group functions one after the other and adds a few types itself. Plain
 * types are created by QML as often as it likes, enum holders cannot be created at all, and the
 * factory of a singleton runs when an engine first asks for it. What differs between the
 * singletons is ownership: per-engine objects die with their engine, while process-wide ones are
 * marked as C++ owned and outlive it. A type has to be registered before QML that imports it is
 * loaded.
 */
#include "QmlRegistration.h"

#include "AccessControlType.h"
#include "AccessJanusClient.h"
#include "AccessModuleController.h"
#include "ApplicationReporter.h"
#include "CanvasController.h"
#include "CanvasModuleController.h"
#include "ConnectionStatusType.h"
#include "CommonAccess.h"
#include "ConnectionPicker.h"
#include "DefaultsAccess.h"
#include "DeviceFeedController.h"
#include "DeviceNotificationController.h"
#include "DisplayInfo.h"
#include "FeedSharingManager.h"
#include "KeyboardForwarder.h"
#include "NetworkMonitor.h"
#include "OCUpdater.h"
#include "OrbicasterClientManager.h"
#include "OrbicasterServerManager.h"
#include "QSingleInstance.h"
#include "QmlDebug.h"
#include "RecentConnectionsController.h"
#include "RemoteTouchItemController.h"
#include "RemoteTouchManager.h"
#include "SystemTrayProbe.h"
#include "SystemWindowModifier.h"
#include "TLWebRTCManager.h"
#include "TouchForwarder.h"
#include "TLCommon.h"
#include "UiFrameworkRegistration.h"
#include "Uuid.h"
#include "VCFeed.h"
#include "VolumeInfoDef.h"
#include "CloudCanvasClientController.h"
#include "CloudCanvasSessionManager.h"
#include "CloudCanvasUpdatesManager.h"
#include "RegistrationEventManager.h"
#include "MeetingNotifier.h"
#include "SchedulingClientController.h"
#include "UserRegistration.h"
#include "UserRegistrationManager.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml>

void registerUtilityQmlTypes()
{
    qmlRegisterType<QmlDebug>("QmlUtilities", 1, 0, "QmlDebug");
    // This gives QML no type to create; it registers the type under this name with the meta-object
    // system, which queued signals and QVariant need to carry its values.
    qRegisterMetaType<VolumeInfoDef>("VolumeInfoDef");
    registerPerEngineSingleton<Uuid>("QmlUtilities", "Uuid");
    registerPerEngineSingleton<DefaultsAccess>("DefaultsAccess", "Defaults");
    registerPerEngineSingleton<CommonAccess>("CommonAccess", "Common");
    registerPerEngineSingleton<ApplicationReporter>("ApplicationReporter", "ApplicationReporter");
    registerPerEngineSingleton<TLCommon>("TLCommon", "TLCommon");
    // The per-engine helper would make the object with a plain new. This one has to come from
    // primaryDisplay(), so it gets a factory of its own.
    qmlRegisterSingletonType<DisplayInfo>("DisplayInfo", 1, 0, "DisplayInfo",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * {
                                              return DisplayInfo::primaryDisplay();
                                          });
}

void registerConnectionQmlTypes()
{
    registerWebRTCMetaTypes();
    qmlRegisterType<OCC::VCFeed>("VCFeed", 1, 0, "VCFeed");
    // Two registrations share the name ConnectionStatus. This one is for the enum's values as they
    // travel through signals and properties; the one below lets QML read the enumerators from the
    // holder class, and its text is the error shown when QML tries to create one.
    qRegisterMetaType<ConnectionStatusType::Value>("ConnectionStatus");
    qmlRegisterUncreatableType<ConnectionStatusType>("ConnectionStatus", 1, 0, "ConnectionStatus",
                                                     QStringLiteral("Not creatable as it is an enum type"));
    // The helper keeps the function pointer in a static variable of its own for each type, so the
    // first registration of a type decides where its object comes from; a second call with another
    // function would not change it.
    registerProcessWideSingleton<OrbicasterClientManager>("OrbicasterClientManager", "OrbicasterClientManager",
                                                          &OrbicasterClientManager::instance);
    qmlRegisterType<NetworkMonitor>("OrbicasterClientManager", 1, 0, "NetworkMonitor");
    qmlRegisterType<RecentConnectionsController>("RecentConnectionsController", 1, 0, "RecentConnectionsController");
    qmlRegisterType<ConnectionPicker>("ConnectionPicker", 1, 0, "ConnectionPicker");
    qmlRegisterType<AccessModuleController>("AccessModuleController", 1, 0, "AccessModuleController");
    qmlRegisterUncreatableType<AccessControlType>("AccessControlType", 1, 0, "AccessControlType",
                                                  QStringLiteral("Not creatable as it is an enum type"));
}

void registerSchedulingQmlTypes()
{
    registerPerEngineSingleton<RegistrationEventManager>("RegistrationEventManager", "RegistrationEventManager");
    // Here instance() does not return a bare pointer, so data() takes it out. The unary plus turns
    // the lambda, which captures nothing, into the plain function pointer the helper expects.
    registerProcessWideSingleton<SchedulingClientController>(
        "Scheduling", "SchedulingClientController", +[] { return SchedulingClientController::instance().data(); });
    qmlRegisterType<SchedulingUpdatesManager>("Scheduling", 1, 0, "SchedulingUpdatesManager");
    qmlRegisterType<MeetingCalendarManager>("Scheduling", 1, 0, "MeetingCalendarManager");
    qmlRegisterType<Meeting>("Scheduling", 1, 0, "Meeting");
    qmlRegisterType<UserRegistrationManager>("Scheduling", 1, 0, "UserRegistrationManager");
    qmlRegisterType<UserRegistration>("Scheduling", 1, 0, "UserRegistration");
    // The tray's meeting messages, readable where there is no tray.
    qmlRegisterType<MeetingNotifier>("Scheduling", 1, 0, "MeetingNotifier");
    qmlRegisterType<CloudCanvasClientController>("CloudCanvas", 1, 0, "CloudCanvasClientController");
    qmlRegisterType<CloudCanvasSessionManager>("CloudCanvas", 1, 0, "CloudCanvasSessionManager");
    qmlRegisterType<CloudCanvasUpdatesManager>("CloudCanvas", 1, 0, "CloudCanvasUpdatesManager");
}

// Picks the window that remote touches go to: windows the engine already has are tried first, then
// those it creates later. An engine that is no QQmlApplicationEngine has neither root objects nor
// the objectCreated signal, so nothing is done for it.
void aimRemoteTouchAtEngineWindow(OrbicasterServerManager *hub, QQmlEngine *engine)
{
    // The lambda below keeps a copy of this pointer. As a QPointer it turns null when the manager
    // is deleted, which the lambda checks before each use.
    const QPointer<RemoteTouchManager> touch = qobject_cast<RemoteTouchManager *>(hub->remoteTouchManager());
    auto *application = qobject_cast<QQmlApplicationEngine *>(engine);
    if (!touch || !application)
        return;
    // The first window wins: once a target is set, by this code or by another, later windows are
    // passed over. Roots that are no window are skipped too, and so is the null object that
    // objectCreated reports after a failed load, because qobject_cast returns null for it.
    const auto aim = [touch](QObject *object) {
        if (auto *window = qobject_cast<QQuickWindow *>(object); window && touch && !touch->targetTouchWindow())
            touch->setTargetTouchWindow(window);
    };
    // The singleton is made while the main file loads, before its window exists.
    for (QObject *root : application->rootObjects())
        aim(root);
    // With touch as the context object, the connection ends when either the manager or the engine
    // is destroyed.
    QObject::connect(application, &QQmlApplicationEngine::objectCreated, touch, [aim](QObject *object, const QUrl &) {
        aim(object);
    });
}

void registerQmlTypes()
{
    registerConnectionQmlTypes();
    registerUiFrameworkQmlTypes();
    registerUtilityQmlTypes();
    qmlRegisterType<SystemWindowModifier>("SystemWindowModifier", 1, 0, "SystemWindowModifier");
    qmlRegisterSingletonType<OCUpdater>("OCUpdater", 1, 0, "OCUpdater",
                                        [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                            // The "instance" context property has to be set before
                                            // QML first uses OCUpdater, because it is read just
                                            // once, here. If it is missing, the variant is
                                            // invalid, both casts give null and the updater gets a
                                            // null guard.
                                            auto *updater = new OCUpdater;
                                            // The program hands its single-instance guard to the
                                            // engine as "instance"; a restart releases it so that
                                            // the new process runs rather than hand over to this one.
                                            updater->setInstanceGuard(qobject_cast<QSingleInstance *>(
                                                engine->rootContext()
                                                    ->contextProperty(QStringLiteral("instance"))
                                                    .value<QObject *>()));
                                            return updater;
                                        });
    qmlRegisterType<FeedSharingManager>("orbicasterbase", 1, 0, "FeedSharingManager");
    // Asked by the tray icon before it is made: a session without a tray gets none.
    registerPerEngineSingleton<SystemTrayProbe>("orbicasterbase", "SystemTrayProbe");
    // The hub role starts when QML first asks for it: no screen of this program imports it.
    // Remote touches and keys then go into the window of the engine that asked, unless a marker
    // controller aims them elsewhere.
    qmlRegisterSingletonType<OrbicasterServerManager>(
        "OrbicasterManager", 1, 0, "OrbicasterManager", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            // The process-wide helper would not do here, since its factory ignores the engine, and
            // the engine is needed to find the window. Each engine that asks gets this same hub.
            OrbicasterServerManager *hub = OrbicasterServerManager::shared();
            // An engine takes over what a singleton factory returns unless the object is marked
            // first. Without this, the end of one engine would delete the hub for everyone else.
            QQmlEngine::setObjectOwnership(hub, QQmlEngine::CppOwnership);
            aimRemoteTouchAtEngineWindow(hub, engine);
            return hub;
        });
    registerSchedulingQmlTypes();
    registerCrossroomQmlTypes();
    registerCanvasQmlTypes();
}

void registerCrossroomQmlTypes()
{
    // The connection group makes this call as well, so it runs twice under registerQmlTypes. Each
    // group can thus be registered without the other.
    registerWebRTCMetaTypes();
    // The hub canvas view subscribes through the program's gateway client.
    AccessJanusClient::install();
    qmlRegisterType<DeviceFeedController>("DeviceFeedController", 1, 0, "DeviceFeedController");
    qmlRegisterType<DeviceNotificationController>("DeviceNotificationController", 1, 0,
                                                  "DeviceNotificationController");
    qmlRegisterType<RemoteTouchItemController>("RemoteTouchItemController", 1, 0, "RemoteTouchItemController");
    qmlRegisterType<TouchForwarder>("TouchForwarder", 1, 0, "TouchForwarder");
    qmlRegisterType<KeyboardForwarder>("KeyboardForwarder", 1, 0, "KeyboardForwarder");
}

void registerCanvasQmlTypes()
{
    qmlRegisterType<CanvasModuleController>("CanvasModuleController", 1, 0, "CanvasModuleController");
    qmlRegisterType<CanvasController>("CanvasController", 1, 0, "CanvasController");
}

void registerResources()
{
    initUiFrameworkResources();
    // Resources in a static library are dropped by the linker unless something refers to them, and
    // this macro is that reference. Its argument is the base name of the .qrc file, and it must be
    // used outside any namespace. Call this function before anything opens a path inside these
    // resources.
    Q_INIT_RESOURCE(main);
    Q_INIT_RESOURCE(orbicasterbase);
    Q_INIT_RESOURCE(crossroom);
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(ui_assets);
    Q_INIT_RESOURCE(managedvc);
}
