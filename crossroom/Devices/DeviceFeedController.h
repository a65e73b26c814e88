#pragma once

#include "CaptureInfo.h"
#include "DeviceFrameProvider.h"
#include "DeviceObject.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class TLPeerConnection;
class WebRTCDeviceObject;

// The native half of the QML feed item: binds one feed, either a device of the registry named by
// deviceName or a local capture described by captureInfo, and hands its frame provider to the
// item's VideoOutput. A feed is bound only while the item is visible, so hidden previews cost no
// capture and no decoding. It also relays the feed peer's requests meant for this feed and turns
// taps on the feed into touch-back requests to that peer.
//
// A registry device is followed by its name and by the object bound, never by its display name,
// which any client chooses for itself. Lives and is used on the GUI thread.
class DeviceFeedController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString deviceDisplayName READ deviceDisplayName NOTIFY deviceDisplayNameChanged)
    Q_PROPERTY(DeviceFrameProvider *frameProvider READ frameProvider WRITE setFrameProvider NOTIFY frameProviderChanged)
    Q_PROPERTY(CaptureInfo *captureInfo READ captureInfo WRITE setCaptureInfo NOTIFY captureInfoChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool onScreen MEMBER m_onScreen NOTIFY onScreenChanged)
    Q_PROPERTY(bool windowCapture MEMBER m_windowCapture NOTIFY windowCaptureChanged)
    Q_PROPERTY(QQuickItem *videoItem READ videoItem WRITE setVideoItem NOTIFY videoItemChanged)

public:
    enum OnScreenActions { ClearAnnotations = 0, UndoAction = 1 };
    Q_ENUM(OnScreenActions)

    explicit DeviceFeedController(QObject *parent = nullptr);
    ~DeviceFeedController() override;

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &name);
    QString deviceDisplayName() const;
    DeviceFrameProvider *frameProvider() const { return m_frameProvider.data(); }
    void setFrameProvider(DeviceFrameProvider *provider);
    CaptureInfo *captureInfo() const { return m_captureInfo.data(); }
    void setCaptureInfo(CaptureInfo *info);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    QQuickItem *videoItem() const { return m_videoItem.data(); }
    void setVideoItem(QQuickItem *item);

    // The device shown now (a registry device or the one made for the capture), or null.
    DeviceObject *boundDevice() const { return m_device.data(); }

    // Presses released within this time are taps; a tap within it of the previous single tap
    // makes that a double tap.
    static constexpr qint64 tapIntervalMs = 1000;

Q_SIGNALS:
    void onScreenChanged(bool value);
    void windowCaptureChanged(bool value);
    void videoItemChanged(QQuickItem *value);
    void visibleChanged();
    void deviceNameChanged();
    void deviceDisplayNameChanged();
    void frameProviderChanged();
    void captureInfoChanged();
    void sendFeedAction(DeviceFeedController::OnScreenActions action);
    void newSnapshot(QImage snapshot);

public Q_SLOTS:
    // The current touch points of the item's touch area (objects with "x" and "y" in the video
    // item's coordinates), after every change.
    void onTouchUpdated(QList<QObject *> touchPoints);
    // Asks the feed's sender to stop its desktop stream.
    void disconnectDevice();
    // Off screen the provider draws few frames (unless the setting "slowUpdatesEnabled" is false).
    void deviceOnScreenChanged(bool onScreen);
    // A data-channel request the registry relays, with the identifier of the client that sent it.
    void handlePeerMessage(QVariantMap msg, QString identifier);
    void onNewSnapshot(QImage snapshot);
    void addDeviceObject(DeviceObject *deviceObject);
    void removeDeviceObject(DeviceObject *deviceObject);
    void updateDeviceObject(DeviceObject *deviceObject);

private:
    void bindDevice();
    void bindCaptureDevice();
    // Shows this device with a fresh provider.
    void bind(DeviceObject *device);
    // Forgets the device and its provider.
    void unbind();
    void releaseFrameProvider();
    void releaseProvider(DeviceFrameProvider *provider);
    void releaseCaptureDevice();
    TLPeerConnection *peerConnection() const;
    void sendTap(QObject *touchPoint, bool doubleTap);
    void sendTouchBackRequest(const QString &request, const QVariantMap &data);

    bool m_onScreen = true;
    bool m_windowCapture = false;
    QPointer<QQuickItem> m_videoItem;
    QString m_deviceName;
    // Registry devices belong to their creators and may go without a removal.
    QPointer<DeviceObject> m_device;
    QPointer<DeviceFrameProvider> m_frameProvider;
    QSharedPointer<CaptureInfo> m_captureInfo;
    // The device made for the capture, not announced to the registry.
    std::unique_ptr<WebRTCDeviceObject> m_captureDevice;
    bool m_visible = false;
    // The touch area keeps its point objects; the guards cover an area that goes first.
    QList<QPointer<QObject>> m_touchPoints;
    QDateTime m_pressTime;
    QDateTime m_lastTapTime;
};
