/*
 * Adapts a TLAbstractJanusManager to the AccessVideoRoomClient interface: calls and incoming
 * messages go straight to the manager, and its signals come back out as this client's own. Devices
 * also pass through the shared DeviceHandler on the way. install hands Access the factory that
 * builds these clients, so it has to run before Access needs one.
 */
#include "AccessJanusClient.h"

#include "Access.h"
#include "DeviceDescription.h"
#include "DeviceHandler.h"
#include "DeviceObject.h"
#include "TLAbstractJanusManager.h"

AccessJanusClient::AccessJanusClient(const QString &identifier, const QString &secondName, const QVariant &room,
                                     QObject *parent)
    : AccessVideoRoomClient(parent)
    , m_manager(new TLAbstractJanusManager(identifier, secondName, room, this))
{
    connect(m_manager.data(), &TLAbstractJanusManager::sendMessageToJanus, this,
            &AccessVideoRoomClient::sendMessageToJanus);
    // Registered before the signal goes on, so that a listener can already look the device up.
    connect(m_manager.data(), &TLAbstractJanusManager::addDeviceObject, this, [this](DeviceObject *device) {
        DeviceHandler::Shared()->addDeviceObject(device);
        Q_EMIT addDeviceObject(device);
    });
    // The reverse order of adding: listeners hear of the removal before the registry is told to
    // drop the device.
    connect(m_manager.data(), &TLAbstractJanusManager::removeDeviceObject, this, [this](DeviceObject *device) {
        Q_EMIT removeDeviceObject(device);
        DeviceHandler::Shared()->removeDeviceObject(device);
    });
    connect(m_manager.data(), &TLAbstractJanusManager::requestFailed, this, &AccessVideoRoomClient::requestFailed);
}

// The manager goes as a child of this object; the QPointer does not own it.
AccessJanusClient::~AccessJanusClient() = default;

void AccessJanusClient::install()
{
    OCC::Access::setVideoRoomClientFactory(
        [](const QString &identifier, const QString &secondName, const QVariant &room) -> AccessVideoRoomClient * {
            // Made without a parent, so its lifetime is up to whoever calls the factory.
            return new AccessJanusClient(identifier, secondName, room);
        });
}

void AccessJanusClient::listenToDevice(const QString &deviceDescription)
{
    m_manager->listenToDevice(DeviceDescription::fromJson(deviceDescription));
}

void AccessJanusClient::setPin(const QString &pin)
{
    m_manager->setPin(pin);
}

void AccessJanusClient::createSession()
{
    m_manager->createSession();
}

void AccessJanusClient::close()
{
    m_manager->close();
}

void AccessJanusClient::handleJanusMessage(QVariantMap msg)
{
    m_manager->handleJanusMessage(msg);
}
