/*
 * Keeps one device and one frame provider in step with a name, a capture description and the
 * visibility. A new feed goes through bind, which stores the device and asks it for a provider;
 * unbind drops both. Registry signals lead to the same steps when the named device comes or goes.
 * Replaced providers are deleted later by the event loop, while the device made for a capture is
 * owned here and deleted directly. Peer requests and taps both depend on peerConnection, which
 * gives null unless the device is a WebRTCDeviceObject.
 */
#include "DeviceFeedController.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CaptureManager.h"
#include "DeviceHandler.h"
#include "LogFormatters.h"
#include "TLPeerConnection.h"
#include "WebRTCDeviceObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>

namespace {
void registerFeedControllerTypes()
{
    // A static local is initialised once, so the first controller registers the types and later
    // ones pass straight through.
    static const bool registered = [] {
        // QML hands the touch area's points over as a list of objects.
        qRegisterMetaType<QList<QObject *>>("QList<QObject*>");
        qRegisterMetaType<DeviceObject *>("DeviceObject*");
        qRegisterMetaType<DeviceFeedController::OnScreenActions>("DeviceFeedController::OnScreenActions");
        return true;
    }();
    Q_UNUSED(registered)
}
}

DeviceFeedController::DeviceFeedController(QObject *parent)
    : QObject(parent)
{
    registerFeedControllerTypes();
    DeviceHandler *devices = DeviceHandler::Shared();
    connect(devices, &DeviceHandler::onAddDeviceObject, this, &DeviceFeedController::addDeviceObject);
    connect(devices, &DeviceHandler::onRemoveDeviceObject, this, &DeviceFeedController::removeDeviceObject);
    connect(devices, &DeviceHandler::onUpdateDeviceObject, this, &DeviceFeedController::updateDeviceObject);
    connect(devices, &DeviceHandler::sendPeerMessage, this, &DeviceFeedController::handlePeerMessage);
}

// The provider is our child and goes with us; the item has let go of it by now.
DeviceFeedController::~DeviceFeedController()
{
    m_device.clear();
    releaseCaptureDevice();
}

void DeviceFeedController::setDeviceName(const QString &name)
{
    if (m_deviceName == name)
        return;
    m_deviceName = name;
    // While hidden this does nothing: the name is kept, and setVisible(true) binds it.
    bindDevice();
    Q_EMIT deviceNameChanged();
}

QString DeviceFeedController::deviceDisplayName() const
{
    return m_device ? m_device->displayName : QString();
}

void DeviceFeedController::setFrameProvider(DeviceFrameProvider *provider)
{
    if (provider) {
        // As a child the provider is deleted with the controller at the latest, whoever created
        // it.
        provider->setParent(this);
        // Qt::UniqueConnection keeps a provider that is set twice from delivering each snapshot
        // twice.
        connect(provider, &DeviceFrameProvider::newSnapshot, this, &DeviceFeedController::onNewSnapshot,
                Qt::UniqueConnection);
    }
    DeviceFrameProvider *previous = m_frameProvider.data();
    m_frameProvider = provider;
    // The same provider set again must survive, so only a different one is released.
    if (previous && previous != provider)
        releaseProvider(previous);
    Q_EMIT frameProviderChanged();
}

void DeviceFeedController::setCaptureInfo(CaptureInfo *info)
{
    const QSharedPointer<CaptureInfo> incoming = info ? info->sharedPointer() : QSharedPointer<CaptureInfo>();
    // The share lists make new descriptions at every refresh: one of the same source keeps the
    // feed running. No description written over none is no change either.
    if (m_captureInfo.isNull() && incoming.isNull())
        return;
    if (m_captureInfo && incoming && m_captureInfo->key() == incoming->key())
        return;
    // Has to come before bindDevice, which returns early while a device is bound and no name is
    // set: the old capture would stay on show.
    unbind();
    m_captureInfo = incoming;
    bindDevice();
    Q_EMIT captureInfoChanged();
}

void DeviceFeedController::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (visible)
        bindDevice();
    else
        unbind();
    Q_EMIT visibleChanged();
}

void DeviceFeedController::setVideoItem(QQuickItem *item)
{
    if (m_videoItem == item)
        return;
    m_videoItem = item;
    Q_EMIT videoItemChanged(item);
}

void DeviceFeedController::bindDevice()
{
    if (!m_visible)
        return;
    // With the named device already bound, a repeated call keeps it and its provider, so the
    // picture does not restart.
    if (m_device && (m_deviceName.isEmpty() || m_device->name == m_deviceName))
        return;
    // A name wins over a capture description, which is used only when the name is empty.
    if (m_deviceName.isEmpty()) {
        if (m_captureInfo)
            bindCaptureDevice();
        return;
    }
    // Not registered yet: its announcement binds it.
    if (DeviceObject *device = DeviceHandler::Shared()->deviceObjectForIdentifier(m_deviceName))
        bind(device);
}

void DeviceFeedController::bindCaptureDevice()
{
    // A source that cannot be captured still gets its device; its provider then stays dark.
    const QSharedPointer<TLMediaStream> stream = CaptureManager::Shared()->getStream(m_captureInfo, false);
    auto device = std::make_unique<WebRTCDeviceObject>();
    device->name = m_captureInfo->captureID();
    device->displayName = m_captureInfo->name();
    device->setStream(stream);
    // Taken before the move below, which leaves device null.
    WebRTCDeviceObject *captureDevice = device.get();
    releaseCaptureDevice();
    m_captureDevice = std::move(device);
    bind(captureDevice);
}

void DeviceFeedController::bind(DeviceObject *device)
{
    // The capture device is kept only while it is the one shown; binding a registry device deletes
    // it.
    if (m_captureDevice && device != m_captureDevice.get())
        releaseCaptureDevice();
    m_device = device;
    Q_EMIT deviceDisplayNameChanged();
    // Takes the new provider over and releases the one before it, so bind needs no unbind first.
    setFrameProvider(device->createFrameProvider());
}

void DeviceFeedController::unbind()
{
    // Cleared before deviceDisplayNameChanged, so that a listener reading the name back gets an
    // empty string.
    m_device.clear();
    releaseCaptureDevice();
    Q_EMIT deviceDisplayNameChanged();
    releaseFrameProvider();
}

void DeviceFeedController::releaseFrameProvider()
{
    if (!m_frameProvider)
        return;
    DeviceFrameProvider *previous = m_frameProvider.data();
    // Cleared before the signal, so that the item reads null and lets go before the event loop
    // deletes the provider.
    m_frameProvider.clear();
    releaseProvider(previous);
    Q_EMIT frameProviderChanged();
}

// Later, not now: the VideoOutput lets go of it only when it hears of the change.
void DeviceFeedController::releaseProvider(DeviceFrameProvider *provider)
{
    // The provider lives on until the event loop runs; without this a late snapshot of the old
    // feed would still be passed on.
    disconnect(provider, &DeviceFrameProvider::newSnapshot, this, &DeviceFeedController::onNewSnapshot);
    provider->deleteLater();
}

void DeviceFeedController::releaseCaptureDevice()
{
    if (m_captureDevice && m_device == m_captureDevice.get())
        m_device.clear();
    m_captureDevice.reset();
}

void DeviceFeedController::addDeviceObject(DeviceObject *deviceObject)
{
    // Without a name the feed is a local capture or nothing, and no announcement concerns it.
    if (!deviceObject || m_deviceName.isEmpty() || !m_visible)
        return;
    OCLOG_DEBUG("DeviceFeedController::addDeviceObject deviceName:{}, deviceObject->name:{}", m_deviceName,
                deviceObject->name);
    // A device announced later under the same name replaces the one bound now.
    if (deviceObject->name == m_deviceName)
        bind(deviceObject);
}

// Only the address is compared: a creator may announce the removal of an object it has already
// released.
void DeviceFeedController::removeDeviceObject(DeviceObject *deviceObject)
{
    const bool bound = deviceObject && deviceObject == m_device.data();
    OCLOG_DEBUG("DeviceFeedController::removeDeviceObject deviceName:{}, bound:{}", m_deviceName, bound);
    // The name stays set, so a device that comes back under it is bound again by addDeviceObject.
    if (bound)
        unbind();
}

// The creator swapped the stream under the device: a new provider attaches to the new one.
void DeviceFeedController::updateDeviceObject(DeviceObject *deviceObject)
{
    if (!deviceObject || deviceObject != m_device.data())
        return;
    setFrameProvider(deviceObject->createFrameProvider());
}

void DeviceFeedController::deviceOnScreenChanged(bool onScreen)
{
    if (m_onScreen != onScreen) {
        m_onScreen = onScreen;
        Q_EMIT onScreenChanged(onScreen);
    }
    // Outside the change test above: a call with an unchanged value still reaches a provider that
    // was bound since the last call.
    if (m_frameProvider && settingValue(QStringLiteral("slowUpdatesEnabled"), true).toBool())
        m_frameProvider->setSlowUpdates(!onScreen);
}

void DeviceFeedController::onNewSnapshot(QImage snapshot)
{
    OCLOG_DEBUG("DeviceFeedController: snapshot for {}", m_deviceName);
    Q_EMIT newSnapshot(snapshot);
}

TLPeerConnection *DeviceFeedController::peerConnection() const
{
    // qobject_cast gives null for no device as well as for another kind of device, so callers have
    // to test the result.
    const auto *device = qobject_cast<const WebRTCDeviceObject *>(m_device.data());
    return device ? device->peerConnection() : nullptr;
}

void DeviceFeedController::handlePeerMessage(QVariantMap msg, QString identifier)
{
    const TLPeerConnection *peer = peerConnection();
    // Several controllers may hear the same message; only one whose feed comes from the sending
    // client acts on it.
    if (!peer || peer->clientIdentifier() != identifier)
        return;
    if (msg.value(QStringLiteral("request")).toString() == QLatin1String("clearAnnotations"))
        Q_EMIT sendFeedAction(ClearAnnotations);
}

void DeviceFeedController::sendTouchBackRequest(const QString &request, const QVariantMap &data)
{
    TLPeerConnection *peer = peerConnection();
    if (!peer)
        return;
    // A tap in the middle of the feed becomes {"request": "clickRequest", "data": {"x": 0.5, "y":
    // 0.5}}.
    const QJsonObject message{{QStringLiteral("request"), request},
                              {QStringLiteral("data"), QJsonObject::fromVariantMap(data)}};
    peer->sendData(QJsonDocument(message).toJson(), QString());
}

void DeviceFeedController::disconnectDevice()
{
    sendTouchBackRequest(QStringLiteral("disconnectDesktopStream"), QVariantMap());
}

void DeviceFeedController::onTouchUpdated(QList<QObject *> touchPoints)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Runs backwards because removeAt shifts the entries behind the removed one, and those have
    // been visited by then.
    for (int i = m_touchPoints.size() - 1; i >= 0; --i) {
        QObject *tracked = m_touchPoints.at(i).data();
        // A point missing from the new list counts as released, and so does one whose object has
        // been deleted.
        if (tracked && touchPoints.contains(tracked))
            continue;
        // The limit is inclusive: a press of 1000 ms is still a tap, while one of 1001 ms is only
        // taken off the list.
        if (m_pressTime.isValid() && m_pressTime.msecsTo(now) <= tapIntervalMs) {
            // Measured from release to release. Short taps released at 200 ms and 900 ms are 700
            // ms apart, so the second is a double tap; a third at 1100 ms finds no last tap and
            // counts as single.
            const bool doubleTap = m_lastTapTime.isValid() && m_lastTapTime.msecsTo(now) <= tapIntervalMs;
            // The next tap after a double tap starts over as a single one.
            m_lastTapTime = doubleTap ? QDateTime() : now;
            sendTap(m_touchPoints.first(), doubleTap);
        }
        m_touchPoints.removeAt(i);
    }
    for (QObject *point : qAsConst(touchPoints)) {
        // Points already tracked are skipped, so moving a held finger does not restart the press
        // time.
        if (!point || m_touchPoints.contains(point))
            continue;
        m_touchPoints.append(point);
        m_pressTime = now;
    }
}

// The peer reads both fractions from the top-left corner of its screen, as the video item shows it.
void DeviceFeedController::sendTap(QObject *touchPoint, bool doubleTap)
{
    // Width and height are divisors below, so an item without a size yet cannot be used. The point
    // may be null because its guard empties when the object is deleted.
    if (!touchPoint || !m_videoItem || m_videoItem->width() <= 0 || m_videoItem->height() <= 0) {
        OCLOG_WARN("DeviceFeedController: tap on {} dropped: no video item to measure it against", m_deviceName);
        return;
    }
    // Fractions make the tap independent of the size shown here: x 480 and y 270 on an item of
    // 1920 by 1080 give 0.25 and 0.25.
    const QVariantMap data{
        {QStringLiteral("x"), touchPoint->property("x").toReal() / m_videoItem->width()},
        {QStringLiteral("y"), touchPoint->property("y").toReal() / m_videoItem->height()},
    };
    // The first tap of a pair has already gone out as a clickRequest, so the peer gets
    // clickRequest and then doubleClickRequest, not two of the latter.
    sendTouchBackRequest(doubleTap ? QStringLiteral("doubleClickRequest") : QStringLiteral("clickRequest"), data);
}
