#include "UiFrameworkRegistration.h"

#include "SVGModifier.h"

#include <QtQml>

void registerUiFrameworkQmlTypes()
{
    qmlRegisterType<SVGModifier>("QmlUiFramework", 1, 0, "SVGModifier");
}
