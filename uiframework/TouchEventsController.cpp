#include "TouchEventsController.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTouchEvent>

TouchEventsController::TouchEventsController(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void TouchEventsController::setTargetMouseItem(QQuickItem *item)
{
    if (m_targetMouseItem == item)
        return;
    m_targetMouseItem = item;
    Q_EMIT targetMouseItemChanged();
}

void TouchEventsController::setSourceTouchItem(QQuickItem *item)
{
    if (m_sourceTouchItem == item)
        return;
    if (m_sourceTouchItem)
        m_sourceTouchItem->removeEventFilter(this);
    // The rest of a running touch goes to the old item now: finish it, or the target would stay
    // pressed.
    endTouch(m_sourceTouchItem);
    m_sourceTouchItem = item;
    if (item)
        item->installEventFilter(this);
    Q_EMIT sourceTouchItemChanged();
}

void TouchEventsController::setFocusItem()
{
    if (m_sourceTouchItem)
        m_sourceTouchItem->installEventFilter(this);
    if (m_targetMouseItem)
        m_targetMouseItem->forceActiveFocus();
}

bool TouchEventsController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        break;
    default:
        // Mouse, hover, key, focus and life-cycle events (a deferred delete among them) are the
        // source item's own business.
        return QQuickItem::eventFilter(watched, event);
    }
    if (watched == m_touchWindow) {
        // The window goes on to handle its own touch events, the cancel included.
        if (event->type() == QEvent::TouchCancel)
            endTouch(m_sourceTouchItem);
        return QQuickItem::eventFilter(watched, event);
    }
    auto *source = qobject_cast<QQuickItem *>(watched);
    if (!source || source != m_sourceTouchItem)
        return QQuickItem::eventFilter(watched, event);
    handleTouch(source, static_cast<QTouchEvent *>(event));
    // Accepted, so that the window keeps sending this touch's updates and end to the source.
    event->accept();
    return true;
}

void TouchEventsController::handleTouch(QQuickItem *source, QTouchEvent *touch)
{
    const QList<QTouchEvent::TouchPoint> &points = touch->touchPoints();
    if (touch->type() == QEvent::TouchBegin) {
        if (points.isEmpty())
            return;
        m_primaryTouchId = points.first().id();
        m_primaryPosition = points.first().pos();
        m_pressed = true;
        if (QQuickWindow *window = source->window(); window && window != m_touchWindow) {
            if (m_touchWindow)
                m_touchWindow->removeEventFilter(this);
            m_touchWindow = window;
            window->installEventFilter(this);
        }
        sendMouse(QEvent::MouseButtonPress, source, m_primaryPosition);
        return;
    }

    // Updates or an end without the begin (the source was set in the middle of a touch) have no
    // press to belong to.
    if (!m_pressed)
        return;
    for (const QTouchEvent::TouchPoint &point : points) {
        if (point.id() == m_primaryTouchId) {
            m_primaryPosition = point.pos();
            break;
        }
    }
    if (touch->type() == QEvent::TouchUpdate) {
        sendMouse(QEvent::MouseMove, source, m_primaryPosition);
        return;
    }
    endTouch(source);
}

void TouchEventsController::endTouch(QQuickItem *source)
{
    if (m_touchWindow) {
        m_touchWindow->removeEventFilter(this);
        m_touchWindow.clear();
    }
    const bool wasPressed = m_pressed;
    m_pressed = false;
    m_primaryTouchId = -1;
    if (wasPressed && source)
        sendMouse(QEvent::MouseButtonRelease, source, m_primaryPosition);
}

void TouchEventsController::sendMouse(QEvent::Type type, QQuickItem *source, QPointF sourcePosition)
{
    QQuickItem *target = m_targetMouseItem;
    if (!target)
        return;
    // As the mouse itself would report them: a move names no button, a release no longer holds
    // the one it releases.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent mouse(type, source->mapToItem(target, sourcePosition), source->mapToScene(sourcePosition),
                      source->mapToGlobal(sourcePosition), button, buttons, Qt::NoModifier,
                      Qt::MouseEventSynthesizedByApplication);
    QCoreApplication::sendEvent(target, &mouse);
}
