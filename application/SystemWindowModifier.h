#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <QTimer>

class QScreen;

class WindowResizer;

// The application window's say over its native chrome: title bar, header height, blur, dark
// mode, hiding, background, resizing and its place on the screen. On this platform only hiding,
// the background, resizing, the fit to the screen and the dark-mode reset touch the window; the
// rest keep their values and signals, so the window's bindings work unchanged, and leave the
// native window as it is. An invisible item placed in the window it adapts.
//
// The window never takes more than the available area of the screen that holds it, less what
// the window manager's frame needs: shown, and whenever that area changes (another screen, a
// new resolution, a panel), it is moved and shrunk into it where it would run over, and the
// sizes it is led to are fitted the same way (fittedGeometry). A size the screen cut short is
// given back as the screen makes room, unless the person has sized the window since.
class SystemWindowModifier : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode WRITE setIsDarkMode NOTIFY isDarkModeChanged)
    Q_PROPERTY(bool titleBarHidden READ titleBarHidden WRITE setTitleBarHidden NOTIFY titleBarHiddenChanged)
    Q_PROPERTY(bool blurred READ blurred WRITE setBlurred NOTIFY blurredChanged)
    Q_PROPERTY(int expandedHeaderHeight READ expandedHeaderHeight WRITE setExpandedHeaderHeight NOTIFY
                   expandedHeaderHeightChanged)
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY hiddenChanged)
    Q_PROPERTY(DarkMode darkMode READ darkMode WRITE setDarkMode NOTIFY darkModeChanged)
    // What the window shows where it has not drawn yet, such as the strip it just grew by.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    // The part of the window that its screen shows, in the window's own coordinates: what popups
    // centre on. The whole window while it lies within the screen's available area.
    Q_PROPERTY(QRect visibleArea READ visibleArea NOTIFY visibleAreaChanged)
    // The window is being led to a size (resizeWindow) and does not have it yet.
    Q_PROPERTY(bool resizing READ resizing NOTIFY resizingChanged)

public:
    enum DarkMode { Auto = 0, ForceDark = 1, ForceLight = 2 };
    Q_ENUM(DarkMode)

    explicit SystemWindowModifier(QQuickItem *parent = nullptr);

    bool isDarkMode() const { return m_isDarkMode; }
    void setIsDarkMode(bool value);
    bool titleBarHidden() const { return m_titleBarHidden; }
    void setTitleBarHidden(bool value);
    bool blurred() const { return m_blurred; }
    void setBlurred(bool value);
    int expandedHeaderHeight() const { return m_expandedHeaderHeight; }
    void setExpandedHeaderHeight(int value);
    // True hides the window the item is in, false shows it again.
    bool hidden() const { return m_hidden; }
    void setHidden(bool value);
    DarkMode darkMode() const { return m_darkMode; }
    void setDarkMode(DarkMode value);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &value);
    QRect visibleArea() const { return m_visibleArea; }
    bool resizing() const { return m_resizing; }

    // geometry (a window's own area, without its frame, in screen coordinates) moved, and shrunk
    // where it is larger, so that the window and its frame lie within available; unchanged when
    // available leaves no room for the frame.
    static QRect fitInto(const QRect &geometry, const QRect &available, const QMargins &frame);
    // The same for this item's window, on the available area of the screen that holds it.
    Q_INVOKABLE QRectF fittedGeometry(const QRectF &geometry) const;

    // Leads the window to the size, or to as much of it as its screen has room for, in steps of
    // at most velocity pixels a second, each once the window shows the last one drawn. The rest
    // follows when the screen makes room.
    Q_INVOKABLE void resizeWindow(int width, int height, int velocity);

    // The native window never turns dark here: a dark mode that QML assumed is taken back.
    Q_INVOKABLE void windowDidUpdate();
    Q_INVOKABLE bool windowIsInDarkMode() const;
    Q_INVOKABLE void updateForWindowResize(QSize size);

public Q_SLOTS:
    void showNormal();
    void setupBlurEffect();
    void blurEffectDidUpdate();
    void dragRegionDidUpdate();
    void titleBarDidUpdate();
    void windowDidHide();
    void onDarkModeChanged();

Q_SIGNALS:
    void isDarkModeChanged(bool value);
    void titleBarHiddenChanged(bool value);
    void blurredChanged(bool value);
    void expandedHeaderHeightChanged(int value);
    void hiddenChanged(bool value);
    void darkModeChanged(SystemWindowModifier::DarkMode value);
    void backgroundColorChanged(QColor value);
    void visibleAreaChanged(QRect value);
    void resizingChanged(bool value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyBackground();
    void followWindow(QQuickWindow *window);
    void followScreen(QScreen *screen);
    void updateVisibleArea();
    void setResizing(bool value);
    // Moves and shrinks the window into its screen's available area when it runs over, and
    // gives it back the size it was led to where the area has room again.
    void fitWindow();
    void leadTo(const QSize &size, int velocity);

    bool m_isDarkMode = false;
    bool m_titleBarHidden = false;
    bool m_blurred = false;
    int m_expandedHeaderHeight = 0;
    bool m_hidden = false;
    DarkMode m_darkMode = Auto;
    QColor m_backgroundColor;
    QRect m_visibleArea;
    bool m_resizing = false;
    // Shown again, the window is fitted once the window manager has framed and placed it.
    bool m_fitWhenExposed = true;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowShown;
    QList<QMetaObject::Connection> m_windowConnections;
    QList<QMetaObject::Connection> m_screenConnections;
    // One fit after a burst of changes: a new resolution changes the screen's geometry, then its
    // available area.
    QTimer m_refit;
    QPointer<WindowResizer> m_resizer;
    // As fast as the page last led the window, the window grows when its screen makes room.
    int m_velocity = 4000;
    // The size the window was last led to or fitted to, and the size wanted then, before the
    // screen cut it short. A window of another size has been sized by the person: what it has
    // is what is wanted.
    QSize m_ledSize;
    QSize m_wantedSize;
};
