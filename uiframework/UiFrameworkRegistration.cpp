#include "UiFrameworkRegistration.h"

#include "ThemeManager.h"

#include <QtQml>

void registerUiFrameworkQmlTypes()
{
    qmlRegisterType<ThemeManager>("QmlUiFramework", 1, 0, "ThemeManager");
}
