// Casting without a hub: which casts start and stop for each change of the shared set, in both
// modes, and the snapshot files the snapshot helper writes.

#include "CaptureInfo.h"
#include "CaptureSnapshotHelper.h"
#include "CastingComponent.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Capture-card descriptions whose device does not exist: the component treats them like any
// capture, and no capture device is opened.
QSharedPointer<CaptureInfo> card(const QString &id)
{
    // Two calls with the same id give two separate objects that describe the same device, which
    // equalCapturesCastOnce needs. The tests pass raw pointers taken from the result, so they hold
    // the returned shared pointer in a local for as long as the cast is in use.
    return (new CaptureInfo(QStringLiteral("/dev/orbicaster-test-") + id, QStringLiteral("card ") + id, CaptureInfo::Hardline))
        ->sharedPointer();
}

// One I420 frame of a single colour, its planes owned by the test.
struct Planes
{
    // The chroma planes are half size, rounded up, so that an odd last column or row still has a
    // sample: 1279 by 719 luma gives 640 by 360 chroma, where plain halving would give 639 by 359.
    Planes(int width, int height, uint8_t y, uint8_t u, uint8_t v)
        : luma(size_t(width) * height, y)
        , cb(size_t((width + 1) / 2) * ((height + 1) / 2), u)
        , cr(cb.size(), v)
    {
        // The frame only borrows the planes: its data pointers lead into the vectors below. The
        // Planes object has to outlive each use of the frame, and the vectors must not be resized
        // after this.
        frame = QSharedPointer<TLI420Frame>::create();
        frame->width = width;
        frame->height = height;
        frame->dataY = luma.data();
        frame->dataU = cb.data();
        frame->dataV = cr.data();
        frame->strideY = width;
        frame->strideU = frame->strideV = (width + 1) / 2;
    }
    // The order of declaration matters: members are initialised in this order, and cr takes its
    // size from cb.
    std::vector<uint8_t> luma, cb, cr;
    QSharedPointer<TLI420Frame> frame;
};

// Lists the "request" entry of each recorded message in the order sent. A message without that
// entry gives an empty string instead of being skipped, so comparing the list also checks how many
// messages went out.
QStringList requests(const QSignalSpy &sent)
{
    QStringList names;
    for (const QList<QVariant> &call : sent)
        names.append(call.at(0).toMap().value(QStringLiteral("request")).toString());
    return names;
}

}

class TestCasting : public QObject
{
    Q_OBJECT

    QString desktop() const { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

private Q_SLOTS:
    void legacyCastsFollowTheSharedSet()
    {
        OCC::CastingComponent casting;
        QSignalSpy starts(&casting, &OCC::CastingComponent::legacyCastStart);
        QSignalSpy stops(&casting, &OCC::CastingComponent::legacyCastStop);
        QSignalSpy sent(&casting, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy started(&casting, &OCC::CastingComponent::screenShareStartedChanged);
        // A new component reports itself paused until something is shared; the first share below
        // turns this off.
        QVERIFY(casting.screenSharePaused());
        const auto a = card(QStringLiteral("a"));
        const auto b = card(QStringLiteral("b"));

        casting.shareCaptures({a.data()});
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts.at(0).at(0).value<QSharedPointer<CaptureInfo>>().data(), a.data());
        QVERIFY(casting.screenShareStarted());
        QVERIFY(!casting.screenSharePaused());

        // A replacement is one start and no stop: the peer connection swaps the stream itself.
        casting.shareCaptures({b.data()});
        QCOMPARE(starts.count(), 2);
        QCOMPARE(starts.at(1).at(0).value<QSharedPointer<CaptureInfo>>().data(), b.data());
        QCOMPARE(stops.count(), 0);
        // This one message comes from the replacement, as the first share sends none. It also
        // carries no device name here, unlike the stop in linkedRoomCastsAskTheHub.
        QCOMPARE(requests(sent), QStringList {QStringLiteral("disconnect")});
        QVERIFY(!sent.at(0).at(0).toMap().contains(QStringLiteral("deviceName")));

        casting.shareCaptures({});
        QCOMPARE(stops.count(), 1);
        QCOMPARE(requests(sent), (QStringList {QStringLiteral("disconnect"), QStringLiteral("disconnect")}));
        QVERIFY(!casting.screenShareStarted());
        // One change when the first cast began and one when the last ended. Replacing a by b does
        // not count, because sharing never stopped in between.
        QCOMPARE(started.count(), 2);
        QVERIFY(casting.sharedCaptures().isEmpty());
    }

    void linkedRoomCastsAskTheHub()
    {
        OCC::CastingComponent casting;
        // This selects the other mode: casts are then asked for by messages to the hub, and
        // legacyCastStart stays silent. It is set before the first share, so both casts below go
        // that way.
        casting.setSupported(true);
        QSignalSpy starts(&casting, &OCC::CastingComponent::legacyCastStart);
        QSignalSpy sent(&casting, &OCC::OrbicasterComponent::sendMessage);
        const auto a = card(QStringLiteral("a"));
        const auto b = card(QStringLiteral("b"));

        casting.shareCaptures({a.data()});
        casting.shareCaptures({b.data()});
        // The new cast is requested before the old one is stopped. The checks below rely on these
        // positions: 0 starts a, 1 starts b, 2 and 3 stop a.
        QCOMPARE(requests(sent), (QStringList {QStringLiteral("startCastingForIdentifier"), QStringLiteral("startCastingForIdentifier"),
                                               QStringLiteral("disconnect"), QStringLiteral("stopCastingForIdentifier")}));
        QCOMPARE(starts.count(), 0);
        // The device identifier travels as JSON text inside the message, so it is parsed before
        // its fields can be compared.
        const QVariantMap device = QJsonDocument::fromJson(sent.at(1).at(0).toMap().value(QStringLiteral("deviceIdentifier")).toByteArray())
                                       .object()
                                       .toVariantMap();
        QCOMPARE(device.value(QStringLiteral("displayName")).toString(), QStringLiteral("card b"));
        // The name is checked by building a capture from it and comparing the ids, which shows
        // that the receiver can get back to the same capture from the name alone.
        QCOMPARE(CaptureInfo(device.value(QStringLiteral("name")).toString()).captureID(), b->captureID());
        QVERIFY(!device.value(QStringLiteral("host")).toString().isEmpty());
        // The stop names the device that stops, in both of its messages.
        const QString deviceA = sent.at(0).at(0).toMap().value(QStringLiteral("deviceIdentifier")).toString();
        QCOMPARE(sent.at(2).at(0).toMap().value(QStringLiteral("deviceName")).toString(), deviceA);
        QCOMPARE(sent.at(3).at(0).toMap().value(QStringLiteral("deviceIdentifier")).toString(), deviceA);

        // Session end stops every cast with the usual requests.
        sent.clear();
        casting.handleDisconnect();
        // Only b is still cast, so there is one pair of stop messages; a was stopped by the
        // replacement and is not stopped again.
        QCOMPARE(requests(sent), (QStringList {QStringLiteral("disconnect"), QStringLiteral("stopCastingForIdentifier")}));
        QVERIFY(!casting.screenShareStarted());
    }

    // Another object for a capture already cast, or the same one twice, casts it once and keeps
    // it cast: the session is never "sharing" with nothing on its way to the hub.
    void equalCapturesCastOnce()
    {
        OCC::CastingComponent casting;
        QSignalSpy starts(&casting, &OCC::CastingComponent::legacyCastStart);
        QSignalSpy stops(&casting, &OCC::CastingComponent::legacyCastStop);
        QSignalSpy sent(&casting, &OCC::OrbicasterComponent::sendMessage);
        const auto a = card(QStringLiteral("a"));
        const auto sameAsA = card(QStringLiteral("a"));

        // Both objects describe one device, so the list shrinks to a single entry, and the first
        // object given is the one kept.
        casting.shareCaptures({a.data(), sameAsA.data()});
        QCOMPARE(starts.count(), 1);
        QCOMPARE(casting.sharedCaptures().size(), 1);
        QCOMPARE(casting.sharedCaptures().first().data(), a.data());

        // Comparing by pointer would see a removed and a new capture added here, and would restart
        // the cast. Equality by what is captured leaves it untouched.
        casting.shareCaptures({sameAsA.data()});
        QCOMPARE(starts.count(), 1);
        QCOMPARE(stops.count(), 0);
        QCOMPARE(sent.count(), 0);
        QVERIFY(casting.screenShareStarted());
        QCOMPARE(casting.sharedCaptures().size(), 1);

        // A list holding nothing but a null counts as an empty one, so the running cast stops.
        casting.shareCaptures({nullptr});
        QCOMPARE(stops.count(), 1);
        QVERIFY(!casting.screenShareStarted());
    }

    void pauseNotifiesOnChangeAndNewSharesUnpause()
    {
        OCC::CastingComponent casting;
        QSignalSpy paused(&casting, &OCC::CastingComponent::screenSharePausedChanged);
        QSignalSpy sent(&casting, &OCC::OrbicasterComponent::sendMessage);
        const auto a = card(QStringLiteral("a"));
        casting.shareCaptures({a.data()});
        casting.pauseFeed(true);
        casting.pauseFeed(true);
        QVERIFY(casting.screenSharePaused());
        // The capture is already cast, so nothing starts anew, yet sharing it again still lifts
        // the pause.
        casting.shareCaptures({a.data()});
        QVERIFY(!casting.screenSharePaused());
        // The three changes are the first share (paused to running), the first pauseFeed(true) and
        // the second share. The repeated pauseFeed(true) changes nothing and is not signalled.
        QCOMPARE(paused.count(), 3);
        QCOMPARE(sent.count(), 0);
        // Nothing shared, nothing to take.
        casting.shareCaptures({});
        // There is no result to compare: the call just has to return normally when no cast exists.
        casting.takeCaptureSnapshot();
    }

    // On the session's one stream a dialog of the cast window is shown in the window's place
    // while it is open, and the window comes back when it closes.
    void dialogsOfACastWindowTakeTurns()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        QRasterWindow owner;
        owner.setTitle(QStringLiteral("Cast window"));
        owner.resize(300, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, 20000));
        QRasterWindow dialog;
        dialog.setTitle(QStringLiteral("Its dialog"));
        dialog.setFlags(Qt::Dialog);
        // This link is what makes the dialog belong to the cast window. It is set before show(),
        // so the relation is there from the moment the dialog appears.
        dialog.setTransientParent(&owner);
        dialog.resize(120, 80);
        // The id of a window capture is the native window id as a decimal string, which is why the
        // checks below can compare captureID() with winId().
        const QSharedPointer<CaptureInfo> window =
            (new CaptureInfo(QString::number(owner.winId()), owner.title(), CaptureInfo::Window))->sharedPointer();

        OCC::CastingComponent casting;
        casting.setAutoCastChildWindows(true);
        QSignalSpy starts(&casting, &OCC::CastingComponent::legacyCastStart);
        QSignalSpy stops(&casting, &OCC::CastingComponent::legacyCastStop);
        // Must be called only after at least one start has been recorded, since last() needs a
        // non-empty list.
        const auto lastStarted = [&starts] { return starts.last().at(0).value<QSharedPointer<CaptureInfo>>()->captureID(); };
        casting.shareCaptures({window.data()});
        QCOMPARE(starts.count(), 1);

        dialog.show();
        // The switch comes some time after the dialog is shown, so the check keeps the event loop
        // running until the second start arrives.
        QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 2, 20000);
        QCOMPARE(lastStarted(), QString::number(dialog.winId()));

        dialog.hide();
        QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 3, 20000);
        QCOMPARE(lastStarted(), window->captureID());
        // Window to dialog and back are both replacements, so neither reports a stop; only the
        // empty share at the end does.
        QCOMPARE(stops.count(), 0);
        QVERIFY(casting.screenShareStarted());

        casting.shareCaptures({});
        QCOMPARE(stops.count(), 1);
    }

    void snapshotIsTheNextFrame()
    {
        OCC::CaptureSnapshotHelper helper;
        QSignalSpy saved(&helper, &OCC::CaptureSnapshotHelper::newSnapshotPath);
        // In limited-range BT.601, Y 81, U 90, V 240 is almost pure red: about 254, 0, 0. The odd
        // size also exercises the rounded-up chroma planes.
        const Planes red(1279, 719, 81, 90, 240);

        // Without arm() a frame is ignored. One arm() covers one frame, so of the next two only
        // the first is saved.
        helper.onFrame(red.frame);
        QCOMPARE(saved.count(), 0);
        helper.arm();
        helper.onFrame(red.frame);
        helper.onFrame(red.frame);
        QCOMPARE(saved.count(), 1);

        const QString path = saved.at(0).at(0).toUrl().toLocalFile();
        QVERIFY(path.startsWith(desktop() + QStringLiteral("/OCSnapShot ")));
        QVERIFY(path.endsWith(QStringLiteral(".jpg")));
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1Char(':')));
        const QImage image(path, "JPG");
        // The picture is one pixel larger each way than the 1279 by 719 frame, so both sides come
        // out even.
        QCOMPARE(image.size(), QSize(1280, 720));
        const QColor pixel = image.pixelColor(640, 360);
        // JPEG is lossy, so the colour is checked against bounds and not exact values.
        QVERIFY2(pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60, qPrintable(pixel.name()));

        // The shutter sound the snapshot plays is in the program, as a WAV file.
        QFile sound(QStringLiteral(":crossroom/CameraFlash.wav"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        // A WAV file begins with "RIFF", a four-byte size and "WAVE", twelve bytes in all.
        const QByteArray header = sound.read(12);
        QVERIFY(header.startsWith("RIFF") && header.endsWith("WAVE"));
    }

    // Pictures taken within one second each keep their own file.
    void snapshotsNeverOverwriteEachOther()
    {
        const Planes grey(64, 48, 128, 128, 128);
        // The base path changes with the clock, so an attempt counts only if the path is the same
        // before and after both snapshots. Otherwise a new one begins.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString base = OCC::CaptureSnapshotHelper::snapshotBasePath();
            QDir().mkpath(desktop());
            // This file takes the plain name first, which leaves " (2)" and " (3)" for the two
            // snapshots.
            QFile earlier(base + QStringLiteral(".jpg"));
            QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write("earlier picture");
            earlier.close();

            QStringList paths;
            for (int n = 0; n < 2; ++n) {
                // A new helper for each picture means that the numbering cannot come from a count
                // kept in the object; it has to heed the files already there.
                OCC::CaptureSnapshotHelper helper;
                QSignalSpy saved(&helper, &OCC::CaptureSnapshotHelper::newSnapshotPath);
                helper.arm();
                helper.onFrame(grey.frame);
                QCOMPARE(saved.count(), 1);
                paths.append(saved.at(0).at(0).toUrl().toLocalFile());
            }
            if (OCC::CaptureSnapshotHelper::snapshotBasePath() != base)
                continue; // the clock moved on meanwhile: the names prove nothing
            QCOMPARE(paths, (QStringList {base + QStringLiteral(" (2).jpg"), base + QStringLiteral(" (3).jpg")}));
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("earlier picture"));
            for (const QString &path : paths)
                QVERIFY(!QImage(path, "JPG").isNull());
            return;
        }
        QFAIL("the clock never held still for two snapshots");
    }

    void failedSaveIsReportedAsFailed()
    {
        // The desktop folder cannot be made: a plain file sits where it should be.
        QDir(desktop()).removeRecursively();
        QFile blocker(desktop());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        OCC::CaptureSnapshotHelper helper;
        QSignalSpy saved(&helper, &OCC::CaptureSnapshotHelper::newSnapshotPath);
        QSignalSpy failed(&helper, &OCC::CaptureSnapshotHelper::snapshotFailed);
        const Planes grey(64, 48, 128, 128, 128);
        helper.arm();
        helper.onFrame(grey.frame);
        // Removed before the checks, because a failing QCOMPARE returns at once and would leave
        // the file in the folder's place.
        QFile::remove(desktop());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().startsWith(desktop() + QStringLiteral("/OCSnapShot ")));

        // A frame without pixels is not a picture either.
        helper.arm();
        helper.onFrame(QSharedPointer<TLI420Frame>::create());
        // Only the absence of a saved picture is checked; whether the empty frame is reported
        // through snapshotFailed is left open.
        QCOMPARE(saved.count(), 0);
    }
};

ORBICASTER_TEST_MAIN(TestCasting, QGuiApplication)
#include "tst_casting.moc"
