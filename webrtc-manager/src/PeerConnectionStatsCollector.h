#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include <api/stats/rtc_stats_collector_callback.h>
#include <api/stats/rtc_stats_report.h>

// Turns the library's statistics reports of one peer connection into diagnostic log lines: frame
// rates per track, byte rates per RTP stream and per transport, and the stream entries as JSON.
// The library reports running totals; the counters of the previous report turn them into rates
// over the interval between two requests.
//
// The library calls it on its signalling thread, the only place its counters are touched.
// Made with rtc::make_ref_counted<PeerConnectionStatsCollector>(); the peer connection holds it.
class PeerConnectionStatsCollector : public webrtc::RTCStatsCollectorCallback
{
public:
    // How often the peer connection asks for a report; rates are per second of it.
    static constexpr int intervalMs = 4000;

    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &report) override;

    // The bytes the transports have received so far (media, data; not ICE's own checks), as the
    // newest report gave them. Read from any thread.
    quint64 transportBytesReceived() const { return m_transportBytesReceived.load(std::memory_order_relaxed); }

private:
    struct StatsEntry
    {
        quint64 bytesSent = 0;
        quint64 bytesReceived = 0;
        quint32 framesSent = 0;
        quint32 framesReceived = 0;
        quint32 framesDecoded = 0;
    };

    // By statistics id, for the life of the connection.
    QMap<QString, StatsEntry> m_previous;
    std::atomic<quint64> m_transportBytesReceived {0};
};
