// Media streams and their frame receivers, fed by a real local track of the shared factory: what
// a receiver gets, when it stops getting it, and that a stream destroyed with receivers still
// attached takes them off the track.

#include "SharedPeerConnectionFactory.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TLVideoSinkInterface.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

#include <media/base/adapted_video_track_source.h>

#include <atomic>

namespace {

class CountingSink : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        QMutexLocker locker(&mutex);
        ++frames;
        last = std::move(frame);
        thread = QThread::currentThread();
    }
    int count()
    {
        QMutexLocker locker(&mutex);
        return frames;
    }
    QSharedPointer<TLI420Frame> lastFrame()
    {
        QMutexLocker locker(&mutex);
        return last;
    }

    QMutex mutex;
    int frames = 0;
    QSharedPointer<TLI420Frame> last;
    QThread *thread = nullptr;
};

// A screen-like source that only records pause requests: the stream must find it behind the
// track's source proxy and reach its pauseVideo slot.
class PausableSource : public QObject, public rtc::AdaptedVideoTrackSource
{
    Q_OBJECT
public:
    SourceState state() const override { return kLive; }
    bool remote() const override { return false; }
    bool is_screencast() const override { return true; }
    absl::optional<bool> needs_denoising() const override { return false; }

    QList<bool> requests;

public Q_SLOTS:
    void pauseVideo(bool paused) { requests.append(paused); }
};

// Frames keep coming for a while after a check: long enough for a wrongly attached receiver to
// be fed many times at the source's rate.
void letFramesFlow(int milliseconds = 250)
{
    QTest::qWait(milliseconds);
}

}

class TestMediaStream : public QObject
{
    Q_OBJECT

private:
    rtc::scoped_refptr<SyntheticVideoSource> m_source;

private Q_SLOTS:
    void init()
    {
        m_source = rtc::make_ref_counted<SyntheticVideoSource>(1280, 720, 60);
        m_source->start();
    }

    void cleanup()
    {
        m_source->stop();
        m_source = nullptr;
    }

    void receiverGetsSharedI420FramesOnTheSourceThread()
    {
        auto stream = SyntheticVideoSource::createStream(m_source, QStringLiteral("local"));
        QVERIFY(stream);
        QVERIFY(stream->videoTrack());
        CountingSink sink;
        stream->addVideoSink(&sink);
        QTRY_VERIFY(sink.count() >= 3);

        const QSharedPointer<TLI420Frame> frame = sink.lastFrame();
        QCOMPARE(frame->width, 1280);
        QCOMPARE(frame->height, 720);
        QVERIFY(frame->strideY >= 1280);
        QVERIFY(frame->strideU >= 640 && frame->strideV >= 640);
        QCOMPARE(frame->buffer->ChromaWidth(), 640);
        QCOMPARE(frame->buffer->ChromaHeight(), 360);
        // The planes are the buffer's own (no copy) and in Y, U, V order.
        QCOMPARE(frame->dataY, frame->buffer->DataY());
        QCOMPARE(int(frame->dataU[0]), 0x40);
        QCOMPARE(int(frame->dataV[640 - 1 + frame->strideV * (360 - 1)]), 0xc0);
        QVERIFY(sink.thread != QThread::currentThread());

        // The record keeps the pixels alive after the stream and its receiver are gone.
        stream->removeVideoSink(&sink);
        stream.reset();
        QCOMPARE(int(frame->dataU[0]), 0x40);
    }

    void eachReceiverOnceAndRemovalIsFinal()
    {
        auto stream = SyntheticVideoSource::createStream(m_source, QStringLiteral("local"));
        CountingSink twice;
        CountingSink other;
        stream->addVideoSink(&twice);
        stream->addVideoSink(&twice);
        stream->addVideoSink(&other);
        QCOMPARE(stream->videoSinkCount(), 2);
        QTRY_VERIFY(twice.count() >= 5);

        CountingSink stranger;
        stream->removeVideoSink(&stranger);
        stream->removeVideoSink(nullptr);
        QCOMPARE(stream->videoSinkCount(), 2);

        // One removal detaches a receiver added twice; nothing reaches it once removal returned.
        stream->removeVideoSink(&twice);
        QCOMPARE(stream->videoSinkCount(), 1);
        const int afterRemoval = twice.count();
        const int otherBefore = other.count();
        letFramesFlow();
        QCOMPARE(twice.count(), afterRemoval);
        QVERIFY(other.count() > otherBefore);
        stream->removeVideoSink(&other);
    }

    // The native track outlives the wrapper here (a second owner holds the native stream, as the
    // peer connection does), so a receiver left attached would keep being called through a
    // handler the wrapper freed.
    void destroyedStreamDetachesItsReceivers()
    {
        auto stream = SyntheticVideoSource::createStream(m_source, QStringLiteral("local"));
        const rtc::scoped_refptr<webrtc::MediaStreamInterface> native = stream->stream();
        CountingSink first;
        CountingSink second;
        stream->addVideoSink(&first);
        stream->addVideoSink(&second);
        QTRY_VERIFY(first.count() >= 3 && second.count() >= 3);

        stream.reset();
        const int firstAtDestruction = first.count();
        const int secondAtDestruction = second.count();
        letFramesFlow();
        QCOMPARE(first.count(), firstAtDestruction);
        QCOMPARE(second.count(), secondAtDestruction);

        // The track itself still runs: a new wrapper on the same native stream is fed again.
        TLMediaStreamPrivate again(native);
        CountingSink third;
        again.addVideoSink(&third);
        QTRY_VERIFY(third.count() >= 3);
        again.removeVideoSink(&third);
    }

    void streamWithoutVideoIgnoresReceivers()
    {
        const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
        TLMediaStreamPrivate audioOnly(factory->CreateLocalMediaStream("audio-only"));
        QVERIFY(!audioOnly.videoTrack());
        CountingSink sink;
        audioOnly.addVideoSink(&sink);
        QCOMPARE(audioOnly.videoSinkCount(), 0);
        audioOnly.pauseVideo(true);
        audioOnly.removeVideoSink(&sink);

        TLMediaStreamPrivate none(nullptr);
        none.addVideoSink(&sink);
        none.pauseVideo(true);
        QCOMPARE(none.streamId(), QString());
    }

    void pauseReachesOnlyScreenSources()
    {
        const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
        auto screen = rtc::make_ref_counted<PausableSource>();
        {
            auto stream = factory->CreateLocalMediaStream("screen");
            stream->AddTrack(factory->CreateVideoTrack("screen-video", screen.get()));
            TLMediaStreamPrivate wrapper(stream);
            wrapper.pauseVideo(true);
            wrapper.pauseVideo(false);
        }
        QCOMPARE(screen->requests, (QList<bool>{true, false}));

        // A camera-like source (not a screencast) is left alone.
        auto camera = SyntheticVideoSource::createStream(m_source, QStringLiteral("camera"));
        camera->pauseVideo(true);
        CountingSink sink;
        camera->addVideoSink(&sink);
        QTRY_VERIFY(sink.count() >= 2);
        camera->removeVideoSink(&sink);
    }
};

ORBICASTER_TEST_MAIN(TestMediaStream, QCoreApplication)

#include "tst_mediastream.moc"
