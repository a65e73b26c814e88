/*
 * Goes through each statistics report once, logs its entries and sums up the figures that other
 * threads may read. Rates come from m_previous, which keeps the last totals by statistics id and
 * is used without a lock, since only the delivery callback touches it. The sums are gathered in
 * locals and published after the loop, the transport bytes through an atomic and the sent video
 * under a mutex. The delivered callback runs last, so whoever it wakes finds the new figures in
 * place.
 */
#include "PeerConnectionStatsCollector.h"

#include "WebRTCLogging.h"

#include <api/stats/rtcstats_objects.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// 4000 ms gives 4. The division drops fractions and the result is a divisor below, so the interval
// has to be whole seconds and at least 1000 ms.
constexpr quint64 intervalSeconds = PeerConnectionStatsCollector::intervalMs / 1000;

// A member the library left undefined has no value to read, so it becomes 0 or an empty string and
// adds nothing to sums and rates.
template<typename T>
T valueOf(const webrtc::RTCStatsMember<T> &member)
{
    return member.is_defined() ? *member : T();
}

// A counter that went backwards (a restarted stream) counts as no traffic, not as a wrap-around.
template<typename T>
T increase(T now, T before)
{
    // From 100 to 900 gives 800; from 900 back to 100 gives 0, where plain unsigned subtraction
    // would give a huge number.
    return now > before ? T(now - before) : T(0);
}

// The figures keep the width they have always been logged with.
unsigned long logged(quint64 value)
{
    // Keeps the low 32 bits, so 4294967296 would print as 0; the outer cast gives the type that
    // %lu expects.
    return static_cast<unsigned long>(static_cast<quint32>(value));
}

}

void PeerConnectionStatsCollector::OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &report)
{
    qCDebug(lcWebRTC, "------- Peer connection stats ----");
    // These start from zero with each report: the library's figures are already totals, and adding
    // them to the last sums would count them twice.
    quint64 transportReceived = 0;
    SentVideo sentVideo;
    for (const webrtc::RTCStats &stats : *report) {
        const char *type = stats.type();
        const QString id = QString::fromStdString(stats.id());
        const QByteArray idText = id.toUtf8();

        if (std::strcmp(type, webrtc::RTCMediaStreamTrackStats::kType) == 0) {
            // An id not seen before gets an entry of zeros, so its first rate spreads the whole
            // total over one interval: 120 frames already sent show as 30 per second.
            StatsEntry &previous = m_previous[id];
            const auto &track = stats.cast_to<webrtc::RTCMediaStreamTrackStats>();
            const quint32 sent = valueOf(track.frames_sent);
            const quint32 received = valueOf(track.frames_received);
            const quint32 decoded = valueOf(track.frames_decoded);
            qCDebug(lcWebRTC, "track(%s) %s=%s frame rate sent=%g received=%g decoded=%g",
                    valueOf(track.kind).c_str(), idText.constData(), valueOf(track.track_identifier).c_str(),
                    increase(sent, previous.framesSent) / double(intervalSeconds),
                    increase(received, previous.framesReceived) / double(intervalSeconds),
                    increase(decoded, previous.framesDecoded) / double(intervalSeconds));
            // Stored only after the log line has used the old values; any earlier and every rate
            // would be 0.
            previous.framesSent = sent;
            previous.framesReceived = received;
            previous.framesDecoded = decoded;
        } else if (std::strcmp(type, webrtc::RTCInboundRTPStreamStats::kType) == 0) {
            StatsEntry &previous = m_previous[id];
            const auto &inbound = stats.cast_to<webrtc::RTCInboundRTPStreamStats>();
            const quint64 received = valueOf(inbound.bytes_received);
            const quint64 rate = increase(received, previous.bytesReceived) / intervalSeconds;
            qCDebug(lcWebRTC, "inbound(%s) %s=%u bitrate received=%lukbps", valueOf(inbound.kind).c_str(),
                    idText.constData(), valueOf(inbound.ssrc), logged(rate / 1000));
            previous.bytesReceived = received;
            previous.bytesSent = 0;
        } else if (std::strcmp(type, webrtc::RTCOutboundRTPStreamStats::kType) == 0) {
            StatsEntry &previous = m_previous[id];
            const auto &outbound = stats.cast_to<webrtc::RTCOutboundRTPStreamStats>();
            const quint64 sent = valueOf(outbound.bytes_sent);
            const quint64 rate = increase(sent, previous.bytesSent) / intervalSeconds;
            qCDebug(lcWebRTC, "outbound(%s) %s=%u bitrate sent=%lukbps", valueOf(outbound.kind).c_str(),
                    idText.constData(), valueOf(outbound.ssrc), logged(rate / 1000));
            previous.bytesSent = sent;
            previous.bytesReceived = 0;
            if (valueOf(outbound.kind) == "video") {
                // Running totals: whether a cast gets through shows in how they move.
                const quint32 frames = valueOf(outbound.frames_encoded);
                const quint32 keyFrames = valueOf(outbound.key_frames_encoded);
                const quint32 pli = valueOf(outbound.pli_count);
                const quint32 fir = valueOf(outbound.fir_count);
                qCDebug(lcWebRTC, "outbound(video) %s=%u frames encoded=%u key frames encoded=%u pli received=%u fir received=%u",
                        idText.constData(), valueOf(outbound.ssrc), frames, keyFrames, pli, fir);
                // Set by the mere presence of an outbound video entry, even while its counters are
                // still 0.
                sentVideo.sending = true;
                // A connection may send several video streams: 300 and 200 encoded frames add up
                // to 500.
                sentVideo.framesEncoded += frames;
                sentVideo.keyFramesEncoded += keyFrames;
                sentVideo.bytesSent += sent;
                sentVideo.pliReceived += pli;
                sentVideo.firReceived += fir;
            }
        } else if (std::strcmp(type, webrtc::RTCRemoteInboundRtpStreamStats::kType) == 0) {
            const auto &remote = stats.cast_to<webrtc::RTCRemoteInboundRtpStreamStats>();
            const std::string kind = valueOf(remote.kind);
            const qint32 measured = valueOf(remote.round_trip_time_measurements);
            // The entry's time is that of the newest receiver report it was made from.
            qCDebug(lcWebRTC, "remote-inbound(%s) %s=%u receiver reports=%d packets lost=%d round trip=%gs",
                    kind.c_str(), idText.constData(), valueOf(remote.ssrc), measured, valueOf(remote.packets_lost),
                    valueOf(remote.round_trip_time));
            if (kind == "video") {
                sentVideo.receiverReports += measured;
                sentVideo.packetsLost += valueOf(remote.packets_lost);
                // Times are not summed: across several streams the latest one counts.
                sentVideo.lastReceiverReportUs = std::max<qint64>(sentVideo.lastReceiverReportUs, stats.timestamp_us());
            }
        } else if (std::strcmp(type, webrtc::RTCTransportStats::kType) == 0) {
            StatsEntry &previous = m_previous[id];
            const auto &transport = stats.cast_to<webrtc::RTCTransportStats>();
            const quint64 sent = valueOf(transport.bytes_sent);
            const quint64 received = valueOf(transport.bytes_received);
            // Adds the running total, not the increase, so the published sum covers all transports
            // in this report.
            transportReceived += received;
            const quint64 sentRate = increase(sent, previous.bytesSent) / intervalSeconds;
            const quint64 receivedRate = increase(received, previous.bytesReceived) / intervalSeconds;
            // The larger unit is used only above 1000: a rate of 1000 is printed whole, and 2500
            // is printed as 2 because the division drops the rest.
            qCDebug(lcWebRTC, "transport %s bitrate sent=%lu%s received=%lu%s", idText.constData(),
                    logged(sentRate > 1000 ? sentRate / 1000 : sentRate), sentRate > 1000 ? "kbps" : "bps",
                    logged(receivedRate > 1000 ? receivedRate / 1000 : receivedRate),
                    receivedRate > 1000 ? "kbps" : "bps");
            previous.bytesSent = sent;
            previous.bytesReceived = received;
        } else if (std::strcmp(type, webrtc::RTCMediaStreamStats::kType) == 0) {
            qCDebug(lcWebRTC, "%s", stats.ToJson().c_str());
        }
    }
    qCDebug(lcWebRTC, " ------- --------------------- ----");
    // Relaxed order is enough, as readers take this number by itself and infer nothing from it
    // about other data.
    m_transportBytesReceived.store(transportReceived, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> locker(m_sentVideoMutex);
        // The one field that builds on the previous report. It has to be taken over before the
        // assignment below replaces the old struct, or the count would stay at 1.
        sentVideo.reports = m_sentVideo.reports + 1;
        m_sentVideo = sentVideo;
    }
    // Called after the lock is released, so the callback may call sentVideo() itself; with this
    // non-recursive mutex still held, that would deadlock. Without a callback set, nothing is
    // called.
    if (m_delivered)
        m_delivered();
}

PeerConnectionStatsCollector::SentVideo PeerConnectionStatsCollector::sentVideo() const
{
    std::lock_guard<std::mutex> locker(m_sentVideoMutex);
    // The copy is made under the lock, so all its fields come from the same report.
    return m_sentVideo;
}
