#pragma once

#include <QByteArray>
#include <QSize>
#include <QWindow>

#include <memory>

struct xcb_connection_t;

// The display server's own word on a window's size, for a thread that cannot wait for the GUI
// thread to hear it: a connection of its own to the display the application's windows are on.
// Not Qt's connection: Qt reads its events on a thread of its own and hands the socket to Xlib,
// and its connection is only reachable through the platform's private interface. The platform
// file (WindowSizeOnDisplay_x11.cpp) is the only place that includes a windowing header.
class WindowSizeOnDisplay
{
public:
    // Connected to the display the application's windows are on; none on a platform without such
    // a server, or when it cannot be reached (said in the log). GUI thread.
    static std::unique_ptr<WindowSizeOnDisplay> open();
    ~WindowSizeOnDisplay();

    WindowSizeOnDisplay(const WindowSizeOnDisplay &) = delete;
    WindowSizeOnDisplay &operator=(const WindowSizeOnDisplay &) = delete;

    // The display the application's windows are on, as the window system was told: the
    // application's -display argument, or the environment's display without one.
    static QByteArray applicationDisplayName();

    // The window's size in the server, in native pixels; an invalid size where the server does
    // not know the window. Any thread, one at a time.
    QSize size(WId window);

private:
    explicit WindowSizeOnDisplay(xcb_connection_t *connection);

    xcb_connection_t *m_connection;
};
