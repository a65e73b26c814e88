#include "RemoteTouchManager.h"

#include "ApplicationLogging.h"
#include "KeyNames.h"
#include "LogFormatters.h"
#include "RemoteTouch.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QTouchDevice>
#include <QTouchEvent>

#include <cmath>
#include <memory>

namespace {

const QString conferenceSuffix = QStringLiteral("-conference");

// A client's conference identity acts for the client itself.
QString ownerOf(QString identifier)
{
    return identifier.remove(conferenceSuffix);
}

// A fraction of the shared area; anything else counts as its nearest edge.
qreal fraction(const QVariant &value)
{
    const qreal f = value.toReal();
    return std::isfinite(f) ? qBound<qreal>(0, f, 1) : 0;
}

// Qt Quick keeps a record of every touch device it has delivered events of, by the device's
// address, for the rest of the process. So every manager sends through this one device, made on
// first use and kept to the end: a device per manager would leave a record behind with each
// manager, and a later device at a freed address would inherit its predecessor's record.
QTouchDevice *remoteTouchDevice()
{
    static QTouchDevice *const device = [] {
        auto *touchDevice = new QTouchDevice;
        touchDevice->setName(QStringLiteral("remote touch"));
        touchDevice->setType(QTouchDevice::TouchScreen);
        touchDevice->setCapabilities(QTouchDevice::Position | QTouchDevice::Pressure);
        touchDevice->setMaximumTouchPoints(RemoteTouchManager::idsPerClient);
        return touchDevice;
    }();
    return device;
}

}

RemoteTouchManager::RemoteTouchManager(QObject *parent)
    : QObject(parent)
{
    // Listeners may be queued or spied on.
    qRegisterMetaType<RemoteTouch *>("RemoteTouch*");
}

RemoteTouchManager::~RemoteTouchManager() = default;

void RemoteTouchManager::setScreenSharingRect(const QRect &rect)
{
    if (m_screenSharingRect == rect)
        return;
    m_screenSharingRect = rect;
    Q_EMIT screenSharingRectChanged(rect);
}

void RemoteTouchManager::setTargetTouchWindow(QQuickWindow *window)
{
    if (m_targetTouchWindow.data() == window)
        return;
    // Fingers down in the old window are not down in the new one.
    m_fingers.clear();
    m_targetTouchWindow = window;
    Q_EMIT targetTouchWindowChanged(window);
}

bool RemoteTouchManager::hasControlRight(const QString &identifier) const
{
    return m_controlRights.contains(ownerOf(identifier));
}

void RemoteTouchManager::setControlRight(QString identifier, bool granted)
{
    const QString owner = ownerOf(identifier);
    if (granted) {
        m_controlRights.insert(owner);
        return;
    }
    if (!m_controlRights.remove(owner))
        return;
    liftFingers(owner);
    releaseModifiers(owner);
}

void RemoteTouchManager::releaseClient(QString identifier)
{
    const QString owner = ownerOf(identifier);
    liftFingers(owner);
    releaseModifiers(owner);
    m_controlRights.remove(owner);
    for (QString &client : m_touchClients) {
        if (!client.isEmpty() && ownerOf(client) == owner)
            client.clear();
    }
    while (!m_touchClients.isEmpty() && m_touchClients.last().isEmpty())
        m_touchClients.removeLast();
    Q_EMIT clientReleased(owner);
}

// A modifier the client still holds would stay down in the window: each gets its release, with
// the state before it, as a keyboard whose key comes up reports it.
void RemoteTouchManager::releaseModifiers(const QString &owner)
{
    Qt::KeyboardModifiers held = m_modifiers.take(owner);
    if (!m_targetTouchWindow)
        return;
    static const QList<QPair<Qt::KeyboardModifier, int>> keys {{Qt::ShiftModifier, Qt::Key_Shift},
                                                             {Qt::ControlModifier, Qt::Key_Control},
                                                             {Qt::AltModifier, Qt::Key_Alt},
                                                             {Qt::MetaModifier, Qt::Key_Meta}};
    for (const auto &key : keys) {
        if (!held.testFlag(key.first))
            continue;
        QCoreApplication::postEvent(m_targetTouchWindow.data(),
                                    new QKeyEvent(QEvent::KeyRelease, key.second, held, QString(), false, 1));
        held.setFlag(key.first, false);
    }
}

int RemoteTouchManager::clientIndex(const QString &identifier)
{
    int index = m_touchClients.indexOf(identifier);
    if (index >= 0)
        return index;
    // A new client takes the first block a leaving client freed.
    index = m_touchClients.indexOf(QString());
    if (index < 0) {
        m_touchClients.append(identifier);
        return m_touchClients.size() - 1;
    }
    m_touchClients[index] = identifier;
    return index;
}

RemoteTouch *RemoteTouchManager::parseRemoteTouch(const QVariantMap &data, const QString &identifier)
{
    auto *touch = new RemoteTouch;
    touch->clientIdentifier = identifier;
    touch->phase = data.value(QStringLiteral("phase")).toInt();
    touch->type = data.value(QStringLiteral("type")).toInt();
    touch->width = data.value(QStringLiteral("width")).toInt();
    touch->color = data.value(QStringLiteral("color")).toString();
    touch->notControl = data.value(QStringLiteral("controlState")).toString() != QLatin1String("control");

    const QRect r = m_screenSharingRect;
    // "locationY" counts from the bottom edge of the shared area. The point stays on the area.
    const qreal x = fraction(data.value(QStringLiteral("locationX"))) * r.width() + r.x();
    const qreal y = r.height() * (1 - fraction(data.value(QStringLiteral("locationY")))) + r.y();
    touch->globalPosition = QPointF(qBound<qreal>(r.x(), x, r.x() + qMax(0, r.width() - 1)),
                                    qBound<qreal>(r.y(), y, r.y() + qMax(0, r.height() - 1)));

    const int index = clientIndex(identifier);
    bool ok = false;
    const int sentId = data.value(QStringLiteral("touchId")).toInt(&ok);
    if (!data.contains(QStringLiteral("touchId")) || (ok && sentId >= 0 && sentId < idsPerClient))
        touch->touchId = index * idsPerClient + (ok ? sentId : 0) + firstTouchId;
    return touch;
}

void RemoteTouchManager::handleRemoteTouchEvent(QVariantMap msg, QString identifier, QString userName)
{
    const std::unique_ptr<RemoteTouch> touch(
        parseRemoteTouch(msg.value(QStringLiteral("data")).toMap(), identifier));
    touch->userName = userName;
    Q_EMIT remoteTouchEvent(touch.get());

    // Pointing, drawing and erasing are shown by the markers only.
    if (touch->notControl || touch->type == RemoteTouch::Draw || touch->type == RemoteTouch::Erase)
        return;
    if (!hasControlRight(identifier)) {
        OCLOG_DEBUG("RemoteTouchManager: control touch of {} not injected: the hub gave it no control right",
                    identifier);
        return;
    }
    injectTouch(touch.get());
}

void RemoteTouchManager::injectTouch(RemoteTouch *touch)
{
    if (!touch)
        return;
    if (!m_targetTouchWindow) {
        OCLOG_DEBUG("RemoteTouchManager: touch of {} dropped: no target window", touch->clientIdentifier);
        return;
    }
    if (touch->touchId < 0) {
        OCLOG_DEBUG("RemoteTouchManager: touch of {} dropped: its id is outside its block", touch->clientIdentifier);
        return;
    }
    const auto finger = m_fingers.find(touch->touchId);
    const bool down = finger != m_fingers.end();
    switch (touch->phase) {
    case RemoteTouch::Begin:
        // A second begin without an end moves the finger that is down.
        m_fingers.insert(touch->touchId, {ownerOf(touch->clientIdentifier), touch->globalPosition});
        sendTouch(touch->touchId, down ? Qt::TouchPointMoved : Qt::TouchPointPressed);
        break;
    case RemoteTouch::Move:
        if (!down)
            return;
        finger->globalPosition = touch->globalPosition;
        sendTouch(touch->touchId, Qt::TouchPointMoved);
        break;
    case RemoteTouch::End:
    case RemoteTouch::Cancel:
        if (!down)
            return;
        finger->globalPosition = touch->globalPosition;
        sendTouch(touch->touchId, Qt::TouchPointReleased);
        break;
    default:
        break;
    }
}

// Qt Quick takes a touch event for the whole screen: a finger missing from it counts as lifted,
// and a begin as a new gesture. So every remote finger that is down travels along, and only the
// first finger down begins and the last one up ends the sequence.
void RemoteTouchManager::sendTouch(int touchId, Qt::TouchPointState state)
{
    QQuickWindow *window = m_targetTouchWindow.data();
    QQuickItem *content = window->contentItem();
    QList<QTouchEvent::TouchPoint> points;
    Qt::TouchPointStates states;
    for (auto it = m_fingers.cbegin(); it != m_fingers.cend(); ++it) {
        QTouchEvent::TouchPoint point(it.key());
        const Qt::TouchPointState pointState = it.key() == touchId ? state : Qt::TouchPointStationary;
        const QPointF local = content->mapFromGlobal(it->globalPosition);
        point.setState(pointState);
        point.setPos(local);
        point.setScenePos(local);
        point.setScreenPos(it->globalPosition);
        point.setPressure(pointState == Qt::TouchPointReleased ? 0.0 : 1.0);
        points.append(point);
        states |= pointState;
    }
    QEvent::Type type = QEvent::TouchUpdate;
    if (state == Qt::TouchPointPressed && points.size() == 1)
        type = QEvent::TouchBegin;
    else if (state == Qt::TouchPointReleased && points.size() == 1)
        type = QEvent::TouchEnd;
    if (state == Qt::TouchPointReleased)
        m_fingers.remove(touchId);

    QTouchEvent event(type, remoteTouchDevice(), Qt::NoModifier, states, points);
    event.setWindow(window);
    event.setTarget(window);
    QCoreApplication::sendEvent(window, &event);
}

void RemoteTouchManager::liftFingers(const QString &owner)
{
    const QList<int> ids = m_fingers.keys();
    for (int id : ids) {
        const auto finger = m_fingers.constFind(id);
        if (finger == m_fingers.cend() || finger->client != owner)
            continue;
        if (m_targetTouchWindow)
            sendTouch(id, Qt::TouchPointReleased);
        else
            m_fingers.remove(id);
    }
}

void RemoteTouchManager::handleRemoteKeyboardEvent(QVariantMap msg, QString identifier)
{
    if (!hasControlRight(identifier)) {
        OCLOG_DEBUG("RemoteTouchManager: key of {} dropped: the hub gave it no control right", identifier);
        return;
    }
    if (!m_targetTouchWindow) {
        OCLOG_DEBUG("RemoteTouchManager: key of {} dropped: no target window", identifier);
        return;
    }
    const QVariantMap data = msg.value(QStringLiteral("data")).toMap();
    const QString name = data.value(QStringLiteral("key")).toString();
    const RemoteKey key = remoteKeyForName(name);
    if (!key.valid) {
        // What a person types is theirs: only the length of an unknown name is logged.
        OCLOG_DEBUG("RemoteTouchManager: key of {} dropped: a name of {} characters stands for no key", identifier,
                    name.size());
        return;
    }
    const bool pressed = data.value(QStringLiteral("phase")).toBool();
    const QString owner = ownerOf(identifier);
    // A modifier's own event carries the state before it, as a keyboard reports it.
    Qt::KeyboardModifiers &modifiers = m_modifiers[owner];
    const Qt::KeyboardModifiers before = modifiers;
    if (key.modifier != Qt::NoModifier)
        modifiers.setFlag(key.modifier, pressed);
    QCoreApplication::postEvent(m_targetTouchWindow.data(),
                                new QKeyEvent(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.code, before,
                                              key.text, false, 1));
}
