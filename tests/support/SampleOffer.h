#pragma once

// A laptop's offer of an audio section and a second section that starts with mediaLine, in the
// form the WebRTC library writes its own offers: the attributes of the second section follow its
// media line (a video section's codec, an older data section's sctpmap, otherwise a data section).

#include <QLatin1String>
#include <QString>

namespace SampleOffer {

inline QString offerWith(const QString &mediaLine)
{
    const QString transport = QStringLiteral(
        "c=IN IP4 0.0.0.0\r\n"
        "a=ice-ufrag:Rk7d\r\n"
        "a=ice-pwd:e2Fq1nS0l9ZyJ6cQ3vB8xW4t\r\n"
        "a=ice-options:trickle\r\n"
        "a=fingerprint:sha-256 "
        "5B:1C:3E:8A:9F:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:10:32:54\r\n"
        "a=setup:actpass\r\n");
    QString second;
    if (mediaLine.startsWith(QLatin1String("m=video")))
        second = QStringLiteral("a=mid:1\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:96 VP8/90000\r\n");
    else if (mediaLine.contains(QLatin1String("DTLS/SCTP 5000")))
        second = QStringLiteral("a=mid:1\r\na=sctpmap:5000 webrtc-datachannel 1024\r\n");
    else
        second = QStringLiteral("a=mid:1\r\na=sctp-port:5000\r\na=max-message-size:262144\r\n");
    return QStringLiteral("v=0\r\n"
                          "o=- 4215798455172431946 2 IN IP4 127.0.0.1\r\n"
                          "s=-\r\n"
                          "t=0 0\r\n"
                          "a=group:BUNDLE 0 1\r\n"
                          "a=msid-semantic: WMS\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n")
           + transport
           + QStringLiteral("a=rtcp:9 IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n")
           + mediaLine + QStringLiteral("\r\n") + transport + second;
}

} // namespace SampleOffer
