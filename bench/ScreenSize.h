#pragma once

#include <QSize>

// The size of an X display's default screen; the current display for none. Empty when the
// display cannot be opened. (Defined apart: Xlib's macros clash with Qt and WebRTC headers.)
QSize screenSize(const char *displayName = nullptr);
