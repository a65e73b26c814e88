#include "WindowBackground.h"

#include "ApplicationLogging.h"
#include "WindowSizeOnDisplay.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>

namespace {

// Xlib's own handler ends the process on any error; a window gone in the meantime is no reason.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

}

void WindowBackground::apply(QWindow *window, const QColor &colour)
{
    if (!window || !window->handle() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // A connection of its own: window attributes live in the server, so any client may set them;
    // to the display the window is on, which the environment need not name.
    const QByteArray displayName = WindowSizeOnDisplay::applicationDisplayName();
    Display *display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) {
        OCLOG_WARN("Window background: no connection to the display");
        return;
    }
    const auto id = static_cast<::Window>(window->winId());
    const auto previousHandler = XSetErrorHandler(ignoreError);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, id, &attributes) != 0) {
        unsigned long pixel = (unsigned long)(colour.rgb() & 0xffffffu);
        // A window with an alpha channel takes the colour opaque.
        if (attributes.depth == 32)
            pixel |= 0xff000000ul;
        XSetWindowBackground(display, id, pixel);
        OCLOG_DEBUG("Window background: {} on window 0x{:x} (depth {})", colour.name(), (unsigned long)id,
                    attributes.depth);
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
}
