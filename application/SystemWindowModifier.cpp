#include "SystemWindowModifier.h"

#include "WindowBackground.h"
#include "WindowResizer.h"

#include <QQuickWindow>

SystemWindowModifier::SystemWindowModifier(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &SystemWindowModifier::hiddenChanged, this, &SystemWindowModifier::windowDidHide);
    // The native window is made as the window shows, after it says so.
    connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        disconnect(m_windowShown);
        if (window)
            m_windowShown = connect(window, &QWindow::visibleChanged, this, &SystemWindowModifier::applyBackground,
                                    Qt::QueuedConnection);
        applyBackground();
    });
}

void SystemWindowModifier::setBackgroundColor(const QColor &value)
{
    if (m_backgroundColor == value)
        return;
    m_backgroundColor = value;
    Q_EMIT backgroundColorChanged(value);
    applyBackground();
}

void SystemWindowModifier::applyBackground()
{
    if (m_backgroundColor.isValid() && window() && window()->isVisible())
        WindowBackground::apply(window(), m_backgroundColor);
}

void SystemWindowModifier::resizeWindow(int width, int height, int velocity)
{
    if (!window() || width <= 0 || height <= 0)
        return;
    if (!m_resizer || m_resizer->parent() != window())
        m_resizer = new WindowResizer(window(), window());
    m_resizer->resizeTo(QSize(width, height), velocity);
}

void SystemWindowModifier::setIsDarkMode(bool value)
{
    if (m_isDarkMode == value)
        return;
    m_isDarkMode = value;
    Q_EMIT isDarkModeChanged(value);
}

void SystemWindowModifier::setTitleBarHidden(bool value)
{
    if (m_titleBarHidden == value)
        return;
    m_titleBarHidden = value;
    Q_EMIT titleBarHiddenChanged(value);
}

void SystemWindowModifier::setBlurred(bool value)
{
    if (m_blurred == value)
        return;
    m_blurred = value;
    Q_EMIT blurredChanged(value);
}

void SystemWindowModifier::setExpandedHeaderHeight(int value)
{
    if (m_expandedHeaderHeight == value)
        return;
    m_expandedHeaderHeight = value;
    Q_EMIT expandedHeaderHeightChanged(value);
}

void SystemWindowModifier::setHidden(bool value)
{
    if (m_hidden == value)
        return;
    m_hidden = value;
    Q_EMIT hiddenChanged(value);
}

void SystemWindowModifier::setDarkMode(DarkMode value)
{
    if (m_darkMode == value)
        return;
    m_darkMode = value;
    Q_EMIT darkModeChanged(value);
}

void SystemWindowModifier::windowDidUpdate()
{
    setIsDarkMode(false);
}

bool SystemWindowModifier::windowIsInDarkMode() const
{
    return false;
}

// Title bar, header, blur and the window's own dark look belong to the window manager on this
// platform: these have nothing to change.
void SystemWindowModifier::updateForWindowResize(QSize size)
{
    Q_UNUSED(size)
}

void SystemWindowModifier::showNormal()
{
}

void SystemWindowModifier::setupBlurEffect()
{
}

void SystemWindowModifier::blurEffectDidUpdate()
{
}

void SystemWindowModifier::dragRegionDidUpdate()
{
}

void SystemWindowModifier::titleBarDidUpdate()
{
}

void SystemWindowModifier::windowDidHide()
{
    if (QQuickWindow *native = window())
        native->setVisible(!m_hidden);
}

void SystemWindowModifier::onDarkModeChanged()
{
}
