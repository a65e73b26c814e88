/*
 * Declares a signalling component whose string properties describe the current hub and notify on
 * change, so bound views follow a login or a disconnect by themselves. Hub messages and
 * disconnects come in through the overridden slots, while the public setters let other code write
 * the same fields. The formatted key has neither setter nor field, as it is derived from the key
 * at each read.
 */
#pragma once

#include "OrbicasterSignalingComponent.h"

#include <QString>

namespace OCC {

// The identity of the hub that admitted this client, for the session screens and the recent
// connections.
class ConnectionSettings : public OrbicasterSignalingComponent
{
    Q_OBJECT
    Q_PROPERTY(QString deviceIdentifier READ deviceIdentifier WRITE setDeviceIdentifier NOTIFY deviceIdentifierChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString IP READ IP WRITE setIP NOTIFY IPChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString macAddress READ macAddress WRITE setMacAddress NOTIFY macAddressChanged)
    Q_PROPERTY(QString zkdeckVersion READ zkdeckVersion WRITE setZkdeckVersion NOTIFY zkdeckVersionChanged)
    Q_PROPERTY(QString formattedKey READ formattedKey NOTIFY formattedKeyChanged)

public:
    // The connection web service whose links carry a hub key and password.
    static const QString defaultConnectionHost;

    explicit ConnectionSettings(QObject *parent = nullptr);

    QString deviceIdentifier() const { return m_deviceIdentifier; }
    // The value outlives a disconnect, since clearHub leaves it as it is.
    void setDeviceIdentifier(const QString &value);
    QString name() const { return m_name; }
    void setName(const QString &value);
    QString IP() const { return m_IP; }
    void setIP(const QString &value);
    QString key() const { return m_key; }
    void setKey(const QString &value);
    QString macAddress() const { return m_macAddress; }
    void setMacAddress(const QString &value);
    QString zkdeckVersion() const { return m_zkdeckVersion; }
    void setZkdeckVersion(const QString &value);

    QString formattedKey() const;
    // The text copyConnectionInfo puts on the clipboard, for a given password.
    QString connectionInfoText(const QString &password) const;

Q_SIGNALS:
    void deviceIdentifierChanged(QString value);
    void nameChanged(QString value);
    void IPChanged(QString value);
    void keyChanged(QString value);
    void macAddressChanged(QString value);
    void zkdeckVersionChanged(QString value);
    void formattedKeyChanged();
    // Emitted for each accepted "validPassword" message, even when the same hub answers again and
    // the field signals stay silent.
    void recievedConnectionSettings();

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void copyConnectionInfo();
    // Must stay connected to keyChanged: views bound to formattedKey get no other notice.
    void onKeyChanged();

private:
    // Works through the setters, so a field that held a value signals its change to empty.
    void clearHub();

    QString m_deviceIdentifier;
    QString m_name;
    QString m_IP;
    // Kept in the case it was given in; upper case is applied on output.
    QString m_key;
    QString m_macAddress;
    QString m_zkdeckVersion;
};

}
