/*
 * Opens a brief X connection of its own, copies the default screen's pixel size and disconnects.
 */
#include "ScreenSize.h"

#include <X11/Xlib.h>

QSize screenSize(const char *displayName)
{
    Display *display = XOpenDisplay(displayName);
    if (!display)
        return {};
    const QSize size(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    XCloseDisplay(display);
    return size;
}
