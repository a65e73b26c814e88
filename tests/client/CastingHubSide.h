#pragma once

// The hub's side of a casting session as the casting tests see it: admitting the laptop,
// watching the video it casts, sending touch-back requests and ending the session. The tests
// speak only to this interface, so the hub behind it can be the scripted TestHub or the real
// hub-side server role.

#include <QSize>
#include <QString>
#include <QVariantMap>

class CastingHubSide
{
public:
    virtual ~CastingHubSide() = default;

    // The hub is listening on the route it was made for.
    virtual bool ready() const = 0;
    // What the user types to reach this hub.
    virtual QString connectInfo() const = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual QString hubIdentifier() const = 0;

    // Video of the laptop's cast as decoded at the hub, counted since the stream arrived.
    virtual bool receivingVideo() = 0;
    virtual int framesReceived() = 0;
    virtual QSize largestFrame() = 0;

    // A data-channel request to the laptop.
    virtual void sendPeerRequest(const QVariantMap &message) = 0;
    // Data-channel requests the laptop sent, by name.
    virtual QList<QVariantMap> peerRequests(const QString &request) const = 0;

    virtual void endSession(const QString &reason) = 0;

    // Offers the laptop made since the hub last admitted it; -1 where the hub does not tell.
    virtual int offersSinceAdmission() const { return -1; }
};
