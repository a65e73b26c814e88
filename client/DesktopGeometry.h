#pragma once

#include <QRect>
#include <QtGlobal>

#include <memory>

class DesktopGeometryPlatform;

// Where a shareable source sits on the desktop, asked of the windowing system by the source's
// own identity (the capture id), in absolute desktop pixels: the space the pointer synthesiser
// takes. The platform file (DesktopGeometry_x11.cpp) is the only place that includes a
// windowing header. GUI thread only.
class DesktopGeometry
{
public:
    DesktopGeometry();
    ~DesktopGeometry();
    DesktopGeometry(const DesktopGeometry &) = delete;
    DesktopGeometry &operator=(const DesktopGeometry &) = delete;

    // The monitor a screen capture names; the whole desktop for the capture of all screens.
    // Null when no such screen is attached (or no display can be reached).
    QRect screenRect(const QString &captureID);
    // The window's frame-less rectangle; null when it is gone.
    QRect windowRect(const QString &captureID);

private:
    std::unique_ptr<DesktopGeometryPlatform> m_platform;
};
