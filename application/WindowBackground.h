#pragma once

class QColor;
class QWindow;

// What the display server shows of a window where the program has not drawn yet: the strip a
// window has just grown by, before its next frame is ready. Without a background of its own the
// server leaves there whatever the screen held (black, or other windows' remains); with one it
// fills the strip with the window's colour at once. The platform file (WindowBackground_x11.cpp)
// is the only place that includes a windowing header. GUI thread only.
class WindowBackground
{
public:
    // Gives the native window of window the background colour; nothing happens for a window
    // that has no native window yet or on a platform without such a background.
    static void apply(QWindow *window, const QColor &colour);
};
