/*
 * Binds the framework's C++ classes to the module and type names that QML imports, and pulls in
 * the resource bundle. A QML name can differ from the class behind it, as BrowserWin and
 * MouseEventsFactory do, so changing a string here breaks the QML that uses it.
 */
#include "UiFrameworkRegistration.h"

#include "BrowserQQuickWindow.h"
#include "DecayAnimationController.h"
#include "KeyedCodingRegistration.h"
#include "DrawingCanvas.h"
#include "PacedTimer.h"
#include "SVGModifier.h"
#include "ThemeManager.h"
#include "TouchEventsController.h"
#include "TouchNotifier.h"
#include "WeatherController.h"
#include "WeatherData.h"

#include <QtQml>

void registerUiFrameworkQmlTypes()
{
    qmlRegisterType<BrowserQQuickWindow>("QmlUiFramework", 1, 0, "BrowserWin");
    registerUiEventsQmlTypes();
    qmlRegisterType<DrawingCanvas>("QmlUiFramework", 1, 0, "DrawingCanvas");
    qmlRegisterType<ThemeManager>("QmlUiFramework", 1, 0, "ThemeManager");
    qmlRegisterType<SVGModifier>("QmlUiFramework", 1, 0, "SVGModifier");
    qmlRegisterType<DecayAnimationController>("QmlUiFramework", 1, 0, "DecayAnimationController");
    qmlRegisterType<TouchNotifier>("QmlUiFramework", 1, 0, "TouchNotifier");
    qmlRegisterType<PacedTimer>("QmlUiFramework", 1, 0, "PacedTimer");
    qmlRegisterType<WeatherData>("Weather", 1, 0, "WeatherData");
    qmlRegisterType<WeatherController>("Weather", 1, 0, "WeatherController");
    registerKeyedCodingMetaTypes();
}

void registerUiEventsQmlTypes()
{
    qmlRegisterType<TouchEventsController>("UIEventsFramework", 1, 0, "MouseEventsFactory");
}

int initUiFrameworkResources()
{
    // Needed when this code is linked as a static library: the linker may then drop the bundle's
    // own initializer.
    Q_INIT_RESOURCE(uiframework);
    return 1;
}
