#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

// Tells when a finger or a mouse button comes down on target or on anything inside it, anywhere in
// the application, for screens that react to being touched (closing a menu, waking an idle
// screen). It only looks: every event still reaches its receiver. GUI thread only.
class TouchNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit TouchNotifier(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *value);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void targetChanged(QQuickItem *value);
    void didReciveTouch();

private:
    bool isOnTarget(QObject *receiver) const;

    QPointer<QQuickItem> m_target;
};
