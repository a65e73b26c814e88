#pragma once

// Everything QML reaches of the native side is registered here, in one place, before the
// application object exists.
void registerQmlTypes();
void registerResources();
