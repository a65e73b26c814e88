#pragma once

#include <QQmlEngine>

// Everything QML reaches of the native side is registered here, in one place, before the
// application object exists.
void registerQmlTypes();
void registerResources();

// The session client's types: the connection status, the session manager singleton and its
// network monitor, and the media layer's metatypes they carry.
void registerConnectionQmlTypes();

// The foundation's utility singletons and types (QmlUtilities, DefaultsAccess, CommonAccess,
// ApplicationReporter, TLCommon, DisplayInfo).
void registerUtilityQmlTypes();

// Meetings, e-mail registration and cloud canvases (modules Scheduling, RegistrationEventManager,
// CloudCanvas).
void registerSchedulingQmlTypes();

// The device feeds (module DeviceFeedController, with the frame provider and capture
// descriptions the feed item takes), remote touch markers, device notifications and the
// forwarders, each in a module of its own name.
void registerCrossroomQmlTypes();

// The local canvas (modules CanvasModuleController, with its attached property, and
// CanvasController).
void registerCanvasQmlTypes();

class OrbicasterServerManager;
// Remote touches and keys of the hub role go into the engine's main window (when nothing else
// aimed them yet).
void aimRemoteTouchAtEngineWindow(OrbicasterServerManager *hub, QQmlEngine *engine);

// A singleton whose object is a process-wide instance that native code keeps using: the engine
// must never take it over, or deleting the engine at quit would delete the instance.
template <typename T>
int registerProcessWideSingleton(const char *uri, const char *name, T *(*instance)())
{
    static T *(*provider)() = instance;
    return qmlRegisterSingletonType<T>(uri, 1, 0, name, [](QQmlEngine *, QJSEngine *) -> QObject * {
        T *object = provider();
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    });
}

// A singleton with a fresh object for each engine, which the engine owns.
template <typename T>
int registerPerEngineSingleton(const char *uri, const char *name)
{
    return qmlRegisterSingletonType<T>(uri, 1, 0, name,
                                       [](QQmlEngine *, QJSEngine *) -> QObject * { return new T; });
}
