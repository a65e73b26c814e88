#pragma once

// Registers the framework's native QML types; called once, before any QML is loaded.
void registerUiFrameworkQmlTypes();
