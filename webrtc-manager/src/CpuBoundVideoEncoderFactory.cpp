/*
 * Wraps the encoders of another factory so that their set-up gets a bounded processor count and
 * their frames honour the program's key-frame requests. A request raises a process-wide counter
 * and then calls the listeners; an encoder compares that counter with the value it last honoured
 * when its next frame comes, so a request needs no list of encoders. Set-up may run on the thread
 * of the shared memory reserve, which is also told when an encoder comes and goes. Questions about
 * formats and codec support go to the wrapped factory unchanged.
 */
#include "CpuBoundVideoEncoderFactory.h"

#include "EncoderMemoryReserve.h"

#include <api/video_codecs/video_codec.h>
#include <api/video_codecs/video_encoder.h>
#include <modules/video_coding/include/video_error_codes.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Only ever grows, so one comparison tells an encoder whether it has a request still to honour.
std::atomic<quint64> keyFramesRequested {0};
std::atomic<bool> requestedKeyFramesIgnored {false};

// Held while the listeners run, so removing one waits for a call under way.
std::mutex keyFrameListenersMutex;
std::map<int, std::function<void()>> keyFrameListeners;
// The last id given out, guarded by the mutex above. Ids start at 1, which leaves 0 to mean no
// listener.
int lastKeyFrameListener = 0;

// A null list asks for nothing in particular; otherwise one stream wanting a key frame is enough.
bool asksForKeyFrame(const std::vector<webrtc::VideoFrameType> *frameTypes)
{
    return frameTypes
           && std::find(frameTypes->begin(), frameTypes->end(), webrtc::VideoFrameType::kVideoFrameKey) != frameTypes->end();
}

// Passes everything through, except that InitEncode never offers more processors than the
// process has, and sets the encoder up where the memory prepared for it is.
class CpuBoundVideoEncoder : public webrtc::VideoEncoder
{
public:
    // Starting from the current count makes requests older than this encoder count as honoured.
    // While the reserve knows of a living encoder it prepares no further memory.
    explicit CpuBoundVideoEncoder(std::unique_ptr<webrtc::VideoEncoder> encoder)
        : m_encoder(std::move(encoder))
        , m_keyFramesMade(keyFramesRequested.load())
    {
        EncoderMemoryReserve::Shared()->encoderCreated();
    }
    ~CpuBoundVideoEncoder() override
    {
        // The encoder has to free its memory before the reserve hears of it: with no encoder and
        // no holder left, the reserve trims the heap, and blocks still in use could not go back to
        // the system.
        m_encoder.reset();
        EncoderMemoryReserve::Shared()->encoderDestroyed();
    }

    void SetFecControllerOverride(webrtc::FecControllerOverride *fecControllerOverride) override
    {
        m_encoder->SetFecControllerOverride(fecControllerOverride);
    }
    int InitEncode(const webrtc::VideoCodec *codecSettings, const Settings &settings) override
    {
        Settings bound = settings;
        // Offered 8 cores with 2 usable, the encoder gets 2; offered 0, it still gets 1.
        bound.number_of_cores =
            std::max(1, std::min(settings.number_of_cores, CpuBoundVideoEncoderFactory::usableProcessorCount()));
        // Only VP8 is prepared for, and only a single stream: the library's adapter for several
        // checks that it is set up on the thread that encodes.
        if (!codecSettings || codecSettings->codecType != webrtc::kVideoCodecVP8
            || codecSettings->numberOfSimulcastStreams > 1)
            return m_encoder->InitEncode(codecSettings, bound);
        // Runs on the reserve's own thread, whose heap has the prepared blocks, or right here when
        // the reserve is disabled. The call returns only after the set-up is done, so capturing
        // locals by reference is sound.
        return EncoderMemoryReserve::Shared()->runSetUp([&] { return m_encoder->InitEncode(codecSettings, bound); });
    }
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *callback) override
    {
        return m_encoder->RegisterEncodeCompleteCallback(callback);
    }
    int32_t Release() override { return m_encoder->Release(); }
    int32_t Encode(const webrtc::VideoFrame &frame, const std::vector<webrtc::VideoFrameType> *frameTypes) override
    {
        // Read once, before encoding: a request that arrives during the call stays above this
        // value and makes the following frame a key frame too.
        const quint64 requested = keyFramesRequested.load();
        if (requested == m_keyFramesMade) {
            // The first frame keeps its requested type, because a decoder cannot start from a
            // delta frame. The program's own requests never get here, as they make the counts
            // differ.
            if (m_encodedOnce && requestedKeyFramesIgnored.load() && asksForKeyFrame(frameTypes)) {
                // Keeps one entry per stream, so a key frame asked for on one of three streams
                // becomes three delta entries.
                const std::vector<webrtc::VideoFrameType> deltaFrames(frameTypes->size(), webrtc::VideoFrameType::kVideoFrameDelta);
                return encodeOnce(frame, &deltaFrames);
            }
            return encodeOnce(frame, frameTypes);
        }
        // One type per stream of the encoder; the library passes none when it wants nothing in
        // particular.
        std::vector<webrtc::VideoFrameType> keyFrames(frameTypes && !frameTypes->empty() ? frameTypes->size() : 1,
                                                      webrtc::VideoFrameType::kVideoFrameKey);
        // Requests that piled up share one key frame: with 2 honoured and 5 made, this frame
        // serves all three and the honoured count becomes 5.
        const int32_t result = encodeOnce(frame, &keyFrames);
        // A frame the encoder did not take (dropped, an error) leaves the request for the next.
        if (result == WEBRTC_VIDEO_CODEC_OK)
            m_keyFramesMade = requested;
        return result;
    }
    void SetRates(const RateControlParameters &parameters) override { m_encoder->SetRates(parameters); }
    void OnPacketLossRateUpdate(float packetLossRate) override { m_encoder->OnPacketLossRateUpdate(packetLossRate); }
    void OnRttUpdate(int64_t rttMs) override { m_encoder->OnRttUpdate(rttMs); }
    void OnLossNotification(const LossNotification &lossNotification) override
    {
        m_encoder->OnLossNotification(lossNotification);
    }
    EncoderInfo GetEncoderInfo() const override { return m_encoder->GetEncoderInfo(); }

private:
    int32_t encodeOnce(const webrtc::VideoFrame &frame, const std::vector<webrtc::VideoFrameType> *frameTypes)
    {
        const int32_t result = m_encoder->Encode(frame, frameTypes);
        // Stays true after the first success; until then a failed first frame can be tried again
        // as a key frame.
        m_encodedOnce = m_encodedOnce || result == WEBRTC_VIDEO_CODEC_OK;
        return result;
    }

    std::unique_ptr<webrtc::VideoEncoder> m_encoder;
    // The program's key-frame requests honoured so far, and whether a frame went in yet; only
    // touched on the thread that encodes.
    quint64 m_keyFramesMade;
    bool m_encodedOnce = false;
};

}

CpuBoundVideoEncoderFactory::CpuBoundVideoEncoderFactory(std::unique_ptr<webrtc::VideoEncoderFactory> encoders)
    : m_encoders(std::move(encoders))
{
}

CpuBoundVideoEncoderFactory::~CpuBoundVideoEncoderFactory() = default;

int CpuBoundVideoEncoderFactory::usableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails, for instance, when the kernel's processor mask is larger than the fixed-size
    // set; one processor is then the cautious answer.
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

void CpuBoundVideoEncoderFactory::requestKeyFrames()
{
    // Raised before the listeners run, so a frame that a listener sends at once already finds the
    // request.
    keyFramesRequested.fetch_add(1);
    std::lock_guard<std::mutex> lock(keyFrameListenersMutex);
    for (const auto &listener : keyFrameListeners)
        listener.second();
}

int CpuBoundVideoEncoderFactory::addKeyFrameListener(std::function<void()> listener)
{
    // An empty function would throw when called, so it is not stored and gets the id that removal
    // ignores.
    if (!listener)
        return 0;
    std::lock_guard<std::mutex> lock(keyFrameListenersMutex);
    keyFrameListeners.emplace(++lastKeyFrameListener, std::move(listener));
    return lastKeyFrameListener;
}

void CpuBoundVideoEncoderFactory::removeKeyFrameListener(int id)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(keyFrameListenersMutex);
    keyFrameListeners.erase(id);
}

quint64 CpuBoundVideoEncoderFactory::keyFrameRequests()
{
    return keyFramesRequested.load();
}

void CpuBoundVideoEncoderFactory::setRequestedKeyFramesIgnored(bool ignored)
{
    requestedKeyFramesIgnored = ignored;
}

std::vector<webrtc::SdpVideoFormat> CpuBoundVideoEncoderFactory::GetSupportedFormats() const
{
    return m_encoders->GetSupportedFormats();
}

std::vector<webrtc::SdpVideoFormat> CpuBoundVideoEncoderFactory::GetImplementations() const
{
    return m_encoders->GetImplementations();
}

webrtc::VideoEncoderFactory::CodecSupport CpuBoundVideoEncoderFactory::QueryCodecSupport(
    const webrtc::SdpVideoFormat &format, absl::optional<std::string> scalabilityMode) const
{
    return m_encoders->QueryCodecSupport(format, std::move(scalabilityMode));
}

std::unique_ptr<webrtc::VideoEncoder> CpuBoundVideoEncoderFactory::CreateVideoEncoder(const webrtc::SdpVideoFormat &format)
{
    std::unique_ptr<webrtc::VideoEncoder> encoder = m_encoders->CreateVideoEncoder(format);
    // The wrapper calls its encoder without checking it, so a format the wrapped factory cannot
    // serve has to end here as null.
    if (!encoder)
        return nullptr;
    return std::make_unique<CpuBoundVideoEncoder>(std::move(encoder));
}

std::unique_ptr<webrtc::VideoEncoderFactory::EncoderSelectorInterface> CpuBoundVideoEncoderFactory::GetEncoderSelector() const
{
    return m_encoders->GetEncoderSelector();
}
