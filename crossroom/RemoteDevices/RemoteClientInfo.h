#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// Where a device's video room is reached: the bridge key through which its room's gateway is
// spoken to and the room number there. Travels as compact JSON in "remoteClientInfo".
class RemoteClientInfo
{
public:
    RemoteClientInfo() = default;
    explicit RemoteClientInfo(const QString &identifier);
    // This device: its identifier and display name, nothing about a room yet.
    static RemoteClientInfo local();

    // "identifier", "displayName", "janusName", "relayKey" only when not empty, "roomNumber" only
    // when not null, "useRelay" always.
    QString toJson() const;
    // Every member present replaces its default; text that is no JSON object gives the defaults.
    static RemoteClientInfo fromJson(const QString &text);

    QString identifier;
    QString displayName;
    QString janusName;
    QVariant roomNumber;
    bool useRelay = false;
    QString relayKey;
};

Q_DECLARE_METATYPE(RemoteClientInfo)
