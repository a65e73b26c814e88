#pragma once

// The framework's native QML types, registered once before any QML is loaded: module
// QmlUiFramework 1.0, and UIEventsFramework 1.0 through registerUiEventsQmlTypes; also the
// canvas's keyed value codings with the meta-type system.
void registerUiFrameworkQmlTypes();

// Module UIEventsFramework 1.0: MouseEventsFactory.
void registerUiEventsQmlTypes();

// Registers the framework's QML bundle (qrc:/uiframework/); registering it again changes
// nothing. Returns 1.
int initUiFrameworkResources();
