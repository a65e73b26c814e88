// The encoders the peer-connection factory makes never plan for more processors than the
// process may run on, whatever the library was told.

#include "CpuBoundVideoEncoderFactory.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>
#include <api/video_codecs/video_codec.h>
#include <api/video_codecs/video_encoder.h>
#include <modules/video_coding/include/video_error_codes.h>

#include <sched.h>

namespace {

// Confines the calling thread to its first usable processor for one scope.
class OneProcessor
{
public:
    // A pid of 0 means the calling thread in the sched calls, so other threads keep their
    // processors. The old mask is saved first because the destructor puts it back.
    OneProcessor()
    {
        CPU_ZERO(&m_saved);
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Processor 0 may itself be outside the allowed set, so the search runs over the saved
        // mask: with 2, 3 and 5 allowed, only 2 goes into the new one.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        // False when the kernel refuses the mask; the tests check applied() before they expect a
        // count of 1.
        m_applied = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    // Must run on the thread that constructed the object, since 0 again means the caller.
    ~OneProcessor() { sched_setaffinity(0, sizeof(m_saved), &m_saved); }
    bool applied() const { return m_applied; }

private:
    cpu_set_t m_saved;
    bool m_applied = false;
};

// Makes VP8 encoders that only remember what InitEncode offered them.
struct RecordingFactory : webrtc::VideoEncoderFactory
{
    // Holds a plain pointer to its factory and writes results there, so the factory has to outlive
    // every encoder it makes.
    struct Encoder : webrtc::VideoEncoder
    {
        explicit Encoder(RecordingFactory *factory)
            : factory(factory)
        {
        }
        int InitEncode(const webrtc::VideoCodec *, const Settings &settings) override
        {
            // Each call overwrites the last values, so a test has to compare them before the next
            // InitEncode.
            factory->offeredCores = settings.number_of_cores;
            factory->offeredPayloadSize = settings.max_payload_size;
            return WEBRTC_VIDEO_CODEC_OK;
        }
        int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *) override { return WEBRTC_VIDEO_CODEC_OK; }
        int32_t Release() override { return WEBRTC_VIDEO_CODEC_OK; }
        int32_t Encode(const webrtc::VideoFrame &, const std::vector<webrtc::VideoFrameType> *frameTypes) override
        {
            // A null list is recorded as an empty one, which keeps one entry per Encode call and
            // lets a test compare it with {}.
            factory->frameTypes.push_back(frameTypes ? *frameTypes : std::vector<webrtc::VideoFrameType>());
            return WEBRTC_VIDEO_CODEC_OK;
        }
        void SetRates(const RateControlParameters &) override {}
        RecordingFactory *factory;
    };

    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return {webrtc::SdpVideoFormat("VP8")}; }
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &format) override
    {
        // The refusal gives the test a null result that the wrapping factory has to hand on.
        if (format.name != "VP8")
            return nullptr;
        return std::make_unique<Encoder>(this);
    }

    int offeredCores = 0;
    size_t offeredPayloadSize = 0;
    // What each Encode call asked for, in order.
    std::vector<std::vector<webrtc::VideoFrameType>> frameTypes;
};

webrtc::VideoFrame blackFrame()
{
    return webrtc::VideoFrame::Builder().set_video_frame_buffer(webrtc::I420Buffer::Create(32, 32)).build();
}

// One entry per list, for a single stream; these serve both as the argument to Encode and as the
// expected record.
const std::vector<webrtc::VideoFrameType> delta {webrtc::VideoFrameType::kVideoFrameDelta};
const std::vector<webrtc::VideoFrameType> key {webrtc::VideoFrameType::kVideoFrameKey};

}

class TestCpuBoundVideoEncoderFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void processorCountFollowsTheAffinity()
    {
        // Counted before the confinement, while the thread still has its full mask.
        const int all = CpuBoundVideoEncoderFactory::usableProcessorCount();
        QVERIFY(all >= 1);
        OneProcessor confined;
        QVERIFY(confined.applied());
        QCOMPARE(CpuBoundVideoEncoderFactory::usableProcessorCount(), 1);
    }

    // The library asks for 64 processors; the encoder underneath is offered what the thread has.
    void encodersAreOfferedTheUsableProcessors()
    {
        auto recording = std::make_unique<RecordingFactory>();
        // Taken before the move empties the unique_ptr; usable only as long as the recording
        // factory lives.
        RecordingFactory *recorder = recording.get();
        CpuBoundVideoEncoderFactory factory(std::move(recording));
        QCOMPARE(factory.GetSupportedFormats().size(), size_t(1));
        QVERIFY(!factory.CreateVideoEncoder(webrtc::SdpVideoFormat("H264")));

        const webrtc::VideoEncoder::Capabilities capabilities(false);
        // 64 is the number to be lowered, while the payload size of 1200 has to come through
        // unchanged.
        const webrtc::VideoEncoder::Settings settings(capabilities, 64, 1200);
        webrtc::VideoCodec codec;
        {
            // The block ends the confinement before the second encoder is made, so that one sees
            // the restored mask.
            OneProcessor confined;
            QVERIFY(confined.applied());
            std::unique_ptr<webrtc::VideoEncoder> encoder = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
            QVERIFY(encoder);
            QCOMPARE(encoder->InitEncode(&codec, settings), WEBRTC_VIDEO_CODEC_OK);
            QCOMPARE(recorder->offeredCores, 1);
            QCOMPARE(recorder->offeredPayloadSize, size_t(1200));
        }
        std::unique_ptr<webrtc::VideoEncoder> encoder = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
        QCOMPARE(encoder->InitEncode(&codec, settings), WEBRTC_VIDEO_CODEC_OK);
        // With 8 usable processors this expects 8, with 128 it expects 64: the count is a ceiling
        // and never raises the request.
        QCOMPARE(recorder->offeredCores, std::min(64, CpuBoundVideoEncoderFactory::usableProcessorCount()));
        // A library that asks for fewer than the thread has keeps its number.
        const webrtc::VideoEncoder::Settings one(capabilities, 1, 1200);
        QCOMPARE(encoder->InitEncode(&codec, one), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(recorder->offeredCores, 1);
    }

    // A key frame the program asks for goes to every encoder that exists, once, whatever the
    // library wanted for that frame; an encoder made later does not owe one. With the library's
    // requests ignored, only the first frame of an encoder and the program's requests are keys.
    void keyFramesComeWhenTheProgramAsks()
    {
        auto recording = std::make_unique<RecordingFactory>();
        RecordingFactory *recorder = recording.get();
        CpuBoundVideoEncoderFactory factory(std::move(recording));
        std::unique_ptr<webrtc::VideoEncoder> encoder = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
        // The counter is static and may already have moved, so the test compares the difference,
        // not an absolute value.
        const quint64 before = CpuBoundVideoEncoderFactory::keyFrameRequests();

        QCOMPARE(encoder->Encode(blackFrame(), &delta), WEBRTC_VIDEO_CODEC_OK);
        CpuBoundVideoEncoderFactory::requestKeyFrames();
        QCOMPARE(CpuBoundVideoEncoderFactory::keyFrameRequests(), before + 1);
        // Made after the request but before any encoder has answered it, so its first delta has to
        // stay a delta.
        std::unique_ptr<webrtc::VideoEncoder> later = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
        QCOMPARE(encoder->Encode(blackFrame(), &delta), WEBRTC_VIDEO_CODEC_OK);
        // The request was used up by the previous frame, so the null list passes through as it is
        // and is recorded as {}.
        QCOMPARE(encoder->Encode(blackFrame(), nullptr), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(later->Encode(blackFrame(), &delta), WEBRTC_VIDEO_CODEC_OK);
        // Both encoders write to the same recorder, so the entries follow the order of the calls:
        // three from the first encoder around the request, then one from the later one.
        QCOMPARE(recorder->frameTypes, std::vector<std::vector<webrtc::VideoFrameType>>({delta, key, {}, delta}));

        recorder->frameTypes.clear();
        CpuBoundVideoEncoderFactory::setRequestedKeyFramesIgnored(true);
        std::unique_ptr<webrtc::VideoEncoder> fresh = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
        // Traced through: the first key stays as the encoder's opening frame, the second becomes a
        // delta, and the delta after the program's request becomes a key.
        QCOMPARE(fresh->Encode(blackFrame(), &key), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(fresh->Encode(blackFrame(), &key), WEBRTC_VIDEO_CODEC_OK);
        CpuBoundVideoEncoderFactory::requestKeyFrames();
        QCOMPARE(fresh->Encode(blackFrame(), &delta), WEBRTC_VIDEO_CODEC_OK);
        // Switched back while the same encoder lives: its next key request passes again, so the
        // setting takes effect per frame and not at creation.
        CpuBoundVideoEncoderFactory::setRequestedKeyFramesIgnored(false);
        QCOMPARE(fresh->Encode(blackFrame(), &key), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(recorder->frameTypes, std::vector<std::vector<webrtc::VideoFrameType>>({key, delta, key, key}));
    }
};

ORBICASTER_TEST_MAIN(TestCpuBoundVideoEncoderFactory, QCoreApplication)
#include "tst_cpuboundvideoencoderfactory.moc"
