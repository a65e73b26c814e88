#pragma once

// Registers the native types of the QML framework under their modules (QmlUiFramework 1.0 and
// the others), once, before any QML is loaded.
void registerUiFrameworkQmlTypes();
