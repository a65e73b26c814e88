#include "Access.h"

#include "ApplicationLogging.h"
#include "DeviceHandler.h"
#include "DeviceObject.h"
#include "OrbicasterClientManager.h"
#include "SupportedFeatures.h"
#include "TLCommon.h"

#include <cmath>

namespace OCC {

const QString Access::secondName = QStringLiteral("Access");

namespace {

AccessVideoRoomClient::Factory &clientFactory()
{
    static AccessVideoRoomClient::Factory factory;
    return factory;
}

// A room a client can join: the gateway's rooms are positive integer ids or non-empty texts.
// Anything else (missing, 0) would make the client create a room of its own on the gateway.
bool isUsableRoom(const QVariant &room)
{
    if (room.userType() == QMetaType::QString)
        return !room.toString().isEmpty();
    bool isNumber = false;
    const double id = room.toDouble(&isNumber);
    const bool numeric = room.userType() == QMetaType::Double || room.userType() == QMetaType::Int
                         || room.userType() == QMetaType::LongLong || room.userType() == QMetaType::UInt
                         || room.userType() == QMetaType::ULongLong;
    return numeric && isNumber && std::isfinite(id) && id > 0 && std::floor(id) == id;
}

}

Access::Access(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
    connect(this, &Access::activeChanged, this, &Access::onActiveChanged);
    // The client announces new feeds itself; a feed that goes is announced by the registry.
    connect(DeviceHandler::Shared(), &DeviceHandler::onRemoveDeviceObject, this, &Access::onRemoveDeviceObject);
}

Access::~Access()
{
    releaseClient();
}

void Access::setVideoRoomClientFactory(AccessVideoRoomClient::Factory factory)
{
    clientFactory() = std::move(factory);
}

void Access::setActive(bool value)
{
    if (m_active == value)
        return;
    m_active = value;
    Q_EMIT activeChanged(m_active);
}

void Access::setDeviceName(const QString &value)
{
    if (m_deviceName == value)
        return;
    m_deviceName = value;
    Q_EMIT deviceNameChanged(m_deviceName);
}

void Access::setConnecting(bool value)
{
    if (m_connecting == value)
        return;
    m_connecting = value;
    Q_EMIT connectingChanged(m_connecting);
}

void Access::onActiveChanged()
{
    if (!m_sessionConnected)
        return;
    if (m_active) {
        requestConference();
        return;
    }
    setConnecting(false);
    releaseClient();
}

void Access::requestConference()
{
    setConnecting(true);
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
}

void Access::handleConnect()
{
    m_sessionConnected = true;
    if (m_active)
        requestConference();
}

void Access::handleDisconnect()
{
    releaseClient();
    m_sessionConnected = false;
}

void Access::handleMessage(QVariantMap msg)
{
    const QString request = msg.value(QStringLiteral("request")).toString();
    if (request == QLatin1String("conferenceInfo")) {
        handleConferenceInfo(msg);
    } else if (request == QLatin1String("janusRelayMessage")) {
        if (m_client)
            m_client->handleJanusMessage(msg.value(QStringLiteral("msg")).toMap());
    } else if (request == QLatin1String("downloadInfoResponse")) {
        Q_EMIT infoResponseReceived(msg);
    }
}

void Access::handleConferenceInfo(const QVariantMap &msg)
{
    // A late answer to a view that was closed meanwhile.
    if (!m_active) {
        OCLOG_DEBUG("{}: conference details arrived after the canvas view closed; nothing starts",
                    metaObject()->className());
        return;
    }
    if (!clientManager()->supportedFeatures()->orbicasterView()) {
        setConnecting(false);
        Q_EMIT connectionWarning(tr("The host is not allowing its canvas to be viewed."));
        return;
    }
    const QVariant room = msg.value(QStringLiteral("room"));
    if (!isUsableRoom(room)) {
        OCLOG_WARN("{}: the hub's conference details name no room to join; waiting for the next",
                   metaObject()->className());
        return;
    }
    setConnecting(true);
    releaseClient();

    const AccessVideoRoomClient::Factory &factory = clientFactory();
    if (!factory) {
        OCLOG_ERROR("{}: this build has no video-room client; the hub canvas cannot be shown",
                    metaObject()->className());
        return;
    }
    AccessVideoRoomClient *client = factory(TLCommon::ocIdentifier(), secondName, room);
    if (!TL_ASSERT(client, "the video-room client factory made no client"))
        return;
    m_client = client;
    connect(client, &AccessVideoRoomClient::sendMessageToJanus, this, &Access::onJanusMessage);
    connect(client, &AccessVideoRoomClient::addDeviceObject, this, &Access::onAddDeviceObject);
    connect(client, &AccessVideoRoomClient::removeDeviceObject, this, &Access::onRemoveDeviceObject);
    connect(client, &AccessVideoRoomClient::requestFailed, this, &Access::onClientRequestFailed);
    // A hub that gives a pin has made its room with one; a hub that gives none expects none.
    const QVariant pin = msg.value(QStringLiteral("pin"));
    client->setPin(pin.userType() == QMetaType::QString ? pin.toString() : QString());
    client->listenToDevice(msg.value(QStringLiteral("screenCaptureDeviceName")).toString());
    client->createSession();
}

void Access::onJanusMessage(QVariantMap msg)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")},
                                    {QStringLiteral("msg"), msg}});
}

void Access::onAddDeviceObject(DeviceObject *deviceObject)
{
    if (!deviceObject)
        return;
    setDeviceName(deviceObject->name);
    setConnecting(false);
}

void Access::onRemoveDeviceObject(DeviceObject *deviceObject)
{
    if (!deviceObject || m_deviceName.isEmpty() || deviceObject->name != m_deviceName)
        return;
    setDeviceName(QString());
    // An open view waits for the feed to come back; a closed one waits for nothing.
    setConnecting(m_active);
}

// A refusal on the way to the hub's picture: nothing more will come of this client, so the view
// stops waiting and says so. Once the picture shows, the client recovers on its own.
void Access::onClientRequestFailed(QString request, int code, QString reason)
{
    if (!m_connecting) {
        OCLOG_INFO("{}: the gateway refused {} while the hub's canvas shows: {} {}", metaObject()->className(),
                   request.left(64), code, reason.left(200));
        return;
    }
    OCLOG_WARN("{}: the hub's canvas could not be opened: the gateway refused {}: {} {}", metaObject()->className(),
               request.isEmpty() ? QStringLiteral("media signalling") : request.left(64), code, reason.left(200));
    setConnecting(false);
    releaseClient();
    Q_EMIT connectionWarning(tr("The hub's canvas could not be opened."));
}

void Access::releaseClient()
{
    if (!m_client)
        return;
    AccessVideoRoomClient *client = m_client;
    m_client = nullptr;
    // Closed while still connected: its leave and the end of its gateway session still go out
    // over the session, so that the hub sees this viewer go at once.
    client->close();
    client->disconnect(this);
    client->deleteLater();
}

}
