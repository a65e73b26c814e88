#include "CpuBoundVideoEncoderFactory.h"

#include "EncoderMemoryReserve.h"

#include <api/video_codecs/video_codec.h>
#include <api/video_codecs/video_encoder.h>

#include <sched.h>

#include <algorithm>

namespace {

// Passes everything through, except that InitEncode never offers more processors than the
// process has, and sets the encoder up where the memory prepared for it is.
class CpuBoundVideoEncoder : public webrtc::VideoEncoder
{
public:
    explicit CpuBoundVideoEncoder(std::unique_ptr<webrtc::VideoEncoder> encoder)
        : m_encoder(std::move(encoder))
    {
        EncoderMemoryReserve::Shared()->encoderCreated();
    }
    ~CpuBoundVideoEncoder() override
    {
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
        bound.number_of_cores =
            std::max(1, std::min(settings.number_of_cores, CpuBoundVideoEncoderFactory::usableProcessorCount()));
        // Only VP8 is prepared for, and only a single stream: the library's adapter for several
        // checks that it is set up on the thread that encodes.
        if (!codecSettings || codecSettings->codecType != webrtc::kVideoCodecVP8
            || codecSettings->numberOfSimulcastStreams > 1)
            return m_encoder->InitEncode(codecSettings, bound);
        return EncoderMemoryReserve::Shared()->runSetUp([&] { return m_encoder->InitEncode(codecSettings, bound); });
    }
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *callback) override
    {
        return m_encoder->RegisterEncodeCompleteCallback(callback);
    }
    int32_t Release() override { return m_encoder->Release(); }
    int32_t Encode(const webrtc::VideoFrame &frame, const std::vector<webrtc::VideoFrameType> *frameTypes) override
    {
        return m_encoder->Encode(frame, frameTypes);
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
    std::unique_ptr<webrtc::VideoEncoder> m_encoder;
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
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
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
    if (!encoder)
        return nullptr;
    return std::make_unique<CpuBoundVideoEncoder>(std::move(encoder));
}

std::unique_ptr<webrtc::VideoEncoderFactory::EncoderSelectorInterface> CpuBoundVideoEncoderFactory::GetEncoderSelector() const
{
    return m_encoders->GetEncoderSelector();
}
