#include "WindowSizeOnDisplay.h"

#include "ApplicationLogging.h"

#include <QFile>
#include <QGuiApplication>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

std::unique_ptr<WindowSizeOnDisplay> WindowSizeOnDisplay::open()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const QByteArray name = applicationDisplayName();
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        OCLOG_WARN("Window sizes: no connection to display {}", name);
        return nullptr;
    }
    OCLOG_DEBUG("Window sizes: asked of display {}", name);
    return std::unique_ptr<WindowSizeOnDisplay>(new WindowSizeOnDisplay(connection));
}

WindowSizeOnDisplay::WindowSizeOnDisplay(xcb_connection_t *connection)
    : m_connection(connection)
{
}

WindowSizeOnDisplay::~WindowSizeOnDisplay()
{
    xcb_disconnect(m_connection);
}

QByteArray WindowSizeOnDisplay::applicationDisplayName()
{
    // The window system takes its -display argument out of the application's arguments before
    // anyone else sees them: the command line the process was started with still has it. Read
    // as the window system reads it: the last one counts, with one dash or two.
    QByteArray name = qgetenv("DISPLAY");
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly))
        return name;
    QList<QByteArray> arguments = commandLine.readAll().split('\0');
    // Each argument ends with a zero.
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        QByteArray argument = arguments.at(i);
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == "-display")
            name = arguments.at(++i);
    }
    return name;
}

QSize WindowSizeOnDisplay::size(WId window)
{
    if (!window)
        return {};
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, xcb_drawable_t(window)), &error);
    free(error);
    if (!reply)
        return {};
    const QSize size(reply->width, reply->height);
    free(reply);
    return size;
}
