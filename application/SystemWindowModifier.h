#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QSize>

class WindowResizer;

// The application window's say over its native chrome: title bar, header height, blur, dark
// mode, hiding, background and resizing. On this platform only hiding, the background, resizing
// and the dark-mode reset touch the window; the rest keep their values and signals, so the
// window's bindings work unchanged, and leave the native window as it is. An invisible item
// placed in the window it adapts.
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

    // Leads the window to the size in steps of at most velocity pixels a second, each once the
    // window shows the last one drawn.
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

private:
    void applyBackground();

    bool m_isDarkMode = false;
    bool m_titleBarHidden = false;
    bool m_blurred = false;
    int m_expandedHeaderHeight = 0;
    bool m_hidden = false;
    DarkMode m_darkMode = Auto;
    QColor m_backgroundColor;
    QMetaObject::Connection m_windowShown;
    QPointer<WindowResizer> m_resizer;
};
