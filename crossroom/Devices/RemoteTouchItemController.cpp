/*
 * Keeps at most one marker item per client identifier, driven by the remote touch manager's
 * signals. A begin touch creates the marker, moves reposition it, and both restart the client's
 * timer. End, cancel, timeout and a departing client all lead to removeRemoteTouchItem, which
 * drops marker and timer together. The container must come from a QML scene, since it supplies the
 * engine and context for new markers. Colours are kept apart from the markers and survive their
 * removal until removeClient.
 */
#include "RemoteTouchItemController.h"

#include "ApplicationLogging.h"
#include "LogFormatters.h"
#include "OrbicasterServerManager.h"
#include "RemoteTouch.h"
#include "RemoteTouchManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>

RemoteTouchItemController::RemoteTouchItemController(QObject *parent)
    : RemoteTouchItemController(
        qobject_cast<RemoteTouchManager *>(OrbicasterServerManager::shared()->remoteTouchManager()), parent)
{
}

RemoteTouchItemController::RemoteTouchItemController(RemoteTouchManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
    // Without a manager nothing is connected, but the properties can still be read and set.
    if (!m_manager) {
        OCLOG_WARN("RemoteTouchItemController: the hub role has no remote touch: no markers will show");
        return;
    }
    connect(m_manager.data(), &RemoteTouchManager::remoteTouchEvent, this,
            &RemoteTouchItemController::RemoteTouchEvent);
    connect(m_manager.data(), &RemoteTouchManager::clientReleased, this, &RemoteTouchItemController::removeClient);
}

RemoteTouchItemController::~RemoteTouchItemController()
{
    // Markers are children of the container, not of this object, so they must be deleted here. One
    // that already went with its container reads as null, and deleting null does nothing.
    for (const QPointer<QQuickItem> &item : qAsConst(m_touchItems))
        delete item.data();
}

void RemoteTouchItemController::setContainerItem(QQuickItem *item)
{
    if (m_containerItem.data() == item)
        return;
    // Markers live in the container; a new one starts without them.
    const QStringList clients = m_touchItems.keys();
    // The loop runs over a copy of the keys, because each removal changes m_touchItems.
    for (const QString &client : clients)
        removeRemoteTouchItem(client);
    // Otherwise a window change of the former container would still call aimManager.
    disconnect(m_windowConnection);
    m_containerItem = item;
    if (item)
        m_windowConnection = connect(item, &QQuickItem::windowChanged, this, &RemoteTouchItemController::aimManager);
    // Runs after m_containerItem is set, since aimManager reads the window from it.
    aimManager();
    Q_EMIT containerItemChanged();
}

// A container is often given before it is placed in its window.
void RemoteTouchItemController::aimManager()
{
    if (m_manager && m_containerItem)
        m_manager->setTargetTouchWindow(m_containerItem->window());
}

void RemoteTouchItemController::setMarkerTimeoutMs(int value)
{
    if (m_markerTimeoutMs == value)
        return;
    // Timers already running keep their old duration; the new value applies from a client's next
    // touch.
    m_markerTimeoutMs = value;
    Q_EMIT markerTimeoutMsChanged();
}

void RemoteTouchItemController::RemoteTouchEvent(RemoteTouch *touch)
{
    if (!touch)
        return;
    const QString client = touch->clientIdentifier;
    switch (touch->phase) {
    case RemoteTouch::Begin:
        // The marker has to exist first: moving and restarting the timer both do nothing for a
        // client without one.
        addRemoteTouchItem(client, touch->userName);
        moveRemoteTouchItem(touch->globalPosition, client);
        restartTimeout(client);
        break;
    case RemoteTouch::Move:
        // A move never creates a marker, so after a timeout the client stays unmarked until its
        // next begin touch.
        moveRemoteTouchItem(touch->globalPosition, client);
        restartTimeout(client);
        break;
    case RemoteTouch::End:
    case RemoteTouch::Cancel:
        removeRemoteTouchItem(client);
        break;
    default:
        break;
    }
}

// The manager names the client itself; its conference identity has markers of its own. A client
// that left takes its colour along: one that comes back is a new visit.
void RemoteTouchItemController::removeClient(QString clientIdentifier)
{
    // For a client "abc" this also covers the markers and colour of "abc-conference".
    const QString conference = clientIdentifier + QStringLiteral("-conference");
    const QStringList clients = m_touchItems.keys();
    for (const QString &client : clients) {
        if (client == clientIdentifier || client == conference)
            removeRemoteTouchItem(client);
    }
    // Done outside the loop, because a colour can remain when no marker is showing.
    m_clientColors.remove(clientIdentifier);
    m_clientColors.remove(conference);
}

void RemoteTouchItemController::addRemoteTouchItem(const QString &clientIdentifier, const QString &userName)
{
    // A marker still alive is reused with its name and colour. If the item was destroyed
    // elsewhere, the pointer reads as null and a new marker replaces the entry.
    if (m_touchItems.value(clientIdentifier))
        return;
    QQmlEngine *engine = m_containerItem ? qmlEngine(m_containerItem.data()) : nullptr;
    if (!engine) {
        OCLOG_DEBUG("RemoteTouchItemController: no marker for {}: no container in a QML scene", clientIdentifier);
        return;
    }
    QQmlComponent component(engine, QUrl(QLatin1String(markerUrl)));
    QObject *object = component.create(qmlContext(m_containerItem.data()));
    auto *item = qobject_cast<QQuickItem *>(object);
    // The cast fails both when creation gave nothing and when the root object is not an item;
    // deleting the object covers either case.
    if (!TL_ASSERT(item, QStringLiteral("RemoteTouch: Could not create qml: %1").arg(component.errorString()))) {
        delete object;
        return;
    }
    // C++ ownership keeps the QML garbage collector away from the marker. The QObject parent then
    // ties its lifetime to the container, while the parent item makes it part of the visible
    // scene.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(m_containerItem.data());
    item->setParentItem(m_containerItem.data());
    if (!m_clientColors.contains(clientIdentifier))
        m_clientColors.insert(clientIdentifier, QColor::fromRgb(QRgb(QRandomGenerator::global()->generate())));
    item->setProperty("color", m_clientColors.value(clientIdentifier));
    item->setProperty("text", userName);
    m_touchItems.insert(clientIdentifier, item);
}

void RemoteTouchItemController::moveRemoteTouchItem(QPointF globalPosition, const QString &clientIdentifier)
{
    QQuickItem *item = m_touchItems.value(clientIdentifier).data();
    if (!item || !item->parentItem())
        return;
    const QPointF local = item->parentItem()->mapFromGlobal(globalPosition);
    // Centres the marker on the touch: at local x 100, a marker 40 wide is placed at x 80.
    item->setPosition(local - QPointF(item->width() / 2, item->height() / 2));
}

void RemoteTouchItemController::removeRemoteTouchItem(const QString &clientIdentifier)
{
    delete m_touchItems.take(clientIdentifier).data();
    // This can run inside the timer's own timeout signal, so the timer must not be deleted on the
    // spot.
    if (QTimer *timer = m_timeouts.take(clientIdentifier))
        timer->deleteLater();
}

void RemoteTouchItemController::restartTimeout(const QString &clientIdentifier)
{
    // Keeps m_timeouts from gaining timers for clients that have no marker.
    if (!m_touchItems.value(clientIdentifier))
        return;
    // A reference into the hash: a missing client gets a null entry, and assigning the new timer
    // below stores it there.
    QTimer *&timer = m_timeouts[clientIdentifier];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // The identifier is captured by value, because the reference passed in may be gone when
        // the timer fires.
        connect(timer, &QTimer::timeout, this, [this, clientIdentifier] { removeRemoteTouchItem(clientIdentifier); });
    }
    // Starting a running timer begins its wait anew, so only a full period without touches removes
    // the marker.
    timer->start(m_markerTimeoutMs);
}
