#pragma once

// The library's own counters of one video cast, read from both ends of a peer connection in the
// same process: what the encoder, the pacer, the jitter buffer and the decoder say about the
// frames they handled. The library keeps running totals; two readings turn them into per-frame
// figures over the interval between them.

#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>

#include <cstdint>
#include <map>
#include <string>

class PipelineStats
{
public:
    // Running totals at one moment (video streams only; zero where the library had none).
    struct Reading
    {
        // The sender's outbound video stream.
        uint32_t framesEncoded = 0;
        uint32_t keyFramesEncoded = 0;
        uint32_t hugeFramesSent = 0;
        double encodeSeconds = 0.0;
        uint64_t bytesSent = 0;
        uint32_t packetsSent = 0;
        double packetSendDelaySeconds = 0.0;
        uint64_t qpSumSent = 0;
        double targetBitrate = 0.0;
        std::map<std::string, double> qualityLimitationSeconds;
        std::string qualityLimitationReason;
        std::string encoderImplementation;
        std::string sentContentType;
        // The receiver's inbound video stream.
        uint32_t framesDecoded = 0;
        uint32_t framesDropped = 0;
        double decodeSeconds = 0.0;
        double processingDelaySeconds = 0.0;
        double interFrameDelaySeconds = 0.0;
        double squaredInterFrameDelaySeconds = 0.0;
        double jitterBufferDelaySeconds = 0.0;
        uint64_t jitterBufferEmitted = 0;
        uint32_t nacksSent = 0;
        uint32_t pliSent = 0;
        // The transport's current round trip, from the sender's candidate pair.
        double roundTripSeconds = 0.0;
        bool complete = false;
    };

    // Per-frame figures between two readings; a field without frames behind it stays 0.
    struct Interval
    {
        double encodeMs = 0.0;
        double packetSendDelayMs = 0.0;
        double frameKiB = 0.0;
        double sentKbps = 0.0;
        double targetKbps = 0.0;
        double qp = 0.0;
        uint32_t keyFrames = 0;
        uint32_t hugeFrames = 0;
        double decodeMs = 0.0;
        double processingMs = 0.0;
        double interFrameMs = 0.0;
        // The spread of the time between decoded frames: how evenly they come out.
        double interFrameDeviationMs = 0.0;
        double jitterBufferMs = 0.0;
        uint32_t framesDropped = 0;
        uint32_t nacks = 0;
        uint32_t plis = 0;
        double roundTripMs = 0.0;
        // Share of the interval the encoder was held back by each reason ("bandwidth", "cpu").
        double bandwidthLimitedShare = 0.0;
        double cpuLimitedShare = 0.0;
    };

    // Asks both connections for a report and waits for them (on the caller's thread, which must
    // not be the library's signalling thread); complete is false when one did not come in time.
    static Reading read(const rtc::scoped_refptr<webrtc::PeerConnectionInterface> &sender,
                        const rtc::scoped_refptr<webrtc::PeerConnectionInterface> &receiver, int timeoutMs = 5000);

    static Interval between(const Reading &before, const Reading &after, double seconds);
};
