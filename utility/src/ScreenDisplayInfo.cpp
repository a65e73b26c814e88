/*
 * Reads geometry and density from the live QScreen on each call instead of caching them, and
 * passes its geometry changes on as frameChanged.
 */
#include "ScreenDisplayInfo.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"

ScreenDisplayInfo::ScreenDisplayInfo(QScreen *screen, QObject *parent)
    : DisplayInfo(parent)
    , m_screen(screen)
{
    // Without a screen nothing is connected, so the frame stays empty for this object's whole
    // life.
    if (!screen) {
        OCLOG_WARN("{} has no screen to describe", TLCommon::objectDescription(this));
        return;
    }
    connect(screen, &QScreen::geometryChanged, this, &DisplayInfo::frameChanged);
    // The frame falls to empty with the screen, which is a change QML bindings must see.
    connect(screen, &QObject::destroyed, this, [this] {
        OCLOG_INFO("{} lost its screen", TLCommon::objectDescription(this));
        // QPointer is cleared before destroyed is emitted, so a slot calling frame() gets the same
        // empty rectangle.
        Q_EMIT frameChanged(QRect());
    });
}

QRect ScreenDisplayInfo::frame() const
{
    return m_screen ? m_screen->geometry() : QRect();
}

double ScreenDisplayInfo::physicalDotsPerInch() const
{
    return m_screen ? m_screen->physicalDotsPerInch() : 0.0;
}

QScreen *ScreenDisplayInfo::screen() const
{
    return m_screen;
}
