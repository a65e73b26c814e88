/*
 * Mirrors the hub's meeting status in three properties: handleConnect() asks for it, and each
 * managedVC message overwrites all three through setters that signal only a change.
 */
#include "ManagedVC.h"

#include "ApplicationLogging.h"

namespace OCC {

namespace {

// The keys as the hub's message spells them. One that differs from the hub's reads as missing and
// clears its value.
const QString typeKey = QStringLiteral("managedVCType");
const QString urlKey = QStringLiteral("managedVCUrl");
const QString activeKey = QStringLiteral("vcModeActive");

}

ManagedVC::ManagedVC(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void ManagedVC::setManagedVCType(const QString &value)
{
    if (m_managedVCType == value)
        return;
    m_managedVCType = value;
    Q_EMIT managedVCTypeChanged(m_managedVCType);
}

void ManagedVC::setManagedVCUrl(const QString &value)
{
    if (m_managedVCUrl == value)
        return;
    m_managedVCUrl = value;
    Q_EMIT managedVCUrlChanged(m_managedVCUrl);
}

void ManagedVC::setVcModeActive(bool value)
{
    if (m_vcModeActive == value)
        return;
    m_vcModeActive = value;
    Q_EMIT vcModeActiveChanged(m_vcModeActive);
}

void ManagedVC::handleMessage(QVariantMap msg)
{
    if (msg.value(QStringLiteral("request")).toString() != QLatin1String("managedVC"))
        return;
    // A missing key clears its value: the hub sends the whole status every time, so an absent
    // link means there is no meeting to offer.
    if (!msg.contains(typeKey) || !msg.contains(urlKey) || !msg.contains(activeKey))
        OCLOG_WARN("{}: the hub's meeting status lacks some of its values; they read as empty", metaObject()->className());
    // The values change one after another, so a slot on managedVCTypeChanged still reads the old
    // link and mode. The mode goes last: when vcModeActiveChanged fires, type and link are those
    // of the same message.
    setManagedVCType(msg.value(typeKey).toString());
    setManagedVCUrl(msg.value(urlKey).toString());
    setVcModeActive(msg.value(activeKey).toBool());
}

void ManagedVC::handleConnect()
{
    sendRequest(QStringLiteral("needManagedVCStatus"));
}

}
