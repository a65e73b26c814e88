/*
 * Turns the library's asynchronous statistics reports into plain numbers. A reading requests one
 * report from each connection, blocks until both arrive or a shared deadline passes, and copies
 * the video figures out. Two such readings, taken in order around a timed stretch, are then
 * subtracted and divided by the frames, packets or seconds in between. A reading is marked
 * complete only when both reports came, and without two complete readings the interval stays all
 * zero.
 */
#include "PipelineStats.h"

#include <api/stats/rtc_stats_collector_callback.h>
#include <api/stats/rtc_stats_report.h>
#include <api/stats/rtcstats_objects.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace {

// Members are optional in a report, and reading an undefined one is not allowed, so an absent
// value becomes zero, false or an empty string or map.
template<typename T>
T valueOf(const webrtc::RTCStatsMember<T> &member)
{
    return member.is_defined() ? *member : T();
}

// Hands the report over to the thread that asked; the library calls it on its signalling thread.
class ReportPromise : public webrtc::RTCStatsCollectorCallback
{
public:
    // Can be called once per object, since a promise gives out its future a single time; each
    // request therefore makes a new callback.
    std::future<rtc::scoped_refptr<const webrtc::RTCStatsReport>> future() { return m_promise.get_future(); }

    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &report) override
    {
        m_promise.set_value(report);
    }

private:
    std::promise<rtc::scoped_refptr<const webrtc::RTCStatsReport>> m_promise;
};

// Makes the asynchronous call blocking. Null means there was no connection or no report by the
// deadline.
rtc::scoped_refptr<const webrtc::RTCStatsReport> requestReport(webrtc::PeerConnectionInterface *connection,
                                                                std::chrono::steady_clock::time_point deadline)
{
    if (!connection)
        return nullptr;
    // Reference-counted, so that a report delivered after the wait has given up still finds a live
    // promise.
    auto callback = rtc::make_ref_counted<ReportPromise>();
    auto future = callback->future();
    connection->GetStats(callback.get());
    if (future.wait_until(deadline) != std::future_status::ready)
        return nullptr;
    return future.get();
}

}

PipelineStats::Reading PipelineStats::read(const rtc::scoped_refptr<webrtc::PeerConnectionInterface> &sender,
                                           const rtc::scoped_refptr<webrtc::PeerConnectionInterface> &receiver,
                                           int timeoutMs)
{
    Reading reading;
    // One deadline covers both requests: if the sender's report takes 3 of 5 seconds, the
    // receiver's has 2 left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto sent = requestReport(sender.get(), deadline);
    const auto received = requestReport(receiver.get(), deadline);
    if (!sent || !received)
        return reading;

    for (const auto *outbound : sent->GetStatsOfType<webrtc::RTCOutboundRTPStreamStats>()) {
        // Audio streams have the same statistics type and would otherwise overwrite the video
        // figures.
        if (valueOf(outbound->kind) != "video")
            continue;
        reading.framesEncoded = valueOf(outbound->frames_encoded);
        reading.keyFramesEncoded = valueOf(outbound->key_frames_encoded);
        reading.hugeFramesSent = valueOf(outbound->huge_frames_sent);
        reading.encodeSeconds = valueOf(outbound->total_encode_time);
        reading.bytesSent = valueOf(outbound->bytes_sent);
        reading.packetsSent = valueOf(outbound->packets_sent);
        reading.packetSendDelaySeconds = valueOf(outbound->total_packet_send_delay);
        reading.qpSumSent = valueOf(outbound->qp_sum);
        reading.targetBitrate = valueOf(outbound->target_bitrate);
        reading.qualityLimitationSeconds = valueOf(outbound->quality_limitation_durations);
        reading.qualityLimitationReason = valueOf(outbound->quality_limitation_reason);
        reading.encoderImplementation = valueOf(outbound->encoder_implementation);
        reading.sentContentType = valueOf(outbound->content_type);
    }
    for (const auto *pair : sent->GetStatsOfType<webrtc::RTCIceCandidatePairStats>()) {
        // Only a nominated pair counts, and one without a measurement yet leaves the round trip as
        // it was.
        if (valueOf(pair->nominated) && pair->current_round_trip_time.is_defined())
            reading.roundTripSeconds = *pair->current_round_trip_time;
    }
    for (const auto *inbound : received->GetStatsOfType<webrtc::RTCInboundRTPStreamStats>()) {
        if (valueOf(inbound->kind) != "video")
            continue;
        reading.framesDecoded = valueOf(inbound->frames_decoded);
        reading.framesDropped = valueOf(inbound->frames_dropped);
        reading.decodeSeconds = valueOf(inbound->total_decode_time);
        reading.processingDelaySeconds = valueOf(inbound->total_processing_delay);
        reading.interFrameDelaySeconds = valueOf(inbound->total_inter_frame_delay);
        reading.squaredInterFrameDelaySeconds = valueOf(inbound->total_squared_inter_frame_delay);
        reading.jitterBufferDelaySeconds = valueOf(inbound->jitter_buffer_delay);
        reading.jitterBufferEmitted = valueOf(inbound->jitter_buffer_emitted_count);
        reading.nacksSent = valueOf(inbound->nack_count);
        reading.pliSent = valueOf(inbound->pli_count);
    }
    // Set last, after both reports are in. It does not promise that a video stream was found in
    // them.
    reading.complete = true;
    return reading;
}

// `before` must be the earlier reading of the same connections, and `seconds` the time between the
// two.
PipelineStats::Interval PipelineStats::between(const Reading &before, const Reading &after, double seconds)
{
    Interval interval;
    if (!before.complete || !after.complete || seconds <= 0.0)
        return interval;
    // An interval in which nothing was counted gives 0 instead of a division by zero.
    const auto perFrame = [](double total, double frames) { return frames > 0 ? total / frames : 0.0; };
    const double encoded = double(after.framesEncoded - before.framesEncoded);
    const double bytes = double(after.bytesSent - before.bytesSent);
    // Seconds become milliseconds: 0.9 s more encoding time over 600 more frames is 1.5 ms a
    // frame.
    interval.encodeMs = 1000.0 * perFrame(after.encodeSeconds - before.encodeSeconds, encoded);
    // The pacer's delay is totalled per packet, so it is divided by packets, not frames.
    interval.packetSendDelayMs = 1000.0 * perFrame(after.packetSendDelaySeconds - before.packetSendDelaySeconds,
                                                   double(after.packetsSent - before.packetsSent));
    interval.frameKiB = perFrame(bytes, encoded) / 1024.0;
    // 7,500,000 bytes in 20 s make 3000 kbps.
    interval.sentKbps = bytes * 8.0 / 1000.0 / seconds;
    // The target is a current value, not a running total, so the later reading is used alone; the
    // round trip below is treated likewise.
    interval.targetKbps = after.targetBitrate / 1000.0;
    interval.qp = perFrame(double(after.qpSumSent - before.qpSumSent), encoded);
    interval.keyFrames = after.keyFramesEncoded - before.keyFramesEncoded;
    interval.hugeFrames = after.hugeFramesSent - before.hugeFramesSent;

    const double decoded = double(after.framesDecoded - before.framesDecoded);
    interval.decodeMs = 1000.0 * perFrame(after.decodeSeconds - before.decodeSeconds, decoded);
    interval.processingMs = 1000.0 * perFrame(after.processingDelaySeconds - before.processingDelaySeconds, decoded);
    interval.interFrameMs = 1000.0 * perFrame(after.interFrameDelaySeconds - before.interFrameDelaySeconds, decoded);
    const double meanSquare =
        perFrame(after.squaredInterFrameDelaySeconds - before.squaredInterFrameDelaySeconds, decoded);
    const double mean = interval.interFrameMs / 1000.0;
    // Deviation is the root of the mean square less the squared mean. Gaps of 20 and 40 ms give
    // 0.001 - 0.0009 = 0.0001 s², hence 10 ms. For even gaps rounding can push the difference just
    // below zero, where the root would be NaN, so it is held at 0.
    interval.interFrameDeviationMs = 1000.0 * std::sqrt(std::max(0.0, meanSquare - mean * mean));
    const double emitted = double(after.jitterBufferEmitted - before.jitterBufferEmitted);
    // Divided by the frames that left the jitter buffer, which need not equal those decoded.
    interval.jitterBufferMs = 1000.0 * perFrame(after.jitterBufferDelaySeconds - before.jitterBufferDelaySeconds, emitted);
    interval.framesDropped = after.framesDropped - before.framesDropped;
    interval.nacks = after.nacksSent - before.nacksSent;
    interval.plis = after.pliSent - before.pliSent;
    interval.roundTripMs = after.roundTripSeconds * 1000.0;

    // A reason missing from a reading counts as 0 s. With 4 s before and 9 s after, over 20 s, the
    // share is 0.25.
    const auto limited = [&](const char *reason) {
        const auto now = after.qualityLimitationSeconds.find(reason);
        const auto then = before.qualityLimitationSeconds.find(reason);
        const double spent = (now != after.qualityLimitationSeconds.end() ? now->second : 0.0)
            - (then != before.qualityLimitationSeconds.end() ? then->second : 0.0);
        return std::max(0.0, spent / seconds);
    };
    interval.bandwidthLimitedShare = limited("bandwidth");
    interval.cpuLimitedShare = limited("cpu");
    return interval;
}
