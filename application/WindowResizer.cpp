#include "WindowResizer.h"

#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>

namespace {

// A frame does not wait longer than this for the window manager: an answer that never comes
// costs one frame drawn at the old size, no more.
constexpr int sizeAnswerWaitMs = 100;
constexpr int stallMs = 250;
constexpr int maxStalls = 4;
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
            m_awaitingSize = false;
            m_frameInFlight = false;
            m_applied.wakeAll();
        }
        // A window manager that keeps the window where it was (a screen too small for the size,
        // say) is not asked again and again; a slow one gets a few turns.
        if (m_window && m_window->size() == m_stepFrom && ++m_stalls >= maxStalls) {
            finish();
            return;
        }
        step();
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
    {
        QMutexLocker lock(&m_mutex);
        if (m_frameInFlight || m_awaitingSize)
            return;
        m_awaitingSize = true;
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
    QMutexLocker lock(&m_mutex);
    // From here to the swap no step is asked for.
    m_frameInFlight = true;
    // Drawn on the GUI thread, a frame cannot wait for that thread to hear the answer.
    if (QThread::currentThread() == thread())
        return;
    const QDeadlineTimer deadline(sizeAnswerWaitMs);
    while (m_awaitingSize && !deadline.hasExpired())
        m_applied.wait(&m_mutex, deadline);
}

void WindowResizer::frameSwapped()
{
    {
        QMutexLocker lock(&m_mutex);
        m_frameInFlight = false;
    }
    QMetaObject::invokeMethod(this, &WindowResizer::step, Qt::QueuedConnection);
}
