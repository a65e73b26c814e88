#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

class QMouseEvent;
class QTouchEvent;

// Drives a control that only understands the mouse with a finger: the touches that reach
// sourceTouchItem (typically an empty MultiPointTouchArea laid over the control) become
// left-button mouse events for targetMouseItem. A touch begin gives a press, every update a move
// and the end or a cancel the release, all at the finger that began the touch, in the target's
// coordinates. Only the touch events are taken from the source item; everything else still
// reaches it. GUI thread only.
class TouchEventsController : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *targetMouseItem READ targetMouseItem WRITE setTargetMouseItem NOTIFY targetMouseItemChanged)
    Q_PROPERTY(QQuickItem *sourceTouchItem READ sourceTouchItem WRITE setSourceTouchItem NOTIFY sourceTouchItemChanged)

public:
    explicit TouchEventsController(QQuickItem *parent = nullptr);

    QQuickItem *targetMouseItem() const { return m_targetMouseItem; }
    void setTargetMouseItem(QQuickItem *item);
    QQuickItem *sourceTouchItem() const { return m_sourceTouchItem; }
    // Watches the new item only: the one it replaces gets its own touches back.
    void setSourceTouchItem(QQuickItem *item);

    // Watches the source (again) and gives the target the keyboard focus, as a text field that a
    // finger taps expects.
    Q_INVOKABLE void setFocusItem();

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void targetMouseItemChanged();
    void sourceTouchItemChanged();

private:
    void handleTouch(QQuickItem *source, QTouchEvent *touch);
    void endTouch(QQuickItem *source);
    void sendMouse(QEvent::Type type, QQuickItem *source, QPointF sourcePosition);

    QPointer<QQuickItem> m_targetMouseItem;
    QPointer<QQuickItem> m_sourceTouchItem;
    // The finger that began the current touch: the mouse follows it alone, so a second finger
    // neither moves the pointer nor makes it jump when the first one lifts.
    int m_primaryTouchId = -1;
    QPointF m_primaryPosition;
    bool m_pressed = false;
    // Watched while a touch is down: the window takes a cancelled touch away from its items
    // without an event they could filter, so its own cancel is the only word of it.
    QPointer<QQuickWindow> m_touchWindow;
};
