/*
 * Keeps the item's window within the available area of its screen, paints its background and
 * reports which part of it can be seen. followWindow and followScreen listen to the current window
 * and screen; moves and size changes update the visible area, while screen changes and the end of
 * a resize also ask for a new fit through m_refit. fitWindow and resizeWindow share two sizes:
 * m_wantedSize is what the person or QML asked for, m_ledSize what the window was last given after
 * fitting. A window whose size differs from m_ledSize has been resized by someone else. Growth in
 * place and requested sizes go through leadTo, which moves in steps.
 */
#include "SystemWindowModifier.h"

#include "ApplicationLogging.h"
#include "WindowBackground.h"
#include "WindowResizer.h"

#include <QEvent>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

SystemWindowModifier::SystemWindowModifier(QQuickItem *parent)
    : QQuickItem(parent)
{
    m_refit.setSingleShot(true);
    // A zero interval fits the window on the next turn of the event loop, and starting the timer
    // again replaces the pending run. Several screen signals in a row thus cause one fit, made
    // with the final values.
    m_refit.setInterval(0);
    connect(&m_refit, &QTimer::timeout, this, &SystemWindowModifier::fitWindow);
    connect(this, &SystemWindowModifier::hiddenChanged, this, &SystemWindowModifier::windowDidHide);
    // The native window is made as the window shows, after it says so.
    connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        // Without this, a window the item has left would go on triggering applyBackground.
        disconnect(m_windowShown);
        if (window)
            m_windowShown = connect(window, &QWindow::visibleChanged, this, &SystemWindowModifier::applyBackground,
                                    Qt::QueuedConnection);
        applyBackground();
        followWindow(window);
    });
}

void SystemWindowModifier::followWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    for (const QMetaObject::Connection &connection : qAsConst(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    m_window = window;
    m_fitWhenExposed = true;
    // An invalid size equals no real one, so the first fit of the new window takes the size it
    // finds as the wanted one.
    m_ledSize = QSize();
    m_wantedSize = QSize();
    if (window) {
        window->installEventFilter(this);
        // The four signals share one signature, which is what allows them in one list.
        for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            m_windowConnections << connect(window, changed, this, &SystemWindowModifier::updateVisibleArea);
        m_windowConnections << connect(window, &QWindow::screenChanged, this, [this](QScreen *screen) {
            followScreen(screen);
            updateVisibleArea();
            m_refit.start();
        });
        // A window that is shown again may be framed and placed anew, so it is fitted once more,
        // but at its next expose event rather than here.
        m_windowConnections << connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                m_fitWhenExposed = true;
            updateVisibleArea();
        });
    }
    followScreen(window ? window->screen() : nullptr);
    updateVisibleArea();
}

void SystemWindowModifier::followScreen(QScreen *screen)
{
    // Changes of a screen the window has left must no longer move it.
    for (const QMetaObject::Connection &connection : qAsConst(m_screenConnections))
        disconnect(connection);
    m_screenConnections.clear();
    if (!screen)
        return;
    for (auto changed : {&QScreen::geometryChanged, &QScreen::availableGeometryChanged}) {
        m_screenConnections << connect(screen, changed, this, [this] {
            updateVisibleArea();
            m_refit.start();
        });
    }
}

bool SystemWindowModifier::eventFilter(QObject *watched, QEvent *event)
{
    // Exposed, the window has been framed and placed by the window manager: its frame and its
    // place are known only now.
    if (watched == m_window && event->type() == QEvent::Expose && m_fitWhenExposed && m_window->isExposed()) {
        // Cleared before the fit, because the fit can change the geometry and so cause further
        // expose events. The event itself is passed on, not consumed.
        m_fitWhenExposed = false;
        fitWindow();
    }
    return QQuickItem::eventFilter(watched, event);
}

// The geometry is the window without its frame, so the frame is taken off the available area
// first. With 1920x1080 available and a 30 pixel title bar, the room is 1920x1050 from 0,30; a
// window of 800x600 at 1800,100 keeps its size and moves to 1120,100.
QRect SystemWindowModifier::fitInto(const QRect &geometry, const QRect &available, const QMargins &frame)
{
    const QRect room = available.marginsRemoved(frame);
    if (room.isEmpty() || geometry.isEmpty())
        return geometry;
    // Bounding the size first keeps the upper limits below from falling under the lower ones,
    // which std::clamp requires. The + 1 is there because right() and bottom() of a QRect name the
    // last pixel inside.
    const QSize size = geometry.size().boundedTo(room.size());
    return QRect(QPoint(std::clamp(geometry.x(), room.left(), room.right() + 1 - size.width()),
                        std::clamp(geometry.y(), room.top(), room.bottom() + 1 - size.height())),
                 size);
}

QRectF SystemWindowModifier::fittedGeometry(const QRectF &geometry) const
{
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    if (!screen)
        return geometry;
    return fitInto(geometry.toRect(), screen->availableGeometry(), m_window->frameMargins());
}

void SystemWindowModifier::fitWindow()
{
    // A window on its way to a size has been fitted already, and the sizes it passes are not its
    // own to keep; it is looked at again once it is there.
    if (!m_window || !m_window->isVisible() || m_resizing || !m_window->screen())
        return;
    const QRect geometry = m_window->geometry();
    const QRect available = m_window->screen()->availableGeometry();
    const QMargins frame = m_window->frameMargins();
    if (available.marginsRemoved(frame).isEmpty())
        return;
    // Of a size it was not led to, the window was sized by the person, who wants it so.
    if (geometry.size() != m_ledSize)
        m_wantedSize = geometry.size();
    // Fitting the wanted size rather than the present one lets a window grow back. Wanted at
    // 1600x900 it becomes 1280x720 on a screen of that size; on a 1920x1080 screen later, it still
    // has the size it was led to, so 1600x900 is kept as the wish and is reached again.
    const QRect fitted = fitInto(QRect(geometry.topLeft(), m_wantedSize), available, frame);
    m_ledSize = fitted.size();
    if (fitted == geometry)
        return;
    // False for a plain move and when one side grows while the other shrinks; those cases are set
    // at once.
    const bool grows = fitted.size() != geometry.size() && fitted.width() >= geometry.width()
        && fitted.height() >= geometry.height();
    OCLOG_INFO("SystemWindowModifier: the window ({}x{} at {},{}) {} the available area of its screen ({}x{} at "
               "{},{}), so it takes {}x{} at {},{}",
               geometry.width(), geometry.height(), geometry.x(), geometry.y(),
               grows ? "has room again in" : "runs over", available.width(), available.height(), available.x(),
               available.y(), fitted.width(), fitted.height(), fitted.x(), fitted.y());
    // Growing in place, it is led in steps, so that what it grows by never shows black; running
    // over, it is moved and shrunk at once.
    if (grows && fitted.topLeft() == geometry.topLeft())
        leadTo(fitted.size(), m_velocity);
    else
        m_window->setGeometry(fitted);
}

void SystemWindowModifier::updateVisibleArea()
{
    QRect area;
    if (m_window) {
        const QRect geometry = m_window->geometry();
        area = QRect(QPoint(), geometry.size());
        QScreen *screen = m_window->screen();
        if (screen && m_window->isVisible()) {
            // The area is relative to the window's own top left corner. A 400x300 window at
            // 1800,100 on a 1920x1080 screen shows its left 120 pixels: 0,0 with 120x300.
            const QRect shown = geometry.intersected(screen->availableGeometry()).translated(-geometry.topLeft());
            // Nothing of it on its screen (on its way there, say): the window is all there is.
            if (!shown.isEmpty())
                area = shown;
        }
    }
    // Several geometry signals can arrive for one change, and this keeps them from repeating the
    // same area.
    if (area == m_visibleArea)
        return;
    m_visibleArea = area;
    Q_EMIT visibleAreaChanged(area);
}

void SystemWindowModifier::setResizing(bool value)
{
    if (m_resizing == value)
        return;
    // While this is true fitWindow does nothing, so the fit requested below makes up for what was
    // skipped.
    m_resizing = value;
    Q_EMIT resizingChanged(value);
    // The screen may have changed on the way.
    if (!value)
        m_refit.start();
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
    // A colour set before the window shows is just stored; the connection to visibleChanged calls
    // this again once it is visible.
    if (m_backgroundColor.isValid() && window() && window()->isVisible())
        WindowBackground::apply(window(), m_backgroundColor);
}

// Takes a size from QML, ignoring zero or negative ones, and leads the window to as much of it as
// the screen holds. The full request is remembered, so a later fit can grant the rest when there
// is more room. The position is left alone here; the fit after the resize corrects it.
void SystemWindowModifier::resizeWindow(int width, int height, int velocity)
{
    if (!window() || width <= 0 || height <= 0)
        return;
    // At least 1, and kept because fitWindow uses the same velocity when it lets the window grow.
    m_velocity = std::max(velocity, 1);
    m_wantedSize = QSize(width, height);
    QSize size = m_wantedSize;
    if (QScreen *screen = window()->screen()) {
        const QRect available = screen->availableGeometry();
        const QMargins frame = window()->frameMargins();
        if (!available.marginsRemoved(frame).isEmpty())
            size = fitInto(QRect(window()->position(), size), available, frame).size();
    }
    m_ledSize = size;
    leadTo(size, m_velocity);
}

void SystemWindowModifier::leadTo(const QSize &size, int velocity)
{
    // The resizer is a child of the window it works on and goes with it. When the item has moved
    // to another window, the parent no longer matches and a new resizer is made.
    if (!m_resizer || m_resizer->parent() != window()) {
        m_resizer = new WindowResizer(window(), window());
        connect(m_resizer, &WindowResizer::runningChanged, this, &SystemWindowModifier::setResizing);
    }
    m_resizer->resizeTo(size, velocity);
    // Read from the resizer directly, so that the flag is right even if the call changed nothing
    // and no signal came.
    setResizing(m_resizer->running());
}

// This setter and the ones below emit their signal on a real change alone, which keeps QML
// bindings from triggering each other endlessly.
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

// Independent of isDarkMode: setting one does not change the other.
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

// Runs on hiddenChanged, so setHidden reaches the window through this slot. Without a window there
// is nothing to show or hide.
void SystemWindowModifier::windowDidHide()
{
    if (QQuickWindow *native = window())
        native->setVisible(!m_hidden);
}

void SystemWindowModifier::onDarkModeChanged()
{
}
