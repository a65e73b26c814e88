// Remote video for the user interface: a provider fed by a real local track presents whole,
// correctly laid out planes for odd sizes, negotiates the surface format per size, and never lets
// a busy GUI thread pile up stale frames; the frame tracker's draw decisions.

#include "FrameTracker.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TestEnvironment.h"
#include "TestVideoSurface.h"
#include "WebRTCFrameProvider.h"
#include "YUVVideoBuffer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>

namespace {

// A frame of the library's own buffer type with wide strides and a distinct value per pixel.
QSharedPointer<TLI420Frame> patternFrame(int width, int height)
{
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    auto buffer = webrtc::I420Buffer::Create(width, height, width + 7, chromaWidth + 5, chromaWidth + 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            buffer->MutableDataY()[row * buffer->StrideY() + column] = uint8_t(row * 7 + column);
    for (int row = 0; row < chromaHeight; ++row)
        for (int column = 0; column < chromaWidth; ++column) {
            buffer->MutableDataU()[row * buffer->StrideU() + column] = uint8_t(row + column * 3);
            buffer->MutableDataV()[row * buffer->StrideV() + column] = uint8_t(row * 5 + column);
        }
    const webrtc::VideoFrame frame = webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).build();
    return TLI420Frame::fromVideoFrame(frame);
}

}

class tst_WebRTCFrameProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { FrameTracker::setAlwaysDraw(true); }

    void buffersCopyWholePlanesOfOddSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("321x243") << 321 << 243;
        QTest::newRow("641x361") << 641 << 361;
        QTest::newRow("320x240") << 320 << 240;
        QTest::newRow("1x1") << 1 << 1;
    }

    void buffersCopyWholePlanesOfOddSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QSharedPointer<TLI420Frame> source = patternFrame(width, height);
        QVERIFY(source);
        const int evenWidth = (width + 1) & ~1;
        const int evenHeight = (height + 1) & ~1;

        QVideoFrame frame(new YUVVideoBuffer(source), QSize(evenWidth, evenHeight), QVideoFrame::Format_YUV420P);
        QVERIFY(frame.map(QAbstractVideoBuffer::ReadOnly));
        QCOMPARE(frame.planeCount(), 3);
        QCOMPARE(frame.bytesPerLine(0), evenWidth);
        QCOMPARE(frame.bytesPerLine(1), evenWidth / 2);
        QCOMPARE(frame.mappedBytes(), evenWidth * evenHeight * 3 / 2);
        QCOMPARE(frame.bits(2) + (evenWidth / 2) * (evenHeight / 2), frame.bits(0) + frame.mappedBytes());
        for (int row = 0; row < evenHeight; ++row)
            for (int column = 0; column < evenWidth; ++column) {
                const int r = qMin(row, height - 1);
                const int c = qMin(column, width - 1);
                if (frame.bits(0)[row * evenWidth + column] != uint8_t(r * 7 + c))
                    QFAIL(qPrintable(QStringLiteral("Y differs at %1,%2").arg(column).arg(row)));
            }
        for (int row = 0; row < evenHeight / 2; ++row)
            for (int column = 0; column < evenWidth / 2; ++column) {
                QCOMPARE(frame.bits(1)[row * (evenWidth / 2) + column], uint8_t(row + column * 3));
                QCOMPARE(frame.bits(2)[row * (evenWidth / 2) + column], uint8_t(row * 5 + column));
            }
        frame.unmap();
        // The copy is the buffer's own: the decoder may reuse its frame at once.
        QVideoFrame kept(frame);
        QVERIFY(kept.map(QAbstractVideoBuffer::ReadOnly));
        QCOMPARE(kept.bits(0)[0], uint8_t(0));
        kept.unmap();
    }

    // 321x243 from a real track: the surface is started at the even size and every byte it reads
    // is the source's.
    void streamFramesReachTheSurface()
    {
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(321, 243, 30);
        QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("s"));
        QVERIFY(stream);
        TestVideoSurface surface;
        WebRTCFrameProvider provider;
        FrameTracker::setAlwaysDraw(true);
        QSignalSpy ratio(&provider, &DeviceFrameProvider::aspectRatioChanged);
        QSignalSpy formats(&provider, &DeviceFrameProvider::formatChanged);
        provider.setVideoSurface(&surface);
        provider.setStream(stream);
        source->start();
        QTRY_VERIFY(surface.presented >= 3);
        source->stop();

        QCOMPARE(provider.frameWidth(), 322);
        QCOMPARE(provider.frameHeight(), 244);
        QCOMPARE(surface.startedFormat.frameSize(), QSize(322, 244));
        QCOMPARE(surface.startedFormat.pixelFormat(), QVideoFrame::Format_YUV420P);
        QVERIFY(surface.isActive());
        // The size never changed: one negotiation, one ratio.
        QCOMPARE(formats.count(), 1);
        QCOMPARE(ratio.count(), 1);
        QCOMPARE(ratio.at(0).at(0).toFloat(), 322.f / 244.f);

        QCOMPARE(surface.mappedBytes, 322 * 244 * 3 / 2);
        QCOMPARE(surface.planes.size(), 3);
        const char y = surface.planes.at(0).at(0);
        QCOMPARE(surface.planes.at(0), QByteArray(322 * 244, y));
        QCOMPARE(surface.planes.at(1), QByteArray(161 * 122, char(0x40)));
        QCOMPARE(surface.planes.at(2), QByteArray(161 * 122, char(0xc0)));
        QVERIFY(!provider.snapshot().isNull());
        QCOMPARE(provider.snapshot().size(), QSize(322, 244));
    }

    // While the GUI thread is busy the frames are not queued up: once it runs again, only the
    // newest one reaches the provider. A provider deleted with a hand-over pending gets nothing.
    void aBusyGuiThreadGetsOnlyTheNewestFrame()
    {
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(64, 48, 100);
        QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("s"));
        TestVideoSurface surface;
        auto *provider = new WebRTCFrameProvider;
        FrameTracker::setAlwaysDraw(true);
        provider->setVideoSurface(&surface);
        provider->setStream(stream);
        source->start();
        while (source->framesDelivered() < 6)
            QThread::msleep(5);
        source->stop();
        const uint8_t newest = uint8_t(source->framesDelivered() - 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(surface.presented, 1);
        QCOMPARE(uint8_t(surface.planes.at(0).at(0)), newest);

        source->start();
        while (source->framesDelivered() < 12)
            QThread::msleep(5);
        source->stop();
        delete provider;
        QCOMPARE(stream->videoSinkCount(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(surface.presented, 1);
    }

    void slowModeDrawsOncePerPeriod()
    {
        FrameTracker tracker;
        FrameTracker::setAlwaysDraw(true);
        QVERIFY(tracker.shouldDrawFrame(true));
        QVERIFY(!tracker.shouldDrawFrame(true));
        QVERIFY(!tracker.shouldDrawFrame(true));
        QVERIFY(tracker.shouldDrawFrame(false));
    }

    void trackerCountsAndDescription()
    {
        const int before = FrameTracker::liveTrackers();
        {
            FrameTracker tracker;
            QCOMPARE(FrameTracker::liveTrackers(), before + 1);
            // A new tracker reads the settings: the test program is named "Orbicaster".
            QVERIFY(FrameTracker::alwaysDraw());
            QSignalSpy described(&tracker, &FrameTracker::frameDescriptionChanged);
            tracker.setFrameDescription(QStringLiteral("feed"));
            tracker.setFrameDescription(QStringLiteral("feed"));
            QCOMPARE(described.count(), 1);
            // The first frame counts as no interval: the average moves towards 0.
            QVERIFY(tracker.shouldDrawFrame(false));
            QCOMPARE(tracker.averageIntervalMs(), qint64(900));
        }
        QCOMPARE(FrameTracker::liveTrackers(), before);
    }
};

ORBICASTER_TEST_MAIN(tst_WebRTCFrameProvider, QCoreApplication)
#include "tst_webrtcframeprovider.moc"
