#include "TouchNotifier.h"

#include "ApplicationLogging.h"

#include <QCoreApplication>
#include <QEvent>

TouchNotifier::TouchNotifier(QObject *parent)
    : QObject(parent)
{
    if (!TL_ASSERT(QCoreApplication::instance(), "a touch notifier needs the application object"))
        return;
    QCoreApplication::instance()->installEventFilter(this);
}

void TouchNotifier::setTarget(QQuickItem *value)
{
    if (m_target == value)
        return;
    m_target = value;
    Q_EMIT targetChanged(value);
}

bool TouchNotifier::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: the type decides before any parent walk.
    const QEvent::Type type = event->type();
    if ((type == QEvent::TouchBegin || type == QEvent::MouseButtonPress) && isOnTarget(watched))
        Q_EMIT didReciveTouch();
    return false;
}

bool TouchNotifier::isOnTarget(QObject *receiver) const
{
    QQuickItem *target = m_target;
    if (!target)
        return false;
    // "Inside" is the visual tree: an item's object parent need not be the item it sits in.
    for (auto *item = qobject_cast<QQuickItem *>(receiver); item; item = item->parentItem()) {
        if (item == target)
            return true;
    }
    return false;
}
