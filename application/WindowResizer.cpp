#include "WindowResizer.h"

#include "ApplicationLogging.h"
#include "WindowSizeOnDisplay.h"

#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace {

// A frame does not wait longer than this for the window manager: a step it never answers costs
// one frame that long, after which frames no longer wait for steps from that size. One that
// answers late (a busy machine) must not be taken for one that never does, so a step is not
// asked again sooner than stallMs: a frame drawn for the old size and shown after the window grew
// shows the strip it grew by black.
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
    , m_shown(window->size())
    , m_display(WindowSizeOnDisplay::open())
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        {
            // No frame followed the step, or the window manager has not taken it: frames go on.
            QMutexLocker lock(&m_mutex);
            m_frameInFlight = false;
            m_awaitingSize = false;
            m_applied.wakeAll();
        }
        stalled();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_window && m_shown == m_target)
            finish();
        else
            step();
    });
    connect(window, &QWindow::widthChanged, this, [this](int width) {
        m_shown.setWidth(width);
        sizeApplied();
    });
    connect(window, &QWindow::heightChanged, this, [this](int height) {
        m_shown.setHeight(height);
        sizeApplied();
    });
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
    m_display.reset();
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
    m_closest = distanceToTarget();
    setRunning(m_window->isVisible() ? m_shown != m_target : m_window->size() != m_target);
    step();
}

void WindowResizer::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

int WindowResizer::distanceToTarget() const
{
    return std::abs(m_shown.width() - m_target.width()) + std::abs(m_shown.height() - m_target.height());
}

void WindowResizer::step()
{
    if (!m_window || m_target.isEmpty())
        return;
    // A hidden window draws no frames: it takes the whole size at once, and has it from here on,
    // whether or not the window system says so (it need not for a window it does not show).
    if (!m_window->isVisible()) {
        m_stall.stop();
        m_settle.stop();
        if (m_window->size() != m_target)
            m_window->resize(m_target);
        if (m_window->size() == m_target)
            finish();
        return;
    }
    if (m_shown == m_target) {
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
    if (!m_stall.isActive())
        m_stall.start();
    if (m_stepAsked)
        return;
    const WId stepWindow = m_window->winId();
    const qreal ratio = m_window->devicePixelRatio();
    const QSize fromNative(qRound(m_shown.width() * ratio), qRound(m_shown.height() * ratio));
    {
        QMutexLocker lock(&m_mutex);
        if (m_frameInFlight)
            return;
        m_stepWindow = stepWindow;
        m_stepFromNative = fromNative;
        // Frames wait only where they can ask the server, and not again for a size the window
        // manager has kept the window at.
        m_awaitingSize = m_display && fromNative != m_refusedFrom;
    }
    m_stepAsked = true;
    const int maxStep = std::max(1, int(m_velocity * std::max<qint64>(m_sinceStep.restart(), 16) / 1000));
    // On from the size last asked, which the window answers with until the window manager says
    // otherwise: a step asked again after a stall may still be taken late, and a step from the
    // size last reported would then take the window back. Both sides in one request: one side at
    // a time, the window manager would get the other from a size that is already outdated.
    const QSize asked = m_window->size();
    m_window->resize(towards(asked.width(), m_target.width(), maxStep),
                     towards(asked.height(), m_target.height(), maxStep));
}

void WindowResizer::sizeApplied()
{
    m_stepAsked = false;
    {
        QMutexLocker lock(&m_mutex);
        m_awaitingSize = false;
        m_refusedFrom = QSize();
        m_applied.wakeAll();
    }
    if (!m_window || !m_running)
        return;
    const int distance = distanceToTarget();
    if (distance < m_closest) {
        m_closest = distance;
        m_stalls = 0;
        m_stall.start();
    }
    // Both sides change one after the other: only the window at the whole size is there, and
    // it settles from its last change.
    if (m_shown == m_target) {
        m_stall.stop();
        m_settle.start();
    }
}

void WindowResizer::stalled()
{
    // A window manager that keeps the window where it is (maximized, or on a screen too small for
    // the size) is not asked again and again; a slow one gets a few turns.
    if (m_window && m_window->isVisible() && m_shown != m_target && ++m_stalls >= maxStalls) {
        OCLOG_INFO("Window resizer: the window stays at {}x{}, short of {}x{}: the window manager has not brought "
                   "it closer for {} ms",
                   m_shown.width(), m_shown.height(), m_target.width(), m_target.height(), maxStalls * stallMs);
        finish();
        return;
    }
    m_stepAsked = false;
    m_stall.start();
    step();
}

void WindowResizer::finish()
{
    m_stall.stop();
    m_settle.stop();
    // A step the window manager never took is not waited for on the next way.
    m_stepAsked = false;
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
    // Drawn on the GUI thread, a frame cannot wait for that thread to hear the answer.
    if (QThread::currentThread() == thread())
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_awaitingSize || !m_display)
        return;
    const QDeadlineTimer deadline(sizeAnswerWaitMs);
    while (m_awaitingSize) {
        // Asked under the lock, which the destructor takes before it closes the connection.
        const QSize onServer = m_display->size(m_stepWindow);
        if (onServer.isValid() && onServer != m_stepFromNative) {
            // The GUI thread hears it later; until then no other step is asked.
            m_awaitingSize = false;
            return;
        }
        if (deadline.hasExpired()) {
            m_awaitingSize = false;
            m_refusedFrom = m_stepFromNative;
            const QSize from = m_stepFromNative;
            lock.unlock();
            OCLOG_INFO("Window resizer: the window manager has not taken a step from {}x{} in {} ms; frames no "
                       "longer wait for steps from that size",
                       from.width(), from.height(), sizeAnswerWaitMs);
            return;
        }
        m_applied.wait(&m_mutex, QDeadlineTimer(std::min<qint64>(serverLookMs, deadline.remainingTime())));
    }
}

void WindowResizer::frameSwapped()
{
    {
        QMutexLocker lock(&m_mutex);
        m_frameInFlight = false;
    }
    QMetaObject::invokeMethod(this, &WindowResizer::step, Qt::QueuedConnection);
}
