#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWaitCondition>
#include <QWindow>

class QQuickWindow;
class QWindow;
struct xcb_connection_t;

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
// answer may be waiting for that very frame. GUI thread, but for the frame signals of the
// window's render thread.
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
    // A step that came to nothing: asked again, but not for ever.
    void stalled();
    // The end of the way, there or not: the size is no longer held.
    void finish();
    // The render thread's side.
    void frameAboutToRender();
    void frameSwapped();
    // Holds the render thread while the last step is asked and the server does not have it yet.
    void waitForTheStep();
    // The server's word, asked from the render thread: the window no longer has the size the
    // step began at. The GUI thread, which hears the window manager's answer, may itself be
    // waiting for the frame that waits here.
    bool serverShowsTheStep(WId window, const QSize &from);

    // A QWindow: the window signals its hiding from its base's destructor.
    QPointer<QWindow> m_window;
    int m_velocity = 1;
    QSize m_target;
    QSize m_stepFrom;
    // The step's native window and its size there, to know when the server has the step.
    WId m_stepWindow = 0;
    QSize m_stepFromNative;
    int m_stalls = 0;
    QElapsedTimer m_sinceStep;
    // Steps on when the window manager does not answer a step, or no frame follows it.
    QTimer m_stall;
    // From the window's last change to the size until it is taken as kept.
    QTimer m_settle;

    // The render thread's own connection to the display, opened at its first wait.
    xcb_connection_t *m_serverConnection = nullptr;
    bool m_serverTried = false;

    QMutex m_mutex;
    QWaitCondition m_applied;
    bool m_frameInFlight = false;
    bool m_awaitingSize = false;
    bool m_running = false;
};
