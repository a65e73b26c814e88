#pragma once

#include <QString>
#include <QStringList>

#include <api/peer_connection_interface.h>

// The native configuration every peer connection is made with, read from the per-user settings
// store (not the in-memory overrides) each time a peer connection is made.
//
// ICE servers, first match wins:
//  - "webRTCSTUNServerUrls" present: exactly those URLs, with the credentials
//    "webRTCSTUNServerUsername" / "webRTCSTUNServerPassword" (none by default);
//  - "webRTCSTUNServerDeveloper" true: the developer relay (setting "webRTCRelayHostDeveloper")
//    on ports 3478 and 80;
//  - otherwise relay A (setting "webRTCRelayHostA") on 3478, relay B ("webRTCRelayHostB") on 80
//    and 3478.
// The built-in relays share the credentials "webRTCRelayUsername" / "webRTCRelayPassword", which
// are handed to those relays only, never to servers named by the override list. The relay hosts
// are deployment values with no default here: a relay without a host is left out, and so is a
// server entry without any URL (the library refuses to build a connection around one).
//
// "webRTCSTUNNoLocal" true keeps link-local interfaces out of candidate gathering.
class PeerConnectionConfiguration
{
public:
    static webrtc::PeerConnectionInterface::RTCConfiguration build();

    // The ICE server URLs build() would use (for logs and tests).
    static QStringList iceServerUrls();

    static constexpr int relayPortPrimary = 3478;
    static constexpr int relayPortFallback = 80;

    // The one place where the built-in defaults of deployment values live.
    static QString defaultRelayHostA() { return QString(); }
    static QString defaultRelayHostB() { return QString(); }
    static QString defaultRelayHostDeveloper() { return QString(); }
    static QString defaultRelayUsername() { return QStringLiteral("mzpath"); }
    static QString defaultRelayPassword() { return QStringLiteral("Kp9x42w"); }

private:
    struct IceServer
    {
        QStringList urls;
        QString username;
        QString password;
    };
    static IceServer iceServer();
};
