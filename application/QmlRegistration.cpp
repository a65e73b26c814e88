#include "QmlRegistration.h"

#include "ApplicationReporter.h"
#include "CommonAccess.h"
#include "DefaultsAccess.h"
#include "DisplayInfo.h"
#include "OrbicasterServerManager.h"
#include "QmlDebug.h"
#include "TLCommon.h"
#include "Uuid.h"
#include "VolumeInfoDef.h"

#include <QtQml>

void registerUtilityQmlTypes()
{
    qmlRegisterType<QmlDebug>("QmlUtilities", 1, 0, "QmlDebug");
    qRegisterMetaType<VolumeInfoDef>("VolumeInfoDef");
    registerPerEngineSingleton<Uuid>("QmlUtilities", "Uuid");
    registerPerEngineSingleton<DefaultsAccess>("DefaultsAccess", "Defaults");
    registerPerEngineSingleton<CommonAccess>("CommonAccess", "Common");
    registerPerEngineSingleton<ApplicationReporter>("ApplicationReporter", "ApplicationReporter");
    registerPerEngineSingleton<TLCommon>("TLCommon", "TLCommon");
    qmlRegisterSingletonType<DisplayInfo>("DisplayInfo", 1, 0, "DisplayInfo",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * {
                                              return DisplayInfo::primaryDisplay();
                                          });
}

void registerQmlTypes()
{
    registerUtilityQmlTypes();
    // The hub role starts when QML first asks for it: no screen of this program imports it.
    registerProcessWideSingleton<OrbicasterServerManager>("OrbicasterManager", "OrbicasterManager",
                                                          &OrbicasterServerManager::shared);
}

void registerResources()
{
    Q_INIT_RESOURCE(main);
}
