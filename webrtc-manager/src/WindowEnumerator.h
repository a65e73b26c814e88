#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class WindowEnumeratorPlatform;

// The windows of the desktop as the share lists need them, behind one narrow interface: the
// platform code (WindowEnumerator_x11.cpp) is the only place that includes a windowing header.
// One object per thread; the capture manager uses its own on the GUI thread.
class WindowEnumerator
{
public:
    struct Window
    {
        quint64 handle = 0;
        QString title;
        QString className;
    };

    WindowEnumerator();
    ~WindowEnumerator();
    WindowEnumerator(const WindowEnumerator &) = delete;
    WindowEnumerator &operator=(const WindowEnumerator &) = delete;

    // False when no display can be reached; every list is then empty.
    bool isAvailable();

    // Windows a user would pick to share, in the window manager's order: visible, not
    // minimised, titled, ordinary application windows (no tool, dock, menu or desktop windows,
    // no dialogs that belong to another window), and none of this process's own.
    QList<Window> topLevelWindows();

    // Titled windows that belong to the window with the given handle (its dialogs), minimised
    // ones included.
    QList<Window> ownedWindows(quint64 owner);

    // Replaces the windowing library's default error handling, which ends the process on an
    // error as harmless as a window that vanished between listing and reading. Idempotent; the
    // capture manager calls it before any capturer exists (the library's capturers save the
    // handler they find and put it back).
    static void installErrorHandler();

private:
    std::unique_ptr<WindowEnumeratorPlatform> m_platform;
};
