#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

// WebRTC calls its observers on its own threads. Every hop from such a callback to the QObject
// that owns the observer goes through here: the call runs later in the object's thread, and not
// at all when the object has been destroyed in the meantime.
template<typename Function>
void postToObject(QObject *object, Function &&function)
{
    if (!object)
        return;
    QPointer<QObject> guard(object);
    QMetaObject::invokeMethod(
        object,
        [guard, function = std::forward<Function>(function)]() mutable {
            if (guard)
                function();
        },
        Qt::QueuedConnection);
}

// The same hop, but run at once when the caller is already in the object's thread.
template<typename Function>
void callInObjectThread(QObject *object, Function &&function)
{
    if (!object)
        return;
    if (object->thread() == QThread::currentThread()) {
        function();
        return;
    }
    postToObject(object, std::forward<Function>(function));
}
