#pragma once

// What the main QML module (orbicasterbase) needs in a test, as the program gives it: the
// framework's native types, the defaults singleton its theme reads, and its bundles with the fonts and icons.

#include "DefaultsAccess.h"
#include "UiFrameworkRegistration.h"

#include <QtQml>

inline void registerMainModule()
{
    registerUiFrameworkQmlTypes();
    qmlRegisterSingletonType<DefaultsAccess>(
        "DefaultsAccess", 1, 0, "Defaults", [](QQmlEngine *, QJSEngine *) -> QObject * { return new DefaultsAccess; });
    Q_INIT_RESOURCE(orbicasterbase);
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(ui_assets);
}
