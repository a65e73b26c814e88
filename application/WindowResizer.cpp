#include "WindowResizer.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A frame does not wait longer than this for the window manager: a step it never answers costs
// one frame that long, after which frames no longer wait for it. One that answers late (a busy
// machine) must not be taken for one that never does, so a step is not asked again sooner than
// stallMs: a frame drawn for the old size and shown after the window grew shows the strip it
// grew by black.
constexpr int sizeAnswerWaitMs = 500;
constexpr int stallMs = 1000;
constexpr int maxStalls = 4;
// How often a waiting frame asks the server whether the window has its new size yet.
constexpr int serverLookMs = 5;
// The window manager may still answer an earlier step after the last one: the window keeps the
// size this long before it is the window's own.
constexpr int settleMs = 300;

int towards(int from, int to, int maxStep)
{
    return from < to ? std::min(to, from + maxStep) : std::max(to, from - maxStep);
}

}

WindowResizer::WindowResizer(QQuickWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        {
            QMutexLocker lock(&m_mutex);
            m_frameInFlight = false;
        }
        stalled();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_window && m_window->size() == m_target)
            finish();
        else
            step();
    });
    connect(window, &QWindow::widthChanged, this, &WindowResizer::sizeApplied);
    connect(window, &QWindow::heightChanged, this, &WindowResizer::sizeApplied);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            step();
    });
    // A frame takes the window's size from the server as it synchronizes: it waits before that, and
    // again before it draws for a step asked in between. Only the drawing counts as a frame under
    // way, as a synchronization need not be followed by one.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &WindowResizer::waitForTheStep, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeRendering, this, &WindowResizer::frameAboutToRender, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &WindowResizer::frameSwapped, Qt::DirectConnection);
}

WindowResizer::~WindowResizer()
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    {
        QMutexLocker lock(&m_mutex);
        m_awaitingSize = false;
        m_applied.wakeAll();
    }
    // A frame waiting for an answer has let go of the lock once this has it.
    QMutexLocker lock(&m_mutex);
    if (m_serverConnection)
        xcb_disconnect(m_serverConnection);
}

void WindowResizer::resizeTo(const QSize &size, int velocity)
{
    if (!m_window || size.isEmpty())
        return;
    // Between steps the stall guard runs: without it the window has been still.
    if (!m_stall.isActive())
        m_sinceStep.start();
    m_target = size;
    m_velocity = std::max(velocity, 1);
    m_stalls = 0;
    setRunning(m_window->size() != m_target);
    step();
}

void WindowResizer::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

void WindowResizer::step()
{
    if (!m_window || m_target.isEmpty())
        return;
    const QSize current = m_window->size();
    if (current == m_target) {
        m_stall.stop();
        // Asked for nothing, it has nothing to settle.
        if (!m_running)
            finish();
        else if (!m_settle.isActive())
            m_settle.start();
        return;
    }
    // Not at the size, or back from it (a late answer to an earlier step): it settles once it is
    // there again.
    m_settle.stop();
    // A hidden window draws no frames: it takes the whole size at once, and has it from here on,
    // whether or not the window system says so (it need not for a window it does not show).
    if (!m_window->isVisible()) {
        m_window->resize(m_target);
        if (m_window->size() == m_target)
            finish();
        return;
    }
    const WId stepWindow = m_window->winId();
    const qreal ratio = m_window->devicePixelRatio();
    {
        QMutexLocker lock(&m_mutex);
        if (m_frameInFlight || m_awaitingSize)
            return;
        m_awaitingSize = true;
        m_stepWindow = stepWindow;
        m_stepFromNative = QSize(qRound(current.width() * ratio), qRound(current.height() * ratio));
    }
    m_stepFrom = current;
    const int maxStep = std::max(1, int(m_velocity * std::max<qint64>(m_sinceStep.restart(), 16) / 1000));
    // Both sides in one request: one side at a time, the window manager would get the other from
    // a size that is already outdated.
    m_window->resize(towards(current.width(), m_target.width(), maxStep),
                     towards(current.height(), m_target.height(), maxStep));
    m_stall.start();
}

void WindowResizer::sizeApplied()
{
    m_stalls = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_awaitingSize = false;
        m_applied.wakeAll();
    }
    // Both sides change one after the other: only the window at the whole size is there, and
    // it settles from its last change.
    if (m_window && m_running && m_window->size() == m_target) {
        m_stall.stop();
        m_settle.start();
    }
}

void WindowResizer::stalled()
{
    m_stall.stop();
    {
        QMutexLocker lock(&m_mutex);
        m_awaitingSize = false;
        m_applied.wakeAll();
    }
    // A window manager that keeps the window where it was (a screen too small for the size,
    // say) is not asked again and again; a slow one gets a few turns.
    if (m_window && m_window->size() == m_stepFrom && ++m_stalls >= maxStalls) {
        finish();
        return;
    }
    step();
}

void WindowResizer::finish()
{
    m_stall.stop();
    m_settle.stop();
    // The size is the window's now: resized later, by the person say, it keeps what it is given.
    m_target = QSize();
    setRunning(false);
}

void WindowResizer::frameAboutToRender()
{
    {
        QMutexLocker lock(&m_mutex);
        // From here to the swap no step is asked for.
        m_frameInFlight = true;
    }
    waitForTheStep();
}

void WindowResizer::waitForTheStep()
{
    QMutexLocker lock(&m_mutex);
    // Drawn on the GUI thread, a frame cannot wait for that thread to hear the answer.
    if (QThread::currentThread() == thread())
        return;
    const QDeadlineTimer deadline(sizeAnswerWaitMs);
    // Asked under the lock, which the destructor takes before it closes the connection.
    while (m_awaitingSize && !serverShowsTheStep(m_stepWindow, m_stepFromNative)) {
        if (deadline.hasExpired()) {
            m_awaitingSize = false;
            break;
        }
        m_applied.wait(&m_mutex, QDeadlineTimer(std::min<qint64>(serverLookMs, deadline.remainingTime())));
    }
}

bool WindowResizer::serverShowsTheStep(WId window, const QSize &from)
{
    if (!m_serverTried) {
        m_serverTried = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_serverConnection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(m_serverConnection)) {
                xcb_disconnect(m_serverConnection);
                m_serverConnection = nullptr;
            }
        }
    }
    if (!m_serverConnection || !window)
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(
        m_serverConnection, xcb_get_geometry(m_serverConnection, xcb_drawable_t(window)), &error);
    free(error);
    if (!reply)
        return false;
    const bool changed = QSize(reply->width, reply->height) != from;
    free(reply);
    return changed;
}

void WindowResizer::frameSwapped()
{
    {
        QMutexLocker lock(&m_mutex);
        m_frameInFlight = false;
    }
    QMetaObject::invokeMethod(this, &WindowResizer::step, Qt::QueuedConnection);
}
