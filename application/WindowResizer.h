#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWaitCondition>
#include <QWindow>

#include <memory>

class QQuickWindow;
class WindowSizeOnDisplay;

// Leads a window to a new size in steps, each taken once the frame of the last one is on the
// screen, at most velocity pixels a second; the window ends at the size, also when it was there
// before and has been resized since, and once it has kept the size for a moment it is left to
// whoever resizes it next. A step reaches the window manager, which applies it to the native
// window when it likes; a frame drawn while that happens is presented at a size it was not drawn
// for, and shows a strip of black (not yet drawn) along the grown edges. So a step is asked for
// only while no frame is being drawn, and a frame started before the window manager has applied
// it waits until it has: every frame is then drawn at the size it is shown at, and what it has not
// laid out yet shows the window's colour. On a loaded machine the window manager's answer can take
// a good part of a second; the frame asks the server itself, as the GUI thread that hears the
// answer may be waiting for that very frame, and where there is no server to ask it does not wait.
// A window manager that keeps the window's size (a maximized window) costs one frame's wait, and
// the resizer gives up once the window has not come closer for a few turns of its stall guard,
// however many frames are drawn meanwhile. GUI thread, but for the frame signals of the window's
// render thread.
class WindowResizer : public QObject
{
    Q_OBJECT

public:
    explicit WindowResizer(QQuickWindow *window, QObject *parent = nullptr);
    ~WindowResizer() override;

    void resizeTo(const QSize &size, int velocity);
    QSize target() const { return m_target; }
    // On the way to the size: from resizeTo until the window has kept it for a moment, or the
    // window manager kept the window where it was.
    bool running() const { return m_running; }

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void step();
    void setRunning(bool running);
    void sizeApplied();
    // The window has not come closer to the size for a turn of the stall guard.
    void stalled();
    // The end of the way, there or not: the size is no longer held.
    void finish();
    int distanceToTarget() const;
    // The render thread's side.
    void frameAboutToRender();
    void frameSwapped();
    // Holds the render thread while the last step is asked and the server does not have it yet.
    void waitForTheStep();

    // A QWindow: the window signals its hiding from its base's destructor.
    QPointer<QWindow> m_window;
    int m_velocity = 1;
    QSize m_target;
    // The size the window system last reported: QWindow::size() answers with a size asked for at
    // once, before the window manager has taken it.
    QSize m_shown;
    // A step is asked and the window has not changed size since: no other is asked until it has,
    // or until the stall guard asks again.
    bool m_stepAsked = false;
    int m_stalls = 0;
    // The window's closest approach to the size since resizeTo: only coming closer is progress,
    // so a window manager that answers steps without taking them cannot keep the way going.
    int m_closest = 0;
    QElapsedTimer m_sinceStep;
    // Runs from the window's last progress towards the size; it is not restarted by frames or by
    // steps asked again, so the resizer gives up in the same time at any frame rate.
    QTimer m_stall;
    // From the window's last change to the size until it is taken as kept.
    QTimer m_settle;

    // Opened on the GUI thread at construction; asked by the render thread under the lock, which
    // the destructor takes before it closes the connection. None: frames never wait.
    std::unique_ptr<WindowSizeOnDisplay> m_display;

    QMutex m_mutex;
    QWaitCondition m_applied;
    // The step's native window and its size there, to know when the server has the step.
    WId m_stepWindow = 0;
    QSize m_stepFromNative;
    // The native size from which a step was not taken within a frame's whole wait: the window
    // manager keeps the window there, and frames do not wait for steps from it again until the
    // window has changed size.
    QSize m_refusedFrom;
    bool m_frameInFlight = false;
    bool m_awaitingSize = false;
    bool m_running = false;
};
