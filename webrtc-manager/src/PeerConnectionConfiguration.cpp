/*
 * Builds the native configuration from QSettings. build() asks iceServer() for one list of URLs
 * with one username and password and turns them into a single ICE server entry; iceServerUrls()
 * takes the same way and keeps only the URLs. The store is opened anew on each call, so a changed
 * setting reaches the next configuration, not one already returned.
 */
#include "PeerConnectionConfiguration.h"

#include "WebRTCLogging.h"

#include <QSettings>
#include <QVariant>

namespace {

QString relayUrl(const QString &host, int port)
{
    // Host h with port 80 gives turn:h:80.
    return QStringLiteral("turn:%1:%2").arg(host).arg(port);
}

void appendRelay(QStringList &urls, const QString &host, int port)
{
    if (!host.trimmed().isEmpty())
        urls.append(relayUrl(host.trimmed(), port));
}

}

PeerConnectionConfiguration::IceServer PeerConnectionConfiguration::iceServer()
{
    const QSettings store;
    IceServer server;

    const QString overrideKey = QStringLiteral("webRTCSTUNServerUrls");
    // The key's presence decides, not its content: a stored list with only blank entries still
    // returns from here, and build() then adds no server.
    if (store.contains(overrideKey)) {
        qCDebug(lcWebRTC, "PeerConnection: Override default STUN server urls");
        for (const QString &url : store.value(overrideKey).toStringList()) {
            if (!url.trimmed().isEmpty())
                server.urls.append(url.trimmed());
        }
        server.username = store.value(QStringLiteral("webRTCSTUNServerUsername")).toString();
        server.password = store.value(QStringLiteral("webRTCSTUNServerPassword")).toString();
        return server;
    }

    if (store.value(QStringLiteral("webRTCSTUNServerDeveloper"), false).toBool()) {
        qCDebug(lcWebRTC, "PeerConnection: Override default STUN server urls with developer server");
        const QString host = store.value(QStringLiteral("webRTCRelayHostDeveloper"), defaultRelayHostDeveloper()).toString();
        appendRelay(server.urls, host, relayPortPrimary);
        appendRelay(server.urls, host, relayPortFallback);
    } else {
        qCDebug(lcWebRTC, "PeerConnection: Using default STUN server urls");
        const QString hostA = store.value(QStringLiteral("webRTCRelayHostA"), defaultRelayHostA()).toString();
        const QString hostB = store.value(QStringLiteral("webRTCRelayHostB"), defaultRelayHostB()).toString();
        // The order is kept in the entry: with host A blank and host B set to b, the list is
        // turn:b:80, then turn:b:3478.
        appendRelay(server.urls, hostA, relayPortPrimary);
        appendRelay(server.urls, hostB, relayPortFallback);
        appendRelay(server.urls, hostB, relayPortPrimary);
    }
    server.username = store.value(QStringLiteral("webRTCRelayUsername"), defaultRelayUsername()).toString();
    server.password = store.value(QStringLiteral("webRTCRelayPassword"), defaultRelayPassword()).toString();
    return server;
}

QStringList PeerConnectionConfiguration::iceServerUrls()
{
    return iceServer().urls;
}

webrtc::PeerConnectionInterface::RTCConfiguration PeerConnectionConfiguration::build()
{
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    // Our hub role and the gateway both speak Unified Plan; streams travel as tracks.
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;

    const IceServer server = iceServer();
    if (!server.urls.isEmpty()) {
        webrtc::PeerConnectionInterface::IceServer entry;
        // One entry takes all the URLs because they share one login.
        for (const QString &url : server.urls)
            entry.urls.push_back(url.toStdString());
        entry.username = server.username.toStdString();
        entry.password = server.password.toStdString();
        config.servers.push_back(entry);
    }

    // This only ever switches the flag on; otherwise the library's own default stays.
    if (QSettings().value(QStringLiteral("webRTCSTUNNoLocal"), false).toBool()) {
        qCDebug(lcWebRTC, "PeerConnection: Default set to disallow local connections");
        config.disable_link_local_networks = true;
    }
    return config;
}
