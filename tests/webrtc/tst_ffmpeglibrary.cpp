// FFmpeg reaches the process only with the first H.264 decoder: the WebRTC archive's decoder
// starts through the forwarding functions, which open the libraries then and not before.

#include "FfmpegLibrary.h"

#include <QFile>
#include <QtTest>

#include <modules/video_coding/codecs/h264/include/h264.h>

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

}

class TestFfmpegLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decoderOpensTheLibrariesWhenItStarts()
    {
        QVERIFY(!mapped("libavcodec.so"));
        QVERIFY(!mapped("libavutil.so"));

        std::unique_ptr<webrtc::H264Decoder> decoder = webrtc::H264Decoder::Create();
        QVERIFY(decoder);
        webrtc::VideoDecoder::Settings settings;
        settings.set_codec_type(webrtc::kVideoCodecH264);
        settings.set_max_render_resolution({640, 480});
        settings.set_number_of_cores(1);
        QVERIFY(decoder->Configure(settings));
        QVERIFY(mapped("libavcodec.so"));
        QVERIFY(mapped("libavutil.so"));
        QCOMPARE(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);

        // What the archive does not call is not there to be called.
        QVERIFY(FfmpegLibrary::function(FfmpegLibrary::Codec, "avcodec_version"));
        QVERIFY(!FfmpegLibrary::function(FfmpegLibrary::Codec, "no_such_function"));
    }
};

QTEST_GUILESS_MAIN(TestFfmpegLibrary)
#include "tst_ffmpeglibrary.moc"
