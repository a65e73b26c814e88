/*
 * Lists desktop windows by asking the X server for the window manager's client list and then
 * reading each window's properties. WindowEnumerator opens its display connection on first use
 * through isAvailable(), which both list methods call before touching the platform object. Each
 * listing is a fresh pass: clients() yields the handles, details() gathers the facts about one
 * handle, and the list method filters on them. Windows can disappear at any moment, so failed
 * reads are treated as missing data and X errors are only logged.
 */
#include "WindowEnumerator.h"

#include "WebRTCLogging.h"

#include <QByteArray>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

int ignoreXError(Display *, XErrorEvent *event)
{
    // Windows vanish while they are being read; the caller sees the failed reply and skips them.
    qCDebug(lcWebRTC, "X11: ignored error %d of request %d", int(event->error_code), int(event->request_code));
    // Xlib ignores this value; returning at all is what keeps the process running.
    return 0;
}

// One property as raw items; empty when absent, of another type or when the window is gone.
template<typename Item>
QVector<Item> readProperty(Display *display, ::Window window, Atom property, Atom type)
{
    QVector<Item> items;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, so one call fetches at most 4096 bytes: 1024 window
    // ids or 4096 characters.
    const int status = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType,
                                          &actualFormat, &count, &remaining, &data);
    if (status == Success && data && actualType == type && count > 0) {
        // Xlib hands 32-bit items as longs and 8-bit items as chars.
        const Item *begin = reinterpret_cast<const Item *>(data);
        // Copied out, because the reply's memory belongs to Xlib and is released just below.
        items = QVector<Item>(begin, begin + count);
    }
    // Xlib can allocate the reply even when it holds no items or the type differs, so this does
    // not depend on the check above.
    if (data)
        XFree(data);
    return items;
}

}

// Owns the display connection and the atoms looked up on it. When the display cannot be opened the
// pointer stays null, and clients() and details() must not be called.
class WindowEnumeratorPlatform
{
public:
    WindowEnumeratorPlatform()
    {
        // Installed before the connection opens, so no request made on it can meet the default
        // handler.
        WindowEnumerator::installErrorHandler();
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        // False makes the server create a missing name, so the atom is usable even if no other
        // program has mentioned it yet.
        const auto atom = [this](const char *name) { return XInternAtom(display, name, False); };
        clientList = atom("_NET_CLIENT_LIST");
        wmName = atom("_NET_WM_NAME");
        utf8String = atom("UTF8_STRING");
        wmPid = atom("_NET_WM_PID");
        wmState = atom("_NET_WM_STATE");
        wmStateHidden = atom("_NET_WM_STATE_HIDDEN");
        wmWindowType = atom("_NET_WM_WINDOW_TYPE");
        typeNormal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        typeDialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        icccmState = atom("WM_STATE");
        // Zero-filled and passed one byte short, so the name is terminated even if it gets
        // truncated.
        char host[256] = {};
        if (gethostname(host, sizeof(host) - 1) == 0)
            hostName = QByteArray(host);
    }

    ~WindowEnumeratorPlatform()
    {
        if (display)
            XCloseDisplay(display);
    }

    struct Details
    {
        bool exists = false;
        bool viewable = false;
        bool minimised = false;
        bool ours = false;
        // The default for a window that names no type: ordinary, yet not explicitly normal. If
        // such a window also has an owner, topLevelWindows() leaves it out and ownedWindows() can
        // list it.
        bool ordinaryType = true;
        bool explicitlyNormal = false;
        ::Window owner = None;
        QString title;
        QString className;
    };

    QVector<::Window> clients()
    {
        // The window manager keeps this list on the root window; without one the result is empty
        // and no window is listed.
        const QVector<long> list = readProperty<long>(display, DefaultRootWindow(display), clientList, XA_WINDOW);
        QVector<::Window> windows;
        windows.reserve(list.size());
        for (long window : list)
            windows.append(::Window(window));
        return windows;
    }

    // Each fact comes from its own request, so a window that vanishes midway leaves the remaining
    // fields at their defaults. Callers check exists first.
    Details details(::Window window)
    {
        Details result;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return result;
        result.exists = true;
        // Viewable means the window and all its ancestors are mapped; an unmapped window fails
        // this whether it is minimised or simply hidden by its program.
        result.viewable = attributes.map_state == IsViewable;

        for (long state : readProperty<long>(display, window, wmState, XA_ATOM)) {
            if (Atom(state) == wmStateHidden)
                result.minimised = true;
        }
        // The older ICCCM convention, read as a second source besides the hidden state above. The
        // property's type is its own atom, and its first item is the state.
        const QVector<long> icccm = readProperty<long>(display, window, icccmState, icccmState);
        if (!icccm.isEmpty() && icccm.first() == IconicState)
            result.minimised = true;

        ::Window owner = None;
        if (XGetTransientForHint(display, window, &owner))
            result.owner = owner;

        // The first type the window names that we know decides; only application windows and
        // dialogs count as shareable, the rest are panels, menus, tooltips and the like.
        const QVector<long> types = readProperty<long>(display, window, wmWindowType, XA_ATOM);
        if (!types.isEmpty()) {
            result.ordinaryType = Atom(types.first()) == typeNormal || Atom(types.first()) == typeDialog;
            result.explicitlyNormal = Atom(types.first()) == typeNormal;
        }

        const QVector<long> pid = readProperty<long>(display, window, wmPid, XA_CARDINAL);
        // Process ids are unique only within one machine, and an X client may run on another, so
        // the host name has to match too. A window that names no machine is taken as local.
        if (!pid.isEmpty() && pid.first() == long(getpid())) {
            const QVector<char> machine = readProperty<char>(display, window, XA_WM_CLIENT_MACHINE, XA_STRING);
            result.ours = machine.isEmpty() || QByteArray(machine.constData(), machine.size()) == hostName;
        }

        const QVector<char> name = readProperty<char>(display, window, wmName, utf8String);
        if (!name.isEmpty()) {
            result.title = QString::fromUtf8(name.constData(), name.size());
        } else {
            // Falls back to the older WM_NAME property, decoded in the local encoding, for windows
            // without a UTF-8 title.
            char *legacy = nullptr;
            if (XFetchName(display, window, &legacy) && legacy)
                result.title = QString::fromLocal8Bit(legacy);
            if (legacy)
                XFree(legacy);
        }

        XClassHint hint = {nullptr, nullptr};
        if (XGetClassHint(display, window, &hint)) {
            result.className = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return result;
    }

    Display *display = nullptr;
    Atom clientList = None;
    Atom wmName = None;
    Atom utf8String = None;
    Atom wmPid = None;
    Atom wmState = None;
    Atom wmStateHidden = None;
    Atom wmWindowType = None;
    Atom typeNormal = None;
    Atom typeDialog = None;
    Atom icccmState = None;
    QByteArray hostName;
};

// Defaulted here, where WindowEnumeratorPlatform is a complete type, as the unique_ptr needs in
// order to delete it.
WindowEnumerator::WindowEnumerator() = default;
WindowEnumerator::~WindowEnumerator() = default;

void WindowEnumerator::installErrorHandler()
{
    // The handler is one per process, not per display, so it also covers connections opened by
    // other code.
    XSetErrorHandler(ignoreXError);
}

bool WindowEnumerator::isAvailable()
{
    // Created once and kept even when the display fails to open, so later calls return false
    // without trying again.
    if (!m_platform)
        m_platform = std::make_unique<WindowEnumeratorPlatform>();
    return m_platform->display != nullptr;
}

QList<WindowEnumerator::Window> WindowEnumerator::topLevelWindows()
{
    QList<Window> windows;
    if (!isAvailable())
        return windows;
    for (::Window handle : m_platform->clients()) {
        const WindowEnumeratorPlatform::Details window = m_platform->details(handle);
        if (!window.exists || !window.viewable || window.minimised || window.ours || !window.ordinaryType)
            continue;
        // A window that belongs to another one is only shown when it says it is a main window.
        if (window.owner != None && !window.explicitlyNormal)
            continue;
        if (window.title.isEmpty())
            continue;
        windows.append({quint64(handle), window.title, window.className});
    }
    return windows;
}

QList<WindowEnumerator::Window> WindowEnumerator::ownedWindows(quint64 owner)
{
    QList<Window> windows;
    // Zero equals None, the owner recorded for windows without one, so letting it through would
    // match every independent window.
    if (!owner || !isAvailable())
        return windows;
    for (::Window handle : m_platform->clients()) {
        const WindowEnumeratorPlatform::Details window = m_platform->details(handle);
        if (!window.exists || quint64(window.owner) != owner || !window.ordinaryType || window.title.isEmpty())
            continue;
        // Neither on screen nor minimised means the program has hidden the window, so there is
        // nothing to offer.
        if (!window.viewable && !window.minimised)
            continue;
        windows.append({quint64(handle), window.title, window.className});
    }
    return windows;
}
