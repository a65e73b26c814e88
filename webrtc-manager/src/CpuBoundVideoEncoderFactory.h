#pragma once

#include <api/video_codecs/video_encoder_factory.h>

#include <memory>

// Video encoders that spread their work only over the processors this process may run on. The
// library sizes an encoder's thread pool by the machine's processor count; confined to fewer
// (a CPU set, a container, taskset), libvpx's spinning row threads then starve each other and
// a cast sends no frame at all.
class CpuBoundVideoEncoderFactory : public webrtc::VideoEncoderFactory
{
public:
    explicit CpuBoundVideoEncoderFactory(std::unique_ptr<webrtc::VideoEncoderFactory> encoders);
    ~CpuBoundVideoEncoderFactory() override;

    // The processors the calling thread may run on (at least 1).
    static int usableProcessorCount();

    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
    std::vector<webrtc::SdpVideoFormat> GetImplementations() const override;
    CodecSupport QueryCodecSupport(const webrtc::SdpVideoFormat &format,
                                   absl::optional<std::string> scalabilityMode) const override;
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &format) override;
    std::unique_ptr<EncoderSelectorInterface> GetEncoderSelector() const override;

private:
    std::unique_ptr<webrtc::VideoEncoderFactory> m_encoders;
};
