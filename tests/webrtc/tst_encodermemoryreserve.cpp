// Memory for the next video encoder, prepared while a capture runs: how much is prepared for which
// frame size, when it is given back, and that an encoder set up on the reserve's thread still
// encodes what a decoder reads.

#include "CpuBoundVideoEncoderFactory.h"
#include "EncoderMemoryReserve.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QtTest>

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <api/video_codecs/video_codec.h>
#include <api/video_codecs/video_decoder.h>
#include <api/video_codecs/video_encoder.h>
#include <modules/video_coding/include/video_error_codes.h>

#include <cstring>
#include <thread>

namespace {

EncoderMemoryReserve *reserve()
{
    return EncoderMemoryReserve::Shared();
}

// Keeps the last encoded image.
struct EncodedSink : webrtc::EncodedImageCallback
{
    Result OnEncodedImage(const webrtc::EncodedImage &image, const webrtc::CodecSpecificInfo *) override
    {
        last = image;
        last.SetEncodedData(webrtc::EncodedImageBuffer::Create(image.data(), image.size()));
        ++images;
        return Result(Result::OK);
    }
    webrtc::EncodedImage last;
    int images = 0;
};

struct DecodedSink : webrtc::DecodedImageCallback
{
    int32_t Decoded(webrtc::VideoFrame &frame) override
    {
        size = QSize(frame.width(), frame.height());
        return 0;
    }
    QSize size;
};

// A VP8 encoder that only notes where it was set up.
struct SetUpThreadFactory : webrtc::VideoEncoderFactory
{
    struct Encoder : webrtc::VideoEncoder
    {
        explicit Encoder(std::thread::id *setUpOn)
            : setUpOn(setUpOn)
        {
        }
        int InitEncode(const webrtc::VideoCodec *, const Settings &) override
        {
            *setUpOn = std::this_thread::get_id();
            return WEBRTC_VIDEO_CODEC_OK;
        }
        int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *) override { return WEBRTC_VIDEO_CODEC_OK; }
        int32_t Release() override { return WEBRTC_VIDEO_CODEC_OK; }
        int32_t Encode(const webrtc::VideoFrame &, const std::vector<webrtc::VideoFrameType> *) override
        {
            return WEBRTC_VIDEO_CODEC_OK;
        }
        void SetRates(const RateControlParameters &) override {}
        std::thread::id *setUpOn;
    };

    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return {webrtc::SdpVideoFormat("VP8")}; }
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &) override
    {
        return std::make_unique<Encoder>(&setUpOn);
    }
    std::thread::id setUpOn;
};

webrtc::VideoCodec vp8Codec(const QSize &size)
{
    webrtc::VideoCodec codec;
    codec.codecType = webrtc::kVideoCodecVP8;
    codec.width = uint16_t(size.width());
    codec.height = uint16_t(size.height());
    codec.startBitrate = 300;
    codec.minBitrate = 30;
    codec.maxBitrate = 2500;
    codec.maxFramerate = 30;
    codec.qpMax = 56;
    codec.numberOfSimulcastStreams = 1;
    codec.simulcastStream[0].width = codec.width;
    codec.simulcastStream[0].height = codec.height;
    codec.simulcastStream[0].maxBitrate = codec.maxBitrate;
    codec.simulcastStream[0].targetBitrate = codec.maxBitrate;
    codec.simulcastStream[0].minBitrate = codec.minBitrate;
    codec.simulcastStream[0].maxFramerate = 30;
    codec.simulcastStream[0].qpMax = codec.qpMax;
    codec.simulcastStream[0].active = true;
    codec.simulcastStream[0].numberOfTemporalLayers = 1;
    codec.VP8()->numberOfTemporalLayers = 1;
    codec.VP8()->keyFrameInterval = 3000;
    codec.mode = webrtc::VideoCodecMode::kScreensharing;
    return codec;
}

}

class TestEncoderMemoryReserve : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (CpuBoundVideoEncoderFactory::usableProcessorCount() < 2)
            QSKIP("nothing is prepared on one processor");
        reserve()->setEnabled(true);
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("unknown") << QSize() << false;
        QTest::newRow("empty") << QSize(1920, 0) << false;
        QTest::newRow("VGA") << QSize(640, 480) << true;
        QTest::newRow("odd") << QSize(1366, 767) << true;
        QTest::newRow("1080p") << QSize(1920, 1080) << true;
        // Its token buffer alone would outgrow an allocator heap: always freshly mapped.
        QTest::newRow("1440p") << QSize(2560, 1440) << false;
    }
    void sizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, prepared);
        const size_t bytes = EncoderMemoryReserve::bytesFor(size);
        QCOMPARE(bytes > 0, prepared);
        if (prepared) {
            // At least the token buffer and one frame with its borders per reference.
            const size_t pixels = size_t(size.width()) * size_t(size.height());
            QVERIFY(bytes > pixels * 6144 / 256 + 4 * pixels * 3 / 2);
        }
    }

    // Held while a capture runs: grows for larger frames, never shrinks for smaller ones, and goes
    // when the last capture stops.
    void preparedWhileHeld()
    {
        // Nobody captures: nothing to prepare for.
        reserve()->prepare(QSize(1280, 720));
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));

        reserve()->acquire();
        QElapsedTimer sincePrepare;
        sincePrepare.start();
        reserve()->prepare(QSize(1280, 720));
        // Only after a while, so that a cast's own first frame is not slowed down.
        QTest::qWait(50);
        const size_t early = reserve()->preparedBytes();
        // On a loaded machine this thread may have slept past the settling time (300 ms).
        if (sincePrepare.elapsed() < 250)
            QCOMPARE(early, size_t(0));
        QTRY_COMPARE_WITH_TIMEOUT(reserve()->preparedBytes(), EncoderMemoryReserve::bytesFor(QSize(1280, 720)), 20000);
        reserve()->prepare(QSize(640, 480));
        reserve()->acquire();
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), EncoderMemoryReserve::bytesFor(QSize(1280, 720)));
        reserve()->prepare(QSize(1920, 1080));
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), EncoderMemoryReserve::bytesFor(QSize(1920, 1080)));

        reserve()->release();
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), EncoderMemoryReserve::bytesFor(QSize(1920, 1080)));
        reserve()->release();
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
        // Nobody holds it: a late size prepares nothing.
        reserve()->prepare(QSize(1280, 720));
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
    }

    void switchedOff()
    {
        reserve()->acquire();
        reserve()->prepare(QSize(1280, 720));
        reserve()->waitUntilIdle();
        QVERIFY(reserve()->preparedBytes() > 0);
        reserve()->setEnabled(false);
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
        reserve()->prepare(QSize(1920, 1080));
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));

        // Set up where it is asked for, as without the reserve.
        SetUpThreadFactory *recorder = nullptr;
        {
            auto recording = std::make_unique<SetUpThreadFactory>();
            recorder = recording.get();
            CpuBoundVideoEncoderFactory factory(std::move(recording));
            std::unique_ptr<webrtc::VideoEncoder> encoder = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
            const webrtc::VideoCodec codec = vp8Codec(QSize(1280, 720));
            const webrtc::VideoEncoder::Settings settings(webrtc::VideoEncoder::Capabilities(false), 2, 1200);
            QCOMPARE(encoder->InitEncode(&codec, settings), WEBRTC_VIDEO_CODEC_OK);
            QCOMPARE(recorder->setUpOn, std::this_thread::get_id());
            reserve()->setEnabled(true);
            QCOMPARE(encoder->InitEncode(&codec, settings), WEBRTC_VIDEO_CODEC_OK);
            QVERIFY(recorder->setUpOn != std::this_thread::get_id());
        }
        reserve()->release();
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
    }

    // The library's own VP8 encoder, set up on the reserve's thread from prepared memory and
    // encoding on this one: the first frame is a key frame its decoder reads at full size.
    void encoderSetUpFromPreparedMemory()
    {
        const QSize size(1280, 720);
        reserve()->acquire();
        reserve()->prepare(size);
        reserve()->waitUntilIdle();
        QVERIFY(reserve()->preparedBytes() > 0);

        CpuBoundVideoEncoderFactory factory(webrtc::CreateBuiltinVideoEncoderFactory());
        std::unique_ptr<webrtc::VideoEncoder> encoder = factory.CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
        QVERIFY(encoder);
        EncodedSink encoded;
        encoder->RegisterEncodeCompleteCallback(&encoded);
        const webrtc::VideoCodec codec = vp8Codec(size);
        const webrtc::VideoEncoder::Settings settings(webrtc::VideoEncoder::Capabilities(false), 4, 1200);
        QCOMPARE(encoder->InitEncode(&codec, settings), WEBRTC_VIDEO_CODEC_OK);
        // Taken by the set-up.
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
        encoder->SetRates(webrtc::VideoEncoder::RateControlParameters(
            [] {
                webrtc::VideoBitrateAllocation allocation;
                allocation.SetBitrate(0, 0, 1000000);
                return allocation;
            }(),
            30.0));

        rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(size.width(), size.height());
        webrtc::I420Buffer::SetBlack(buffer.get());
        std::memset(buffer->MutableDataY(), 180, size_t(buffer->StrideY()) * size_t(size.height() / 2));
        const webrtc::VideoFrame frame =
            webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_timestamp_rtp(90000).build();
        const std::vector<webrtc::VideoFrameType> key {webrtc::VideoFrameType::kVideoFrameKey};
        QCOMPARE(encoder->Encode(frame, &key), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(encoded.images, 1);
        QCOMPARE(encoded.last._frameType, webrtc::VideoFrameType::kVideoFrameKey);

        std::unique_ptr<webrtc::VideoDecoderFactory> decoders = webrtc::CreateBuiltinVideoDecoderFactory();
        std::unique_ptr<webrtc::VideoDecoder> decoder = decoders->CreateVideoDecoder(webrtc::SdpVideoFormat("VP8"));
        QVERIFY(decoder);
        webrtc::VideoDecoder::Settings decoding;
        decoding.set_codec_type(webrtc::kVideoCodecVP8);
        decoding.set_number_of_cores(1);
        QVERIFY(decoder->Configure(decoding));
        DecodedSink decoded;
        decoder->RegisterDecodeCompleteCallback(&decoded);
        QCOMPARE(decoder->Decode(encoded.last, false, 0), WEBRTC_VIDEO_CODEC_OK);
        QCOMPARE(decoded.size, size);

        // While it lives, a new size is not prepared for: this encoder took what it needed.
        reserve()->prepare(QSize(1920, 1080));
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));

        // The capture stops first; the memory goes with the encoder.
        reserve()->release();
        encoder.reset();
        reserve()->waitUntilIdle();
        QCOMPARE(reserve()->preparedBytes(), size_t(0));
    }
};

ORBICASTER_TEST_MAIN(TestEncoderMemoryReserve, QCoreApplication)
#include "tst_encodermemoryreserve.moc"
