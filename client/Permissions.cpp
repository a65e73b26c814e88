/*
 * Keeps one flag in step with the hub: connecting sends a request for it, the hub's updates set
 * it, and a disconnect clears it.
 */
#include "Permissions.h"

#include "ApplicationLogging.h"

namespace OCC {

namespace {

// Names both the outgoing question and the hub's update, so the two directions must change
// together.
const QString permissionRequest = QStringLiteral("permissionUpdate");
const QString stateKey = QStringLiteral("state");

}

Permissions::Permissions(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void Permissions::setPermission(bool value)
{
    if (m_permission == value)
        return;
    // Stored before the signal, so a slot that reads permission() sees the new value.
    m_permission = value;
    Q_EMIT permissionChanged(m_permission);
}

void Permissions::handleMessage(QVariantMap msg)
{
    if (msg.value(QStringLiteral("request")).toString() != permissionRequest)
        return;
    if (!msg.contains(stateKey))
        OCLOG_WARN("{}: the hub sent a permission update without its state; taking it as withdrawn",
                   metaObject()->className());
    // Without the key, value() gives an invalid QVariant, which toBool() turns into false.
    setPermission(msg.value(stateKey).toBool());
    OCLOG_INFO("{}: the hub {} this laptop control of its canvas", metaObject()->className(),
               m_permission ? "grants" : "withholds");
}

void Permissions::handleDisconnect()
{
    setPermission(false);
}

void Permissions::handleConnect()
{
    updatePermission();
}

void Permissions::updatePermission()
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), permissionRequest}});
}

}
