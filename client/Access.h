#pragma once

#include "AccessVideoRoomClient.h"
#include "OrbicasterPeerComponent.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class DeviceObject;

namespace OCC {

// The hub canvas view: while the user looks at the hub's canvas it asks the hub for its
// conference, runs a video-room client whose gateway traffic is carried over the session, and
// names the feed of the hub's screen for the screens to show. It also hands on the hub's answers
// about items under a point.
class Access : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)

public:
    static const QString secondName;

    explicit Access(QObject *parent = nullptr);
    ~Access() override;

    // How views get their video-room client; without one a view asks the hub but shows nothing.
    static void setVideoRoomClientFactory(AccessVideoRoomClient::Factory factory);

    bool active() const { return m_active; }
    void setActive(bool value);
    QString deviceName() const { return m_deviceName; }
    bool connecting() const { return m_connecting; }
    AccessVideoRoomClient *videoRoomClient() const { return m_client; }

Q_SIGNALS:
    void activeChanged(bool value);
    void deviceNameChanged(QString value);
    void connectingChanged(bool value);
    void infoResponseReceived(QVariantMap msg);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void handleConnect() override;
    void onJanusMessage(QVariantMap msg);
    void onAddDeviceObject(DeviceObject *deviceObject);
    void onRemoveDeviceObject(DeviceObject *deviceObject);
    void onActiveChanged();
    void onClientRequestFailed(QString request, int code, QString reason);

private:
    void setDeviceName(const QString &value);
    void setConnecting(bool value);
    void requestConference();
    void handleConferenceInfo(const QVariantMap &msg);
    void releaseClient();

    bool m_active = false;
    QString m_deviceName;
    bool m_connecting = false;
    bool m_sessionConnected = false;
    QPointer<AccessVideoRoomClient> m_client;
};

}
