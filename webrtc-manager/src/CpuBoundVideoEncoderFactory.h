#pragma once

#include <api/video_codecs/video_encoder_factory.h>

#include <QtGlobal>

#include <functional>
#include <memory>

// Video encoders that spread their work only over the processors this process may run on. The
// library sizes an encoder's thread pool by the machine's processor count; confined to fewer
// (a CPU set, a container, taskset), libvpx's spinning row threads then starve each other and
// a cast sends no frame at all.
//
// Its encoders also make a key frame whenever the program asks for one (requestKeyFrames), on top
// of those the library makes on the other side's request: a connection that comes up again after
// its transport was away must start with a picture the other side can decode, and not every
// other side asks for one.
class CpuBoundVideoEncoderFactory : public webrtc::VideoEncoderFactory
{
public:
    explicit CpuBoundVideoEncoderFactory(std::unique_ptr<webrtc::VideoEncoderFactory> encoders);
    ~CpuBoundVideoEncoderFactory() override;

    // The processors the calling thread may run on (at least 1).
    static int usableProcessorCount();

    // The next frame each encoder of this process encodes is a key frame; an encoder made later
    // starts with one anyway. Any thread. Every encoder, not only one connection's: the program
    // sends one cast at a time, and a key frame more costs a few kilobytes.
    static void requestKeyFrames();
    // Requests made so far (tests and benches).
    static quint64 keyFrameRequests();
    // Runs in the asking thread on each of this program's requests for key frames, until it is
    // removed: a source that sends its picture only now and then (a paused screen) sends it once
    // more at once, so the key frame does not wait for its next turn. It must return quickly and
    // must not add or remove a listener. Returns what removes it.
    static int addKeyFrameListener(std::function<void()> listener);
    // Once this returns the listener neither runs nor will run. Harmless for an id gone or 0.
    static void removeKeyFrameListener(int id);
    // As if no other side ever asked for a key frame: the library's requests after an encoder's
    // first frame (a picture-loss or full-frame request has become one) are not passed on; this
    // program's own still are. For tests and benches that play such another side.
    static void setRequestedKeyFramesIgnored(bool ignored);

    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
    std::vector<webrtc::SdpVideoFormat> GetImplementations() const override;
    CodecSupport QueryCodecSupport(const webrtc::SdpVideoFormat &format,
                                   absl::optional<std::string> scalabilityMode) const override;
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &format) override;
    std::unique_ptr<EncoderSelectorInterface> GetEncoderSelector() const override;

private:
    std::unique_ptr<webrtc::VideoEncoderFactory> m_encoders;
};
