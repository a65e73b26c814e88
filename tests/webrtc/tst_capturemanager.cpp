// The capture manager and its video sources against the real test display (Xvfb with openbox):
// listing screens and windows, capturing a screen and a window into a receiver, pausing, the
// stream cache, and the frame conversion for odd sizes.

#include "CaptureInfo.h"
#include "CaptureManagerPrivate.h"
#include "CpuBoundVideoEncoderFactory.h"
#include "EncoderMemoryReserve.h"
#include "TLDesktopVideoFrameBuffer.h"
#include "TLDesktopVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TLVideoSinkInterface.h"
#include "TestEnvironment.h"
#include "WindowEnumerator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRasterWindow>
#include <QThread>
#include <QtTest>

#include <modules/desktop_capture/desktop_frame.h>
#include <pc/video_track_source_proxy.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// After Qt: Xlib defines names Qt uses.
#include "ForeignWindow.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Frames of a capture that starts, resumes or goes on: a loaded machine may take seconds over the
// first ones (the capturer starts, and every frame of the whole screen is converted).
constexpr int framePatienceMs = 30000;

CaptureManagerPrivate *manager()
{
    return static_cast<CaptureManagerPrivate *>(CaptureManager::Shared());
}

// A sink straight on a source, as the library's track attaches one. It can note how many frames
// another sink had had when its own first frame came.
class NativeSink : public rtc::VideoSinkInterface<webrtc::VideoFrame>
{
public:
    void OnFrame(const webrtc::VideoFrame &) override
    {
        if (frames == 0 && watched)
            watchedAtFirstFrame = watched->frames.load();
        ++frames;
    }
    std::atomic<int> frames{0};
    const NativeSink *watched = nullptr;
    std::atomic<int> watchedAtFirstFrame{-1};
};

class FrameSink : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        QMutexLocker locker(&mutex);
        frames.append(std::move(frame));
        thread = QThread::currentThread();
    }
    int count()
    {
        QMutexLocker locker(&mutex);
        return frames.size();
    }
    QList<QSharedPointer<TLI420Frame>> takeFrames()
    {
        QMutexLocker locker(&mutex);
        return std::exchange(frames, {});
    }
    // Whether the last two frames carry the same buffer (the paused source repeats its kept frame).
    // Frames captured just before a pause or resume may still arrive after it, so tests wait for
    // the switch to show instead of waiting a fixed time.
    bool lastTwoRepeat(bool repeat)
    {
        QMutexLocker locker(&mutex);
        const int n = frames.size();
        return n >= 2 && (frames.at(n - 1)->dataY == frames.at(n - 2)->dataY) == repeat;
    }

    QMutex mutex;
    QList<QSharedPointer<TLI420Frame>> frames;
    QThread *thread = nullptr;
};

// The QObject behind a stream's video track (the library puts a proxy in front of it).
QObject *videoSourceObject(const QSharedPointer<TLMediaStream> &stream)
{
    auto *concrete = dynamic_cast<TLMediaStreamPrivate *>(stream.data());
    if (!concrete || !concrete->videoTrack())
        return nullptr;
    webrtc::VideoTrackSourceInterface *source = concrete->videoTrack()->GetSource();
    using Proxy = webrtc::VideoTrackSourceProxyWithInternal<webrtc::VideoTrackSourceInterface>;
    if (auto *proxy = dynamic_cast<Proxy *>(source))
        source = proxy->internal();
    return dynamic_cast<QObject *>(source);
}


QSharedPointer<CaptureInfo> findWindow(const QString &id)
{
    for (const QSharedPointer<CaptureInfo> &window : manager()->windowCaptures()) {
        if (window->captureID() == id)
            return window;
    }
    return {};
}

}

class TestCaptureManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display with its window manager (scripts/test.sh)");
        QVERIFY(manager()->captureThread()->isRunning());
    }

    void listsScreens()
    {
        QList<QSharedPointer<CaptureInfo>> screens = manager()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        for (int index = 0; index < screens.size(); ++index) {
            const QSharedPointer<CaptureInfo> &screen = screens.at(index);
            QCOMPARE(screen->type(), CaptureInfo::Desktop);
            QVERIFY(!screen->captureID().isEmpty());
            QVERIFY(!screen->name().isEmpty());
            QCOMPARE(screen->key(), screen->captureID() + QStringLiteral("-") + QChar(0));
            QCOMPARE(screen->toJson(), QStringLiteral(R"({"id":"%1","name":"%2","type":"Desktop"})")
                                           .arg(screen->captureID(), screen->name()));
        }

        // The same source yields the same object while anybody holds it, a fresh one after.
        CaptureInfo *first = screens.first().data();
        QCOMPARE(manager()->desktopCaptures().first().data(), first);
        QPointer<CaptureInfo> watch(first);
        const QString id = first->captureID();
        screens.clear();
        QVERIFY(watch.isNull());
        const QList<QSharedPointer<CaptureInfo>> again = manager()->desktopCaptures();
        QCOMPARE(again.first()->captureID(), id);

        // Cameras first, then screens, then windows.
        const QList<QSharedPointer<CaptureInfo>> all = manager()->allCaptures();
        QVERIFY(all.size() >= again.size());
        QCOMPARE(all.first()->type(), CaptureInfo::Desktop);
    }

    void cameraThatIsNotThere()
    {
        QVERIFY(manager()->cameraCaptures().isEmpty());
        // A remembered capture card that is unplugged still gives a stream: it waits for the
        // device, delivers nothing meanwhile, and stops cleanly.
        QSharedPointer<CaptureInfo> camera =
            (new CaptureInfo(QStringLiteral("usb-0000:00:14.0-9"), QStringLiteral("Card"), CaptureInfo::Hardline))
                ->sharedPointer();
        QSharedPointer<TLMediaStream> stream = manager()->getStream(camera, false);
        QVERIFY(stream);
        auto *native = dynamic_cast<TLMediaStreamPrivate *>(stream.data());
        QCOMPARE(native->videoTrack()->id(), std::string("VideoV0"));
        QCOMPARE(native->videoTrack()->GetSource()->state(), webrtc::MediaSourceInterface::kInitializing);
        QVERIFY(!native->videoTrack()->GetSource()->is_screencast());
        std::atomic<bool> destroyed{false};
        connect(videoSourceObject(stream), &QObject::destroyed, [&destroyed] { destroyed = true; });

        FrameSink sink;
        stream->addVideoSink(&sink);
        // Long enough for the watchdog to try the device again.
        QTest::qWait(1300);
        QCOMPARE(sink.count(), 0);
        stream->removeVideoSink(&sink);
        stream.reset();
        manager()->releaseStreams();
        QTRY_VERIFY(destroyed);
    }

    void listsForeignWindowsOnly_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("listed");
        QTest::newRow("plain") << QByteArray("Foreign plain ✓") << QByteArray() << true;
        QTest::newRow("explicitly normal") << QByteArray("Foreign normal") << QByteArray("_NET_WM_WINDOW_TYPE_NORMAL") << true;
        QTest::newRow("untitled") << QByteArray() << QByteArray() << false;
        QTest::newRow("tool window") << QByteArray("Foreign tool") << QByteArray("_NET_WM_WINDOW_TYPE_UTILITY") << false;
        QTest::newRow("dock") << QByteArray("Foreign dock") << QByteArray("_NET_WM_WINDOW_TYPE_DOCK") << false;
    }

    void listsForeignWindowsOnly()
    {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, type);
        QFETCH(bool, listed);

        ForeignWindow candidate({title, None, type.isEmpty() ? nullptr : type.constData()});
        // Mapped after the candidate: once the window manager lists it, it has handled both.
        ForeignWindow marker({"Foreign marker", None, nullptr});
        QTRY_VERIFY(findWindow(marker.id()));

        const QSharedPointer<CaptureInfo> found = findWindow(candidate.id());
        QCOMPARE(bool(found), listed);
        if (found) {
            QCOMPARE(found->name(), QString::fromUtf8(title));
            QCOMPARE(found->type(), CaptureInfo::Window);
            QCOMPARE(found->toJson(), QStringLiteral(R"({"id":"%1","name":"%2","type":"Window"})")
                                          .arg(candidate.id(), QString::fromUtf8(title)));
        }
    }

    void windowLeavesListWhenClosedOrMinimised()
    {
        ForeignWindow closing({"Foreign closing", None, nullptr});
        ForeignWindow minimising({"Foreign minimising", None, nullptr});
        QTRY_VERIFY(findWindow(closing.id()) && findWindow(minimising.id()));

        const QString closedId = closing.id();
        closing.close();
        QTRY_VERIFY(!findWindow(closedId));

        minimising.iconify();
        QTRY_VERIFY(!findWindow(minimising.id()));
    }

    void ownWindowsAreNotListed()
    {
        QRasterWindow own;
        own.setTitle(QStringLiteral("Orbicaster own window"));
        own.resize(200, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        ForeignWindow marker({"Foreign marker after own", None, nullptr});
        QTRY_VERIFY(findWindow(marker.id()));
        for (const QSharedPointer<CaptureInfo> &window : manager()->windowCaptures())
            QVERIFY2(window->name() != own.title(), "our own window is offered for sharing");
    }

    void vanishedWindowsDoNotEndTheProcess()
    {
        // What a window that disappears between listing and reading causes. Qt's own X
        // connection already tolerates it; a process without one (offscreen, tools) starts from
        // Xlib's default handling, which would end the process here.
        XSetErrorHandler(nullptr);
        WindowEnumerator::installErrorHandler();
        ForeignWindow gone({"Foreign gone", None, nullptr});
        const Window handle = gone.handle();
        gone.close();
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        XWindowAttributes attributes;
        QCOMPARE(XGetWindowAttributes(display, handle, &attributes), 0);
        char *name = XGetAtomName(display, Atom(0x7ffffff0));
        QVERIFY(!name);
        XSync(display, False);
        XCloseDisplay(display);
        QVERIFY(!findWindow(QString::number(quint64(handle))));
    }

    void ownedWindows()
    {
        ForeignWindow main({"Foreign main", None, nullptr});
        QTRY_VERIFY(findWindow(main.id()));
        ForeignWindow dialog({"Foreign dialog", main.handle(), "_NET_WM_WINDOW_TYPE_DIALOG"});
        ForeignWindow untitledDialog({QByteArray(), main.handle(), "_NET_WM_WINDOW_TYPE_DIALOG"});
        ForeignWindow marker({"Foreign marker after dialogs", None, nullptr});
        QTRY_VERIFY(findWindow(marker.id()));

        // A dialog belongs to its window: offered with it, not on its own.
        QVERIFY(!findWindow(dialog.id()));
        const QSharedPointer<CaptureInfo> mainInfo = findWindow(main.id());
        const QList<QSharedPointer<CaptureInfo>> owned = manager()->ownedWindowCaptures(mainInfo);
        QCOMPARE(owned.size(), 1);
        QCOMPARE(owned.first()->captureID(), dialog.id());
        QCOMPARE(owned.first()->name(), QStringLiteral("Foreign dialog"));

        QVERIFY(manager()->ownedWindowCaptures(manager()->desktopCaptures().first()).isEmpty());
        QVERIFY(manager()->ownedWindowCaptures({}).isEmpty());
    }

    void screenDeliversFramesAndPausedRepeatsLast()
    {
        const QSharedPointer<CaptureInfo> screen = manager()->desktopCaptures().first();
        const QSharedPointer<TLMediaStream> stream = manager()->getStream(screen, false);
        QVERIFY(stream);
        FrameSink sink;
        stream->addVideoSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, framePatienceMs);
        QCOMPARE(sink.thread, manager()->captureThread());
        const QSharedPointer<TLI420Frame> live = sink.takeFrames().last();
        QVERIFY(live->width > 0 && live->height > 0);
        QCOMPARE(live->strideU, (live->width + 1) / 2);

        stream->pauseVideo(true);
        // Once the kept frame repeats, only it comes back.
        sink.takeFrames();
        QTRY_VERIFY_WITH_TIMEOUT(sink.lastTwoRepeat(true), framePatienceMs);
        sink.takeFrames();
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 2, framePatienceMs);
        const QList<QSharedPointer<TLI420Frame>> repeated = sink.takeFrames();
        for (const QSharedPointer<TLI420Frame> &frame : repeated)
            QCOMPARE(frame->dataY, repeated.first()->dataY);

        // And once more at each request for key frames, at once rather than at the next tick: a
        // key frame the program asks for after a cut need not wait. Just after a tick, the ticks
        // alone bring at most one frame a second.
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 1, framePatienceMs);
        sink.takeFrames();
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        constexpr int asked = 10;
        for (int i = 0; i < asked; ++i)
            CpuBoundVideoEncoderFactory::requestKeyFrames();
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= asked, framePatienceMs);
        // A loaded machine only makes this slower, never faster.
        QVERIFY2(sinceAsked.elapsed() < (asked - 1) * 1000,
                 qPrintable(QStringLiteral("%1 frames took %2 ms").arg(asked).arg(sinceAsked.elapsed())));
        const QList<QSharedPointer<TLI420Frame>> askedFor = sink.takeFrames();
        for (const QSharedPointer<TLI420Frame> &frame : askedFor)
            QCOMPARE(frame->dataY, repeated.first()->dataY);

        stream->pauseVideo(false);
        // Live again: every capture is a buffer of its own.
        sink.takeFrames();
        QTRY_VERIFY_WITH_TIMEOUT(sink.lastTwoRepeat(false), framePatienceMs);
        sink.takeFrames();
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, framePatienceMs);
        const QList<QSharedPointer<TLI420Frame>> resumed = sink.takeFrames();
        for (int i = 1; i < resumed.size(); ++i)
            QVERIFY(resumed.at(i)->dataY != resumed.at(i - 1)->dataY);

        // A frame may still have come in before the removal returned; none may after it.
        stream->removeVideoSink(&sink);
        sink.takeFrames();
        QTest::qWait(200);
        QCOMPARE(sink.takeFrames().size(), 0);
    }

    void sourceSinksAndPauseWithoutSinks()
    {
        const qint64 screenId = manager()->desktopCaptures().first()->captureID().toLongLong();
        rtc::scoped_refptr<TLDesktopVideoSource> source(new TLDesktopVideoSource(screenId));
        source->moveToThread(manager()->captureThread());
        NativeSink first;
        NativeSink second;

        // Paused while nobody watches: nothing starts, and paused before any frame was
        // captured there is nothing to repeat.
        source->pauseVideo(true);
        source->AddOrUpdateSink(&first, rtc::VideoSinkWants());
        source->AddOrUpdateSink(&first, rtc::VideoSinkWants());
        QCOMPARE(source->sinkCount(), 1);
        QTest::qWait(1300);
        QCOMPARE(first.frames.load(), 0);

        source->pauseVideo(false);
        QTRY_VERIFY_WITH_TIMEOUT(first.frames.load() >= 3, framePatienceMs);
        source->AddOrUpdateSink(&second, rtc::VideoSinkWants());
        QTRY_VERIFY_WITH_TIMEOUT(second.frames.load() >= 3, framePatienceMs);
        // One sink left: capture goes on for it.
        source->RemoveSink(&first);
        const int firstCount = first.frames.load();
        const int secondCount = second.frames.load();
        QTRY_VERIFY_WITH_TIMEOUT(second.frames.load() >= secondCount + 3, framePatienceMs);
        QCOMPARE(first.frames.load(), firstCount);

        source->RemoveSink(&second);
        QCOMPARE(source->sinkCount(), 0);
        const int stopped = second.frames.load();
        QTest::qWait(200);
        QCOMPARE(second.frames.load(), stopped);
    }

    // A sink that joins a running capture gets the kept picture at once, not at the next tick:
    // paused, the next tick is a second away and reaches both sinks, so a first frame that comes
    // to the new sink before the old one had another can only be the hand-over.
    void joiningSinkGetsTheKeptFrameAtOnce()
    {
        const qint64 screenId = manager()->desktopCaptures().first()->captureID().toLongLong();
        rtc::scoped_refptr<TLDesktopVideoSource> source(new TLDesktopVideoSource(screenId));
        source->moveToThread(manager()->captureThread());
        NativeSink first;
        NativeSink second;
        second.watched = &first;
        source->AddOrUpdateSink(&first, rtc::VideoSinkWants());
        QTRY_VERIFY_WITH_TIMEOUT(first.frames.load() >= 1, framePatienceMs);
        source->pauseVideo(true);
        // Once the capture thread has switched to the paused ticks, every frame is a repeat.
        std::atomic<bool> switched{false};
        QMetaObject::invokeMethod(source.get(), [&switched] { switched = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(switched.load());
        // Right after a repeat, the next one is a whole period away.
        const int seen = first.frames.load();
        QTRY_VERIFY_WITH_TIMEOUT(first.frames.load() > seen, framePatienceMs);
        const int beforeJoining = first.frames.load();
        source->AddOrUpdateSink(&second, rtc::VideoSinkWants());
        QTRY_VERIFY_WITH_TIMEOUT(second.frames.load() >= 1, framePatienceMs);
        QCOMPARE(second.watchedAtFirstFrame.load(), beforeJoining);

        source->RemoveSink(&second);
        source->RemoveSink(&first);
        QCOMPARE(source->sinkCount(), 0);
    }

    // While a source is captured with no encoder alive (the share menu's preview), memory for an
    // encoder of its frames is prepared; it goes when the capture stops.
    void captureHoldsEncoderMemory()
    {
        if (CpuBoundVideoEncoderFactory::usableProcessorCount() < 2)
            QSKIP("nothing is prepared on one processor");
        // Captures of the tests before have stopped by now, or stop soon.
        EncoderMemoryReserve *reserve = EncoderMemoryReserve::Shared();
        QTRY_COMPARE(reserve->preparedBytes(), size_t(0));
        ForeignWindow window({"Foreign previewed", None, nullptr});
        QTRY_VERIFY(findWindow(window.id()));
        const QSharedPointer<TLMediaStream> stream = manager()->getStream(findWindow(window.id()), false);
        QVERIFY(stream);
        FrameSink sink;
        stream->addVideoSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 1, framePatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(reserve->preparedBytes(), EncoderMemoryReserve::bytesFor(QSize(321, 243)), 20000);

        stream->removeVideoSink(&sink);
        QTRY_COMPARE(reserve->preparedBytes(), size_t(0));
        manager()->releaseStreams();
    }

    void windowSourceStopsAfterWindowCloses()
    {
        ForeignWindow window({"Foreign captured", None, nullptr});
        QTRY_VERIFY(findWindow(window.id()));
        const QSharedPointer<TLMediaStream> stream = manager()->getStream(findWindow(window.id()), false);
        QVERIFY(stream);
        std::atomic<bool> destroyed{false};
        QObject *source = videoSourceObject(stream);
        QVERIFY(source);
        connect(source, &QObject::destroyed, [&destroyed] { destroyed = true; });

        FrameSink sink;
        stream->addVideoSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, framePatienceMs);
        const QSharedPointer<TLI420Frame> frame = sink.takeFrames().last();
        QCOMPARE(frame->width, 321);
        QCOMPARE(frame->height, 243);

        window.close();
        QTRY_VERIFY(!findWindow(window.id()));
        QTest::qWait(300);
        stream->removeVideoSink(&sink);

        manager()->releaseStreams();
        QVERIFY(!destroyed);
        // The source goes with its last holder, on the capture thread.
        const_cast<QSharedPointer<TLMediaStream> &>(stream).reset();
        QTRY_VERIFY(destroyed);
    }

    void windowSourceWithoutWindowNeverCaptures()
    {
        // An id that is no number names no window: the stream exists but stays dark.
        QSharedPointer<CaptureInfo> nowhere =
            (new CaptureInfo(QStringLiteral("not-a-handle"), QStringLiteral("x"), CaptureInfo::Window))->sharedPointer();
        QSharedPointer<TLMediaStream> stream = manager()->getStream(nowhere, false);
        QVERIFY(stream);
        FrameSink sink;
        stream->addVideoSink(&sink);
        stream->pauseVideo(true);
        stream->pauseVideo(false);
        QTest::qWait(300);
        QCOMPARE(sink.count(), 0);
        stream->removeVideoSink(&sink);
    }

    void streamCachePerSourceAndAudio()
    {
        manager()->releaseStreams();
        const QSharedPointer<CaptureInfo> screen = manager()->desktopCaptures().first();
        QSharedPointer<TLMediaStream> video = manager()->getStream(screen, false);
        QVERIFY(video);
        QCOMPARE(manager()->getStream(screen, false), video);
        // Another description of the same source finds the same stream.
        QSharedPointer<CaptureInfo> sameSource =
            (new CaptureInfo(screen->captureID(), QStringLiteral("other"), CaptureInfo::Desktop))->sharedPointer();
        QCOMPARE(manager()->getStream(sameSource, false), video);

        QSharedPointer<TLMediaStream> withAudio = manager()->getStream(screen, true);
        QVERIFY(withAudio);
        QVERIFY(withAudio != video);
        QCOMPARE(manager()->getStream(screen, true), withAudio);
        auto *native = dynamic_cast<TLMediaStreamPrivate *>(withAudio.data());
        QCOMPARE(native->stream()->GetAudioTracks().size(), size_t(1));
        QCOMPARE(native->stream()->GetAudioTracks().front()->id(), std::string("DefaultAudioA0"));
        QCOMPARE(native->stream()->id(), std::string("stream"));
        QCOMPARE(native->videoTrack()->id(), std::string("screen"));
        QVERIFY(dynamic_cast<TLMediaStreamPrivate *>(video.data())->stream()->GetAudioTracks().empty());
        QCOMPARE(manager()->cachedStreamCount(), 2);

        // Not a source at all: nothing made, nothing cached.
        QVERIFY(!manager()->getStream({}, false));
        QSharedPointer<CaptureInfo> noId = (new CaptureInfo(QString(), QStringLiteral("x"), CaptureInfo::Window))->sharedPointer();
        QVERIFY(!manager()->getStream(noId, true));
        QCOMPARE(manager()->cachedStreamCount(), 2);

        std::atomic<int> destroyed{0};
        for (const auto &stream : {video, withAudio})
            connect(videoSourceObject(stream), &QObject::destroyed, [&destroyed] { ++destroyed; });
        manager()->releaseStreams();
        QCOMPARE(manager()->cachedStreamCount(), 0);
        video.reset();
        withAudio.reset();
        QTRY_COMPARE(destroyed.load(), 2);
        // Asked again, a fresh stream is made.
        QVERIFY(manager()->getStream(screen, false));
        manager()->releaseStreams();
    }

    void oddSizedFramesKeepTheirEdges()
    {
        // Blue left of the last column, red in it; the chroma plane must hold the last column.
        webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(1365, 767));
        for (int y = 0; y < 767; ++y) {
            auto *row = reinterpret_cast<uint32_t *>(frame.data() + y * frame.stride());
            for (int x = 0; x < 1365; ++x)
                row[x] = x == 1364 || y == 766 ? 0xffff0000u : 0xff0000ffu;
        }
        rtc::scoped_refptr<TLDesktopVideoFrameBuffer> buffer = TLDesktopVideoFrameBuffer::fromDesktopFrame(frame);
        QVERIFY(buffer);
        QCOMPARE(buffer->width(), 1365);
        QCOMPARE(buffer->height(), 767);
        QCOMPARE(buffer->ChromaWidth(), 683);
        QCOMPARE(buffer->ChromaHeight(), 384);
        QCOMPARE(buffer->StrideU(), 683);
        // Red has a high V, blue a low one.
        const uint8_t *v = buffer->DataV();
        QVERIFY(v[0] < 128);
        QVERIFY(v[682] > 128);                      // last column
        QVERIFY(v[383 * 683] > 128);                // last row
        QVERIFY(v[383 * 683 + 682] > 128);          // last sample of the block

        webrtc::BasicDesktopFrame tiny(webrtc::DesktopSize(1, 1));
        std::memset(tiny.data(), 0xff, 4);
        rtc::scoped_refptr<TLDesktopVideoFrameBuffer> one = TLDesktopVideoFrameBuffer::fromDesktopFrame(tiny);
        QVERIFY(one);
        QCOMPARE(one->ChromaHeight(), 1);
        QVERIFY(one->DataY()[0] > 200);
    }
};

ORBICASTER_TEST_MAIN(TestCaptureManager, QGuiApplication)
#include "tst_capturemanager.moc"
