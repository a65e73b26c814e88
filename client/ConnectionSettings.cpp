/*
 * Keeps what an admitting hub says about itself and turns it into text for the screen and the
 * clipboard. A "validPassword" message fills five hub fields through setters that check for
 * change, then announces the set as a whole; a disconnect empties the same five. The key also has
 * a formatted form, computed on demand, so a key change is passed on as a change of that form too.
 * The device identifier stands outside this cycle: neither the message nor the disconnect touches
 * it.
 */
#include "ConnectionSettings.h"

#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "TLCommon.h"

namespace OCC {

const QString ConnectionSettings::defaultConnectionHost = QStringLiteral("connect.q7n.example");

// The member is stored before the signal goes out, so a slot that reads the property back sees the
// new value. An equal value ends the call early, which also keeps two-way bindings from looping.
#define OCC_STRING_SETTER(Setter, member, Signal)                                                                      \
    void ConnectionSettings::Setter(const QString &value)                                                              \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT Signal(member);                                                                                         \
    }

OCC_STRING_SETTER(setDeviceIdentifier, m_deviceIdentifier, deviceIdentifierChanged)
OCC_STRING_SETTER(setName, m_name, nameChanged)
OCC_STRING_SETTER(setIP, m_IP, IPChanged)
OCC_STRING_SETTER(setKey, m_key, keyChanged)
OCC_STRING_SETTER(setMacAddress, m_macAddress, macAddressChanged)
OCC_STRING_SETTER(setZkdeckVersion, m_zkdeckVersion, zkdeckVersionChanged)

#undef OCC_STRING_SETTER

ConnectionSettings::ConnectionSettings(QObject *parent)
    : OrbicasterSignalingComponent(parent)
{
    // The strings are still empty here, so the setters find no change and emit nothing.
    clearHub();
    connect(this, &ConnectionSettings::keyChanged, this, &ConnectionSettings::onKeyChanged);
}

void ConnectionSettings::clearHub()
{
    setZkdeckVersion(QString());
    setName(QString());
    setIP(QString());
    setKey(QString());
    setMacAddress(QString());
}

void ConnectionSettings::onKeyChanged()
{
    Q_EMIT formattedKeyChanged();
}

QString ConnectionSettings::formattedKey() const
{
    // The key "abcd1234" gives "ABCD-1234"; without a key just the dash is left.
    return m_key.left(4).toUpper() + QLatin1Char('-') + m_key.right(4).toUpper();
}

void ConnectionSettings::handleMessage(QVariantMap msg)
{
    if (NetworkConnection::metaRequest(msg) != QLatin1String("validPassword"))
        return;
    setZkdeckVersion(MessageEnvelope::metaValue(msg, QStringLiteral("zkdeckVersion")));
    setName(MessageEnvelope::metaValue(msg, QStringLiteral("displayName")));
    setIP(MessageEnvelope::metaValue(msg, QStringLiteral("localIPAddress")));
    setKey(MessageEnvelope::metaValue(msg, QStringLiteral("groupName")));
    setMacAddress(MessageEnvelope::metaValue(msg, QStringLiteral("macAddress")));
    // Comes after the five setters, so a listener finds the whole set in place.
    Q_EMIT recievedConnectionSettings();
}

void ConnectionSettings::handleDisconnect()
{
    clearHub();
}

QString ConnectionSettings::connectionInfoText(const QString &password) const
{
    const QString host = settingValue(QStringLiteral("connectionWebHost"), defaultConnectionHost).toString();
    // Key and password are filled in by one two-argument call, so a "%1" inside either is not
    // taken for a placeholder. The link carries the upper-case key without the dash of
    // formattedKey.
    const QString link = QStringLiteral("https://%1").arg(host) + QStringLiteral("/%1/%2/").arg(m_key.toUpper(), password);
    QString text = QStringLiteral("%1\n%2\n%3")
                       .arg(link, QStringLiteral("Device Name: %1").arg(m_name),
                            QStringLiteral("Orbicaster Key: %1").arg(formattedKey()));
    if (!password.isEmpty())
        text = QStringLiteral("%1\n%2").arg(text, QStringLiteral("Password: %1").arg(password));
    return text;
}

void ConnectionSettings::copyConnectionInfo()
{
    // The user asked for the password to be shared: it goes to the clipboard, never to a log.
    TLCommon::copyToClipboard(connectionInfoText(clientManager()->passwordValidation()->password()));
}

}
