/*
 * Gives the protocol components their common way to send requests, and connect and disconnect
 * handlers that do nothing until a subclass with state to set up or drop overrides them.
 */
#include "OrbicasterComponent.h"

#include "OrbicasterClientManager.h"

namespace OCC {

OrbicasterComponent::OrbicasterComponent(QObject *parent)
    : QObject(parent)
{
}

OrbicasterClientManager *OrbicasterComponent::clientManager()
{
    if (!m_clientManager)
        m_clientManager = OrbicasterClientManager::instance();
    return m_clientManager;
}

void OrbicasterComponent::sendRequest(const QString &request, const QVariantMap &payload)
{
    QVariantMap msg = payload;
    // Inserted last, so it replaces a "request" key the payload may already hold.
    msg.insert(QStringLiteral("request"), request);
    Q_EMIT sendMessage(msg);
}

void OrbicasterComponent::handleDisconnect()
{
}

void OrbicasterComponent::handleConnect()
{
}

}
