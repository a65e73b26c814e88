// The source of a VideoOutput: surface hand-over and format negotiation, presentation and
// snapshots, and the fuzzy writes of its values.

#include "DeviceFrameProvider.h"
#include "TestEnvironment.h"
#include "TestVideoSurface.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The whole image has one colour, so a single pixel tells later which frame a snapshot came from.
QVideoFrame rgbFrame(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return QVideoFrame(image);
}

// A buffer that refuses every mapping.
class UnmappableBuffer : public QAbstractVideoBuffer
{
public:
    UnmappableBuffer()
        : QAbstractVideoBuffer(NoHandle)
    {
    }
    MapMode mapMode() const override { return NotMapped; }
    // A null pointer is how a buffer reports a failed map. A frame built on this buffer keeps a
    // valid size and pixel format, but its pixels cannot be read.
    uchar *map(MapMode, int *, int *) override { return nullptr; }
    void unmap() override {}
};

const QVideoSurfaceFormat rgbFormat(QSize(64, 48), QVideoFrame::Format_RGB32);

}

class tst_DeviceFrameProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesNeedASurfaceAndGiveOneSnapshot()
    {
        DeviceFrameProvider provider;
        QSignalSpy snapshots(&provider, &DeviceFrameProvider::newSnapshot);
        // The signal is emitted on the provider's behalf, in place of a real feed. No surface is
        // set yet, so the frame is dropped: it gives no snapshot and does not start the snapshot
        // timer either.
        Q_EMIT provider.sendNewFrame(rgbFrame(QSize(64, 48), qRgb(255, 0, 0)));
        QCOMPARE(snapshots.count(), 0);
        QVERIFY(!provider.snapshotElapsed().isValid());

        TestVideoSurface surface;
        provider.setVideoSurface(&surface);
        // Blue comes first and green second. Both are presented, but the snapshot is taken from
        // the first, and the timer it starts holds back the second, so pixel (3, 3) must be blue
        // and the count stays at 1.
        Q_EMIT provider.sendNewFrame(rgbFrame(QSize(64, 48), qRgb(0, 0, 255)));
        Q_EMIT provider.sendNewFrame(rgbFrame(QSize(64, 48), qRgb(0, 255, 0)));
        QCOMPARE(surface.presented, 2);
        QCOMPARE(snapshots.count(), 1);
        QCOMPARE(provider.snapshot().size(), QSize(64, 48));
        QCOMPARE(provider.snapshot().pixel(3, 3), qRgb(0, 0, 255));
        QVERIFY(provider.snapshotElapsed().isValid());

        // Without a surface again, frames are dropped.
        provider.setVideoSurface(nullptr);
        Q_EMIT provider.sendNewFrame(rgbFrame(QSize(64, 48), qRgb(0, 255, 0)));
        QCOMPARE(surface.presented, 2);
    }

    void anUnmappableFrameIsPresentedAndStillStartsTheWait()
    {
        DeviceFrameProvider provider;
        TestVideoSurface surface;
        provider.setVideoSurface(&surface);
        QSignalSpy snapshots(&provider, &DeviceFrameProvider::newSnapshot);
        Q_EMIT provider.sendNewFrame(QVideoFrame(new UnmappableBuffer, QSize(8, 8), QVideoFrame::Format_RGB32));
        QCOMPARE(surface.presented, 1);
        QCOMPARE(snapshots.count(), 0);
        // The failed attempt starts the timer as a successful one would, so the readable frame
        // sent right after it is not turned into a snapshot.
        QVERIFY(provider.snapshotElapsed().isValid());
        Q_EMIT provider.sendNewFrame(rgbFrame(QSize(64, 48), qRgb(0, 0, 255)));
        QCOMPARE(snapshots.count(), 0);
    }

    void surfaceHandOver()
    {
        DeviceFrameProvider provider;
        TestVideoSurface first;
        QSignalSpy surfaces(&provider, &DeviceFrameProvider::videoSurfaceChanged);
        provider.setVideoSurface(&first);
        // No format yet: nothing to start.
        QCOMPARE(first.starts, 0);
        // The format arrives after the surface, so setFormat() has to do the start that
        // setVideoSurface() could not.
        provider.setFormat(rgbFormat);
        QCOMPARE(first.starts, 1);
        QVERIFY(first.isActive());

        // The same surface again is not stopped, but started again.
        provider.setVideoSurface(&first);
        QCOMPARE(first.stops, 0);
        QCOMPARE(first.starts, 2);
        QCOMPARE(surfaces.count(), 2);

        TestVideoSurface second;
        provider.setVideoSurface(&second);
        QCOMPARE(first.stops, 1);
        QVERIFY(!first.isActive());
        QVERIFY(second.isActive());
        // The second surface was started with the format the provider already held, without
        // another setFormat() call.
        QCOMPARE(second.startedFormat.frameSize(), QSize(64, 48));

        provider.setVideoSurface(nullptr);
        QVERIFY(!second.isActive());
        QCOMPARE(surfaces.count(), 4);

        // A provider going away leaves the surface of its VideoOutput as it is.
        TestVideoSurface kept;
        {
            // The inner scope destroys the provider while the surface lives on. Here the format is
            // set before the surface, the reverse of the order above, so setVideoSurface() does
            // the start.
            DeviceFrameProvider shortLived;
            shortLived.setFormat(rgbFormat);
            shortLived.setVideoSurface(&kept);
        }
        QVERIFY(kept.isActive());
        QCOMPARE(kept.stops, 0);
    }

    void setFormatRestartsAndAlwaysAnnounces()
    {
        DeviceFrameProvider provider;
        QSignalSpy formats(&provider, &DeviceFrameProvider::formatChanged);
        QSignalSpy widths(&provider, &DeviceFrameProvider::frameWidthChanged);
        QSignalSpy heights(&provider, &DeviceFrameProvider::frameHeightChanged);
        // Without a surface the requested format is held as it is, even one no surface takes.
        const QVideoSurfaceFormat odd(QSize(10, 10), QVideoFrame::Format_NV12);
        provider.setFormat(odd);
        QCOMPARE(provider.format(), odd);

        TestVideoSurface surface;
        provider.setVideoSurface(&surface);
        // The surface's nearest to an unsupported format is no format: nothing valid is started.
        QVERIFY(!provider.format().isValid());
        QCOMPARE(surface.starts, 1);
        // Each write restarts the surface, the same format again included.
        provider.setFormat(rgbFormat);
        provider.setFormat(rgbFormat);
        // Two writes with a surface in place give two stops and two starts; the start from
        // setVideoSurface() makes the third.
        QCOMPARE(surface.stops, 2);
        QCOMPARE(surface.starts, 3);
        QCOMPARE(surface.startedFormat, rgbFormat);
        QVERIFY(surface.isActive());
        QCOMPARE(provider.frameWidth(), 64);
        QCOMPARE(provider.frameHeight(), 48);
        // One signal per setFormat() call: the odd format without a surface, then rgbFormat twice.
        // Width and height are announced along with it even when 64 by 48 stays as it was, and the
        // format change made by setVideoSurface() adds nothing to the counts.
        QCOMPARE(formats.count(), 3);
        QCOMPARE(widths.count(), 3);
        QCOMPARE(heights.count(), 3);
    }

    void fuzzyValues_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<bool>("announced");
        // These are neighbouring float values about 1e-7 apart, which has to pass as equal. The
        // rotation rows use doubles and a much finer tolerance: there a step of 1e-6 at 90 counts
        // as a change.
        QTest::newRow("ratio nearly equal") << "aspectRatio" << QVariant(1.7777777f) << QVariant(1.7777778f) << false;
        QTest::newRow("ratio changed") << "aspectRatio" << QVariant(1.7777777f) << QVariant(1.5f) << true;
        QTest::newRow("rotation equal") << "rotation" << QVariant(90.0) << QVariant(90.0) << false;
        QTest::newRow("rotation changed") << "rotation" << QVariant(90.0) << QVariant(90.000001) << true;
        QTest::newRow("rotation to zero") << "rotation" << QVariant(90.0) << QVariant(0.0) << true;
        QTest::newRow("slow unchanged") << "slowUpdates" << QVariant(true) << QVariant(true) << false;
        QTest::newRow("slow changed") << "slowUpdates" << QVariant(true) << QVariant(false) << true;
    }

    void fuzzyValues()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, written);
        QFETCH(bool, announced);
        DeviceFrameProvider provider;
        // Written before the spy exists, so its own signal is not counted. setProperty() returns
        // false for a name that is no declared property, which catches a misspelt row.
        QVERIFY(provider.setProperty(qPrintable(property), stored));
        const QMetaProperty meta = provider.metaObject()->property(provider.metaObject()->indexOfProperty(qPrintable(property)));
        QSignalSpy changed(&provider, meta.notifySignal());
        QVERIFY(provider.setProperty(qPrintable(property), written));
        QCOMPARE(changed.count(), announced ? 1 : 0);
        // An unchanged value leaves the spy empty, so there is no entry to look at. When there is
        // one, the signal carries the new value as its first argument.
        if (announced)
            QCOMPARE(changed.at(0).at(0), written);
    }
};

ORBICASTER_TEST_MAIN(tst_DeviceFrameProvider, QGuiApplication)
#include "tst_deviceframeprovider.moc"
