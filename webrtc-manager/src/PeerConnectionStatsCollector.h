#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>

#include <api/stats/rtc_stats_collector_callback.h>
#include <api/stats/rtc_stats_report.h>

// Turns the library's statistics reports of one peer connection into diagnostic log lines: frame
// rates per track, byte rates per RTP stream and per transport, and the stream entries as JSON.
// For sent video it also says what the encoder made (frames, key frames), what the other side
// asked for (picture loss and full-frame requests) and what its receiver reports showed.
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

    // The running totals of the video this connection sends, over all its video streams, as the
    // newest report gave them: the signs that a cast gets through.
    struct SentVideo
    {
        // Reports delivered so far: a reading with the same number says nothing new.
        quint64 reports = 0;
        quint32 framesEncoded = 0;
        quint32 keyFramesEncoded = 0;
        quint64 bytesSent = 0;
        quint32 pliReceived = 0;
        quint32 firReceived = 0;
        // The other side's receiver reports about it: how many measured a round trip, and when the
        // newest arrived (microseconds, 0 before any).
        qint64 receiverReports = 0;
        qint64 lastReceiverReportUs = 0;
        // Packets of it the other side reported lost so far.
        qint64 packetsLost = 0;
        // At least one video stream is being sent.
        bool sending = false;
    };
    // Read from any thread.
    SentVideo sentVideo() const;

    // Called on the library's thread after each report has been taken in. Set before the first
    // request.
    void setDelivered(std::function<void()> delivered) { m_delivered = std::move(delivered); }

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
    std::function<void()> m_delivered;
    mutable std::mutex m_sentVideoMutex;
    SentVideo m_sentVideo;
};
