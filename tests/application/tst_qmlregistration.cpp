/*
 * Proves that the types, enums and singletons set up by native code can be imported and used from
 * QML. initTestCase registers everything once for the process; after that, the QML slots each
 * build their own engine, compile a small inline document with setData, create its root object and
 * compare the values read back with native ones. Engines do not outlive their slot, but
 * OrbicasterClientManager::instance() is shared by several slots, so the password and the cast are
 * put back at the end of the slots that set them. The slots on the updater and on
 * ProcessWideService look at what is left once an engine has gone.
 */
#include "ApplicationReporter.h"
#include "CastingComponent.h"
#include "OCUpdater.h"
#include "TouchBack.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "QSingleInstance.h"
#include "QmlRegistration.h"
#include "SessionInfo.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "ThemeManager.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// Stands in for a process-wide service that native code keeps using after QML is gone.
class ProcessWideService : public QObject
{
    Q_OBJECT

public:
    static ProcessWideService *instance()
    {
        // The initializer runs on the first call only. The QPointer does not own the service and
        // turns null if something deletes it, so a deletion by an engine would show as null here;
        // no second service is made in its place.
        static QPointer<ProcessWideService> service = new ProcessWideService;
        return service;
    }
};

// Keeps what the engine warns about (failed imports, unknown types, binding errors).
void collectWarnings(QQmlEngine &engine, QStringList &warnings)
{
    // One signal can carry several errors, and each becomes an entry of its own with its URL and
    // line. Warnings raised before the connection is made are missed, so the slots call this
    // before they create their component.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&warnings](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            warnings.append(error.toString());
    });
}

}

// Written by qmlcachegen with the compiled root window.
int qInitResources_main_qmlcache();

class TestQmlRegistration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, ahead of the other slots. QML type registration belongs to the
    // process and not to an engine, so every engine built later sees the same modules.
    void initTestCase()
    {
        registerQmlTypes();
        registerResources();
        // Makes the service above importable as a singleton of the module TestServices, which
        // processWideSingletonOutlivesTheEngine uses. It hands over the getter, so QML and native
        // code reach the service by the same route.
        registerProcessWideSingleton<ProcessWideService>("TestServices", "ProcessWideService",
                                                         &ProcessWideService::instance);
    }

    void rootWindowIsInTheResources()
    {
        QFile root(QStringLiteral(":/main.qml"));
        QVERIFY(root.open(QIODevice::ReadOnly));
        // A resource can be present yet hold no readable source, so the content is checked as well
        // as the opening.
        QVERIFY(root.readAll().contains("Window"));
        // The engine loads it from its compiled unit, whose loader registers this bundle (the
        // link fails when the window is not compiled ahead of time).
        QCOMPARE(qInitResources_main_qmlcache(), 1);
    }

    void utilitySingletonsReachQml()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The URL given with the text only serves as the base address and as the name in error
        // messages; no file called registration.qml has to exist. The other slots name their
        // snippets in the same way.
        component.setData(R"(
            import QtQml 2.15
            import QmlUtilities 1.0
            import DefaultsAccess 1.0
            import CommonAccess 1.0
            import ApplicationReporter 1.0
            import TLCommon 1.0
            import DisplayInfo 1.0
            QtObject {
                property string uuid: Uuid.create()
                property string identifier: TLCommon.ocIdentifier()
                property int fallback: Defaults.getIntDefault("absentKey", 5)
                property var reporter: ApplicationReporter
                property var common: Common
                property rect frame: DisplayInfo.frame()
                property QtObject debugHook: QmlDebug { debug: "registered" }
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("registration.qml")));
        // create() returns null when the text does not compile, so an import or type that was not
        // registered fails the next check, and errorString() says which one. The unique_ptr is
        // declared after the engine and therefore deletes the root object first.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));

        // 32 hexadecimal digits and 4 hyphens make 36 characters. The braces that
        // QUuid::toString() adds by default would make it 38.
        QCOMPARE(object->property("uuid").toString().size(), 36);
        QCOMPARE(object->property("identifier").toString(), TLCommon::ocIdentifier());
        // The key has no stored value, so the result must be the fallback passed from QML, 5.
        QCOMPARE(object->property("fallback").toInt(), 5);
        QVERIFY(object->property("common").value<QObject *>());
        // A rectangle counts as empty when its width or height is zero or less, so this needs a
        // platform that reports a screen with a real size.
        QVERIFY(!object->property("frame").toRect().isEmpty());

        // QML gets a reporter of its own, never the instance native code shares.
        auto *reporter = object->property("reporter").value<QObject *>();
        QVERIFY(reporter);
        QVERIFY(reporter != ApplicationReporter::sharedInstance().data());
    }

    void sessionTypesReachQml()
    {
        QQmlEngine engine;
        // Warnings such as an unregistered property type show here rather than as empty values.
        QStringList warnings;
        collectWarnings(engine, warnings);
        // Set before the component is created, so that the password binding already finds the
        // value when it is first evaluated.
        OrbicasterClientManager::instance()->passwordValidation()->setPassword(QStringLiteral("2468"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import ConnectionStatus 1.0
            import OrbicasterClientManager 1.0
            import ConnectionPicker 1.0
            import RecentConnectionsController 1.0
            import AccessControlType 1.0
            QtObject {
                property var manager: OrbicasterClientManager
                property bool viewing: OrbicasterClientManager.access.active
                property bool pinned: OrbicasterClientManager.accessTouchControls.pinnedZooming
                property int draw: AccessControlType.Draw
                property int connecting: ConnectionStatus.Connecting
                property bool closed: OrbicasterClientManager.connectionStatus === ConnectionStatus.Closed
                property string password: OrbicasterClientManager.passwordValidation.password
                property bool feature: OrbicasterClientManager.supportedFeatures.contains("sendNoteEnabled")
                property QtObject monitor: NetworkMonitor {}
                property QtObject picker: ConnectionPicker { ip: "10.231.0.2" }
                property int pickerState: picker.currentState
                property QtObject recent: RecentConnectionsController { filter: "room" }
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("session.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Comparing addresses shows that QML works on the very object native code uses, and not on
        // a second manager.
        QCOMPARE(object->property("manager").value<QObject *>(), OrbicasterClientManager::instance());
        // The numeric values of the enums are pinned here and for Draw below (1 and 3), so
        // inserting or reordering enumerators fails the test.
        QCOMPARE(object->property("connecting").toInt(), 1);
        // The snippet compares with ===, which converts nothing: the status property and the enum
        // value must reach QML as the same kind of value, or this is false even when the numbers
        // match.
        QVERIFY(object->property("closed").toBool());
        QVERIFY(!object->property("feature").toBool());
        QCOMPARE(object->property("password").toString(), QStringLiteral("2468"));
        QVERIFY(!object->property("viewing").toBool());
        QVERIFY(!object->property("pinned").toBool());
        QCOMPARE(object->property("draw").toInt(), 3);
        // The manager outlives this slot, so the password is cleared for the slots that follow.
        OrbicasterClientManager::instance()->passwordValidation()->setPassword(QString());
        // Checked ahead of the two components below, which are meant to fail.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY(object->property("monitor").value<QObject *>());
        auto *picker = object->property("picker").value<QObject *>();
        QVERIFY(picker);
        QCOMPARE(picker->property("ip").toString(), QStringLiteral("10.231.0.2"));
        // Read through a binding on the picker: giving it an ip alone leaves its state at 0.
        QCOMPARE(object->property("pickerState").toInt(), 0);
        auto *recent = object->property("recent").value<QObject *>();
        QVERIFY(recent);
        QCOMPARE(recent->property("filter").toString(), QStringLiteral("room"));

        QQmlComponent holder(&engine);
        // Naming an uncreatable type as an object is a compile error, so isError() is already true
        // after setData and create() is not needed. The text looked for is the reason given when
        // the type was registered. The same is done below for AccessControlType.
        holder.setData("import QtQml 2.15\nimport ConnectionStatus 1.0\nConnectionStatus {}",
                       QUrl::fromLocalFile(QStringLiteral("holder.qml")));
        QVERIFY(holder.isError());
        QVERIFY(holder.errorString().contains(QStringLiteral("Not creatable as it is an enum type")));
        QQmlComponent modes(&engine);
        modes.setData("import QtQml 2.15\nimport AccessControlType 1.0\nAccessControlType {}",
                      QUrl::fromLocalFile(QStringLiteral("modes.qml")));
        QVERIFY(modes.isError());
        QVERIFY(modes.errorString().contains(QStringLiteral("Not creatable as it is an enum type")));
    }

    // The main module's theme singletons come from the compiled-in bundle, over the framework's
    // ThemeManager, through the import path the program gives its engine.
    void themeReachesQml()
    {
        QQmlEngine engine;
        // Has to come before setData, which resolves the imports. Modules that native code has not
        // registered are then also looked for as directories with a qmldir below the resource
        // root.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QStringList warnings;
        collectWarnings(engine, warnings);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import QmlUiFramework 1.0
            import orbicasterbase 1.0
            QtObject {
                property QtObject theme: OrbicasterTheme
                property string family: OrbicasterTheme.fontFamilyMain
                property var selections: ThemeSettings.themeSelections
                property QtObject own: ThemeManager { property int margin: 4 }
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("theme.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        // The cast succeeds for a QML type built on ThemeManager too, so it shows that the
        // singleton has the native base and is not a plain QML object.
        QVERIFY(qobject_cast<ThemeManager *>(object->property("theme").value<QObject *>()));
        QCOMPARE(object->property("family").toString(), QStringLiteral("Montserrat"));
        QCOMPARE(object->property("selections").toStringList(), QStringList({"Auto", "Light", "Dark"}));
        auto *own = qobject_cast<ThemeManager *>(object->property("own").value<QObject *>());
        QVERIFY(own);
        // A property that QML declares on a ThemeManager turns up in defaults() under its own
        // name: "property int margin: 4" is read back as margin with the value 4.
        QCOMPARE(own->defaults().value(QStringLiteral("margin")).toInt(), 4);
    }

    // The share screens hand the casting component a JavaScript array of captures.
    void castingTakesCaptureArrays()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import CaptureInfo 1.0
            import OrbicasterClientManager 1.0
            QtObject {
                property CaptureInfo card: CaptureInfo { captureID: "/dev/orbicaster-test-qml"; name: "card"; type: CaptureInfo.Hardline }
                property bool touchBackEnabled: OrbicasterClientManager.touchBack.enabled
                property bool sharing: OrbicasterClientManager.castingComponent.screenShareStarted
                Component.onCompleted: OrbicasterClientManager.castingComponent.shareCaptures([card])
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("casting.qml")));
        // Component.onCompleted runs inside create(), so shareCaptures has already been called
        // when this returns and the checks below need no waiting.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        OCC::CastingComponent *casting = OrbicasterClientManager::instance()->castingComponent();
        QCOMPARE(casting->sharedCaptures().size(), 1);
        QCOMPARE(casting->sharedCaptures().first()->captureID(), QStringLiteral("/dev/orbicaster-test-qml"));
        // The binding is first evaluated before Component.onCompleted starts the share, so seeing
        // true here also depends on screenShareStarted announcing its change.
        QVERIFY(object->property("sharing").toBool());
        // Compared with the native value and not with a fixed one, so the check holds whether
        // touch back is on or off.
        QCOMPARE(object->property("touchBackEnabled").toBool(), OrbicasterClientManager::instance()->touchBack()->enabled());
        // An empty list ends the cast. It is done while the snippet's root object, and with it the
        // card being shared, still exists, and it leaves the common casting component idle for
        // later slots.
        casting->shareCaptures({});
        QVERIFY(!object->property("sharing").toBool());
    }

    // The download and send panels list the hub's notes, files and groups through the models.
    void sessionCanvasReachesQml()
    {
        OCC::SessionInfo *info = OrbicasterClientManager::instance()->sessionInfo();
        // Feeds in a session answer with a single note, without any hub. It must be handled before
        // the snippet is created: rowCount() and object(0) are plain method calls, and a binding
        // is not evaluated again when their results change. One item gives 1 row, and its
        // headerViewTitle comes back as "Agenda".
        info->handleMessage({{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")},
                             {QStringLiteral("sessionInfo"),
                              QVariantList {QVariantMap {{QStringLiteral("className"), QStringLiteral("WBTextNotesView")},
                                                         {QStringLiteral("headerViewTitle"), QStringLiteral("Agenda")},
                                                         {QStringLiteral("uuid"), QUuid::createUuid().toString()}}}}});
        QQmlEngine engine;
        QStringList warnings;
        collectWarnings(engine, warnings);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import OrbicasterClientManager 1.0
            QtObject {
                property var info: OrbicasterClientManager.sessionInfo
                property int notes: info.notesListModel.rowCount()
                property string title: info.notesListModel.object(0).headerViewTitle
                property string group: info.groupsListModel.object(0).name
                property bool selected: info.isItemSelected(info.notesListModel.object(0).uuid)
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("canvas.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(object->property("notes").toInt(), 1);
        QCOMPARE(object->property("title").toString(), QStringLiteral("Agenda"));
        // The message names no group, yet the first row of the groups model is "Canvas".
        QCOMPARE(object->property("group").toString(), QStringLiteral("Canvas"));
        QVERIFY(!object->property("selected").toBool());
        info->handleMessage({{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")}});
    }

    // Each engine gets an updater of its own, which it owns, holding the guard the program hands
    // the engine as "instance" (a restart releases it).
    void updaterIsASingletonPerEngine()
    {
        // Declared ahead of both engines, so it is still there when the first engine and its
        // updater are destroyed.
        QSingleInstance guard;
        // Shared by both halves of the test: the first engine has the context property "instance",
        // the second does not.
        const QByteArray source = R"(
            import QtQml 2.15
            import OCUpdater 1.0
            QtObject {
                property var updater: OCUpdater
                property string version: OCUpdater.version
                Component.onCompleted: OCUpdater.version = "1.2.0"
            }
        )";
        QPointer<OCUpdater> first;
        {
            QQmlEngine engine;
            // Has to be in place before create(), since the snippet's use of OCUpdater brings the
            // singleton into being there.
            engine.rootContext()->setContextProperty(QStringLiteral("instance"), &guard);
            QQmlComponent component(&engine);
            component.setData(source, QUrl::fromLocalFile(QStringLiteral("updater.qml")));
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            first = qobject_cast<OCUpdater *>(object->property("updater").value<QObject *>());
            QVERIFY(first);
            QCOMPARE(first->instanceGuard(), &guard);
            // The version is written in Component.onCompleted, after the binding was first
            // evaluated, so reading "1.2.0" shows that the change was announced to QML.
            QCOMPARE(object->property("version").toString(), QStringLiteral("1.2.0"));
        }
        // No event loop runs between the statements of a slot, so an object given to deleteLater()
        // would stay alive. Sending the deferred deletions by hand carries them out; the null
        // receiver means for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The QPointer is cleared only by the updater's destruction, which shows that it went with
        // its engine.
        QVERIFY(!first);

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(source, QUrl::fromLocalFile(QStringLiteral("updater.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *second = qobject_cast<OCUpdater *>(object->property("updater").value<QObject *>());
        QVERIFY(second);
        // Without the context property the updater is still created, only with no guard, and
        // nothing of the first engine's guard carries over.
        QVERIFY(!second->instanceGuard());
    }

    // Created by QML with no arguments; with no service address set nothing is requested.
    void weatherTypesReachQml()
    {
        QQmlEngine engine;
        QStringList warnings;
        collectWarnings(engine, warnings);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import Weather 1.0
            QtObject {
                property WeatherController controller: WeatherController { useGps: false; city: "Lakeside" }
                property WeatherData day: WeatherData { dayOfWeek: "Mon"; temperature: "80°" }
                property int days: controller.forecast.length
                property string city: controller.city
                property bool valid: controller.hasValidCity && !controller.hasValidWeather
                property string shown: controller.weather.temperature
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("weather.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Also covers controller.weather: if it were null, reading temperature from it would raise
        // a TypeError warning here.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(object->property("days").toInt(), 0);
        QCOMPARE(object->property("city").toString(), QStringLiteral("Lakeside"));
        // Joins two conditions: the city given is accepted, and no weather has been received for
        // it.
        QVERIFY(object->property("valid").toBool());
        QVERIFY(object->property("shown").toString().isEmpty());
        auto *day = object->property("day").value<QObject *>();
        QVERIFY(day);
        // The degree sign is not ASCII, so this also checks that the UTF-8 text of the snippet
        // reaches the property unharmed.
        QCOMPARE(day->property("temperature").toString(), QStringLiteral("80°"));
    }

    // The counterpart of updaterIsASingletonPerEngine: the same steps, but here the object has to
    // survive its engine.
    void processWideSingletonOutlivesTheEngine()
    {
        QPointer<ProcessWideService> seen;
        {
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml 2.15\nimport TestServices 1.0\nQtObject { property var service: ProcessWideService }",
                              QUrl::fromLocalFile(QStringLiteral("service.qml")));
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            seen = qobject_cast<ProcessWideService *>(object->property("service").value<QObject *>());
            QCOMPARE(seen.data(), ProcessWideService::instance());
        }
        // Carries out any deletion the engine may have queued, so that a service wrongly handed to
        // the engine would be gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // This is the check that catches a deleted service. The comparison after it would pass
        // with null on both sides, because instance() does not create a replacement.
        QVERIFY(seen);
        QCOMPARE(ProcessWideService::instance(), seen.data());
    }
};

// The platform plugin is chosen while QGuiApplication is constructed, so the environment variable
// has to be set before that. The test object is declared after the application and is therefore
// destroyed before it.
int main(int argc, char *argv[])
{
    // Registration needs a screen for DisplayInfo, not a real display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QGuiApplication app(argc, argv);
    TestQmlRegistration test;
    return TestEnvironment::exec(&test, argc, argv);
}

#include "tst_qmlregistration.moc"
