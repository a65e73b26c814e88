/*
 * Answers where a monitor, the whole desktop or a window lies, by asking the X server over a
 * display connection of its own. The public class forwards to a platform object that opens the
 * connection when built and closes it when destroyed. Each query turns the capture id into a
 * number first, and an unusable id, a missing display or a failed X call gives a null rectangle.
 */
#include "DesktopGeometry.h"

#include "WindowEnumerator.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

class DesktopGeometryPlatform
{
public:
    DesktopGeometryPlatform()
    {
        // A window that vanished between sharing and asking must not end the process.
        WindowEnumerator::installErrorHandler();
        // Null when no display can be opened; the public queries test for that before any X call.
        m_display = XOpenDisplay(nullptr);
    }
    ~DesktopGeometryPlatform()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Needs an open display and does not check for one itself; screenRect has done so before it
    // calls.
    QRect rootRect()
    {
        const Window root = DefaultRootWindow(m_display);
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(m_display, root, &attributes))
            return {};
        return QRect(0, 0, attributes.width, attributes.height);
    }

    QRect screenRect(const QString &captureID)
    {
        if (!m_display)
            return {};
        bool ok = false;
        const qlonglong id = captureID.toLongLong(&ok);
        if (!ok)
            return {};
        // The screen capturer names a RandR monitor by its name atom, and the whole desktop by
        // an id that no atom has (without RandR monitors it lists only that one).
        if (id <= 0)
            return rootRect();
        int count = 0;
        XRRMonitorInfo *monitors = XRRGetMonitors(m_display, DefaultRootWindow(m_display), True, &count);
        QRect rect;
        // If no monitor list comes back, count is still 0 and the loop is skipped. A match leaves
        // by break rather than return, so the list is freed below on that path too.
        for (int index = 0; index < count; ++index) {
            if (qlonglong(monitors[index].name) == id) {
                rect = QRect(monitors[index].x, monitors[index].y, monitors[index].width, monitors[index].height);
                break;
            }
        }
        if (monitors)
            XRRFreeMonitors(monitors);
        return rect;
    }

    QRect windowRect(const QString &captureID)
    {
        if (!m_display)
            return {};
        bool ok = false;
        const Window window = captureID.toULong(&ok);
        if (!ok || window == 0)
            return {};
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        // The attributes give a position relative to the parent, which under most window managers
        // is the frame, so the window's own origin is translated to the root instead. A borderless
        // window at (4, 24) in a borderless frame at (100, 50) gives (104, 74).
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
            return {};
        return QRect(x, y, attributes.width, attributes.height);
    }

private:
    Display *m_display = nullptr;
};

DesktopGeometry::DesktopGeometry()
    : m_platform(std::make_unique<DesktopGeometryPlatform>())
{
}

// Defined here because unique_ptr needs the complete platform type to delete it.
DesktopGeometry::~DesktopGeometry() = default;

QRect DesktopGeometry::screenRect(const QString &captureID)
{
    return m_platform->screenRect(captureID);
}

QRect DesktopGeometry::windowRect(const QString &captureID)
{
    return m_platform->windowRect(captureID);
}
