/*
 * Opens a separate connection to the X server, creates one window on it with the title, owner and
 * type asked for, and maps it. The connection and the window belong to the object and end together
 * in close(), called by hand or by the destructor. Without a display the constructor gives up
 * early and the handle stays None.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// A window of another client on the test display: plain Xlib, so it carries no process id of
// ours, as a window of some other program would.
class ForeignWindow
{
public:
    struct Options
    {
        QByteArray title;
        Window owner = None;
        const char *type = nullptr;
    };

    explicit ForeignWindow(const Options &options)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 321, 243, 0, 0,
                                       WhitePixel(m_display, DefaultScreen(m_display)));
        if (!options.title.isEmpty()) {
            XStoreName(m_display, m_window, options.title.constData());
            // XStoreName() sets the older WM_NAME; current window managers prefer this UTF-8 one.
            // The length is in bytes, as format 8 requires.
            XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(options.title.constData()), options.title.size());
        }
        if (options.owner != None)
            XSetTransientForHint(m_display, m_window, options.owner);
        if (options.type) {
            const Atom type = XInternAtom(m_display, options.type, False);
            // For format 32 Xlib reads an array of long, also where long has 64 bits; Atom has
            // that size, so its address can be passed directly.
            XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char *>(&type), 1);
        }
        // Mapped last, so that the window manager finds title, owner and type already set.
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    explicit ForeignWindow(const QByteArray &title)
        : ForeignWindow(Options {title})
    {
    }
    ~ForeignWindow() { close(); }
    ForeignWindow(const ForeignWindow &) = delete;
    ForeignWindow &operator=(const ForeignWindow &) = delete;

    Window handle() const { return m_window; }
    // Decimal text, so window 0x2a gives "42".
    QString id() const { return QString::number(quint64(m_window)); }

    void iconify()
    {
        XIconifyWindow(m_display, m_window, DefaultScreen(m_display));
        XSync(m_display, False);
    }
    void close()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        // Makes a second close() do nothing, so the destructor may follow a call by hand.
        m_display = nullptr;
    }

private:
    Display *m_display = nullptr;
    Window m_window = None;
};
