// Screen capture sent over a real peer connection, measured where the far end's video receiver
// sits: the frame rate that arrives, the time from a pixel being on the screen to the decoded
// frame that carries it reaching the remote receiver (median and 95th percentile), and the
// process CPU time per received frame.
//
// The program runs in three roles, all from this one binary:
//  - by default it drives the runs: for every screen size asked for it uses the current display
//    when its screen has that size, or starts an Xvfb of that size on a free display number, and
//    runs one measuring child per run there;
//  - --measure (a child): captures the display's first screen through the capture manager, sends
//    it from one TLWebRTCManager to another in this process and reads the stamps back at the
//    remote receiver;
//  - --paint (a grandchild): keeps a small window at the screen's top left corner showing the
//    monotonic clock as large black and white blocks, which survive VP8 coding well. It is a
//    process of its own, so its CPU time stays out of the figures.
//
// The CPU figure covers the whole measuring process: capture, conversion, encoding, both ends of
// the connection and decoding. ICE ignores loopback: run it inside the test network namespace
// (see README.md).

#include "BandwidthSettings.h"
#include "BusyScreen.h"
#include "CaptureInfo.h"
#include "CaptureManagerPrivate.h"
#include "ManagerLink.h"
#include "PipelineStats.h"
#include "ScreenSize.h"
#include "SharedPeerConnectionFactory.h"
#include "TLI420Frame.h"
#include "TLMediaStream.h"
#include "TLMediaStreamPrivate.h"
#include "TLPeerConnection.h"
#include "TLPeerConnectionPrivate.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>
#include <rtc_base/time_utils.h>
#include <system_wrappers/include/field_trial.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString senderId = QStringLiteral("laptop-capture-bench");
const QString receiverId = QStringLiteral("hub-capture-bench");

// ---- the stamp ------------------------------------------------------------------------------

// 8 x 6 blocks of 32 pixels: 32 bits of time and a 16-bit check, so a frame caught before the
// window showed, or one the encoder smeared, is rejected instead of read as a wrong time.
constexpr int stampColumns = 8;
constexpr int stampRows = 6;
constexpr int stampBlock = 32;
constexpr int stampBits = stampColumns * stampRows;
static_assert(stampBits == 48);

// The stamp's clock: CLOCK_MONOTONIC in units of 100 us, shared by every process on the machine.
// 32 bits wrap after about five days; differences are taken modulo 2^32.
uint32_t stampNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t((uint64_t(now.tv_sec) * 10000u) + uint64_t(now.tv_nsec) / 100000u);
}

uint16_t crc16(uint32_t value)
{
    uint16_t crc = 0xffff;
    for (int byte = 3; byte >= 0; --byte) {
        crc ^= uint16_t(((value >> (8 * byte)) & 0xffu) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint64_t stampWord(uint32_t time)
{
    return (uint64_t(time) << 16) | crc16(time);
}

// Reads the stamp from a frame whose top left corner shows the stamp window, scaled as the frame
// is to the screen. Empty when a block is neither clearly black nor clearly white, or the check
// fails.
std::optional<uint32_t> readStamp(const TLI420Frame &frame, int screenWidth)
{
    if (!frame.dataY || screenWidth <= 0)
        return std::nullopt;
    const double scale = double(frame.width) / double(screenWidth);
    const int block = int(stampBlock * scale);
    // The middle half of each block: its edges are where coding blurs black into white.
    const int inset = block / 4;
    const int side = std::max(1, block / 2);
    if (block < 4 || stampColumns * block > frame.width || stampRows * block > frame.height)
        return std::nullopt;
    uint64_t word = 0;
    for (int index = 0; index < stampBits; ++index) {
        const int left = (index % stampColumns) * block + inset;
        const int top = (index / stampColumns) * block + inset;
        unsigned sum = 0;
        for (int y = top; y < top + side; ++y) {
            const uint8_t *row = frame.dataY + ptrdiff_t(y) * frame.strideY + left;
            for (int x = 0; x < side; ++x)
                sum += row[x];
        }
        const unsigned mean = sum / unsigned(side * side);
        if (mean > 80 && mean < 176)
            return std::nullopt;
        word = (word << 1) | (mean >= 176 ? 1u : 0u);
    }
    const auto time = uint32_t(word >> 16);
    if (uint16_t(word & 0xffffu) != crc16(time))
        return std::nullopt;
    return time;
}

// ---- --paint --------------------------------------------------------------------------------

volatile std::sig_atomic_t stopPainting = 0;

// Paints the current stamp every `periodUs` until told to stop or its parent goes. Each stamp is
// drawn into a pixmap and copied to the window in one request, so a capture never sees half of
// one stamp and half of the next.
int paint(int periodUs, BusyContent content)
{
    std::signal(SIGTERM, [](int) { stopPainting = 1; });
    const pid_t parent = getppid();
    // Under the stamp: mapped first, so the stamp window made below stays above it.
    BusyScreen busy(content);
    if (!busy.start()) {
        std::fprintf(stderr, "paint: cannot show the %s content\n", qPrintable(busyContentName(content)));
        return 1;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = stampColumns * stampBlock;
    const int height = stampRows * stampBlock;
    XSetWindowAttributes attributes{};
    // Above everything and left alone by a window manager, exactly at the screen's corner.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    const Pixmap pixmap = XCreatePixmap(display, window, unsigned(width), unsigned(height),
                                        unsigned(DefaultDepth(display, screen)));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSync(display, False);
    std::printf("painting\n");
    std::fflush(stdout);

    std::array<XRectangle, stampBits> ones{};
    while (!stopPainting && getppid() == parent) {
        const uint64_t word = stampWord(stampNow());
        int count = 0;
        for (int index = 0; index < stampBits; ++index) {
            if (!((word >> (stampBits - 1 - index)) & 1u))
                continue;
            ones[size_t(count++)] = XRectangle{short((index % stampColumns) * stampBlock),
                                               short((index / stampColumns) * stampBlock), stampBlock, stampBlock};
        }
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
        XSetForeground(display, gc, WhitePixel(display, screen));
        XFillRectangles(display, pixmap, gc, ones.data(), count);
        XCopyArea(display, pixmap, window, gc, 0, 0, unsigned(width), unsigned(height), 0, 0);
        // On the screen before the next stamp is taken.
        XSync(display, False);
        timespec pause{0, long(periodUs) * 1000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR && !stopPainting) {
        }
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    busy.stop();
    return 0;
}

// ---- --measure ------------------------------------------------------------------------------

// Runs the event loop until done() holds or the time is up. It sleeps between checks: a spinning
// main thread would show up in the CPU figure.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &value) { return double(value.tv_sec) * 1e3 + double(value.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Resident memory in MiB, from /proc: a capture path that leaks a frame's worth now and then
// shows up as growth over the measured seconds.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// The machine's load over the last 1, 5 and 15 minutes, as the kernel reports it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double position = fraction * double(values.size() - 1);
    const auto below = size_t(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

// Counts the frames a stream hands out; at the remote end it also reads their stamps. Runs on
// the library's thread that delivers the frames.
class MeasuringSink : public TLVideoSinkInterface
{
public:
    explicit MeasuringSink(int screenWidth, bool readStamps)
        : m_screenWidth(screenWidth)
        , m_readStamps(readStamps)
    {
    }

    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        const uint32_t arrived = stampNow();
        QMutexLocker locker(&m_mutex);
        ++m_frames;
        m_size = QSize(frame->width, frame->height);
        if (!m_readStamps)
            return;
        const std::optional<uint32_t> stamp = readStamp(*frame, m_screenWidth);
        if (!stamp) {
            ++m_unreadable;
            return;
        }
        const uint32_t age = arrived - *stamp;
        // Older than ten seconds is no stamp of this run: a read that passed the check by chance.
        if (age > 100000u) {
            ++m_unreadable;
            return;
        }
        ++m_stamped;
        if (m_lastStamp && *m_lastStamp == *stamp)
            ++m_repeated;
        m_lastStamp = stamp;
        m_latenciesMs.push_back(double(age) / 10.0);
    }

    struct Figures
    {
        int frames = 0;
        int stamped = 0;
        int unreadable = 0;
        int repeated = 0;
        QSize size;
        std::vector<double> latenciesMs;
    };

    // What came since the last call.
    Figures take()
    {
        QMutexLocker locker(&m_mutex);
        Figures figures{m_frames, m_stamped, m_unreadable, m_repeated, m_size, std::move(m_latenciesMs)};
        m_frames = m_stamped = m_unreadable = m_repeated = 0;
        m_latenciesMs.clear();
        return figures;
    }

    int stamped() const
    {
        QMutexLocker locker(&m_mutex);
        return m_stamped;
    }

private:
    const int m_screenWidth;
    const bool m_readStamps;
    mutable QMutex m_mutex;
    int m_frames = 0;
    int m_stamped = 0;
    int m_unreadable = 0;
    int m_repeated = 0;
    std::optional<uint32_t> m_lastStamp;
    QSize m_size;
    std::vector<double> m_latenciesMs;
};

// Follows each stamped frame through the receiving end, straight on the remote track beside the
// product's receiver: when its first and last packets arrived, when decoding started and ended,
// and when the track handed it out. The library's clock is CLOCK_MONOTONIC, the stamp's as well.
class TimelineSink : public rtc::VideoSinkInterface<webrtc::VideoFrame>
{
public:
    explicit TimelineSink(int screenWidth)
        : m_screenWidth(screenWidth)
    {
    }

    void OnFrame(const webrtc::VideoFrame &frame) override
    {
        const int64_t arrivedUs = rtc::TimeMicros();
        const QSharedPointer<TLI420Frame> pixels = TLI420Frame::fromVideoFrame(frame);
        if (!pixels)
            return;
        const std::optional<uint32_t> stamp = readStamp(*pixels, m_screenWidth);
        if (!stamp)
            return;
        const uint32_t age = uint32_t(arrivedUs / 100) - *stamp;
        if (age > 100000u)
            return;
        // The stamp's moment on the library's clock.
        const int64_t stampUs = arrivedUs - int64_t(age) * 100;
        int64_t firstUs = 0;
        int64_t lastUs = 0;
        for (const webrtc::RtpPacketInfo &packet : frame.packet_infos()) {
            const int64_t received = packet.receive_time().us();
            if (received <= 0)
                continue;
            firstUs = firstUs ? std::min(firstUs, received) : received;
            lastUs = std::max(lastUs, received);
        }
        const auto ms = [](int64_t us) { return double(us) / 1000.0; };
        QMutexLocker locker(&m_mutex);
        if (firstUs) {
            m_toFirstPacketMs.push_back(ms(firstUs - stampUs));
            m_packetSpreadMs.push_back(ms(lastUs - firstUs));
        }
        if (const auto processing = frame.processing_time()) {
            if (firstUs)
                m_lastPacketToDecodeMs.push_back(ms(processing->start.us() - lastUs));
            m_decodeMs.push_back(ms(processing->finish.us() - processing->start.us()));
            m_decodedToSinkMs.push_back(ms(arrivedUs - processing->finish.us()));
        }
        if (frame.render_time_ms() > 0)
            m_renderTimeMinusStampMs.push_back(double(frame.render_time_ms()) - ms(stampUs));
    }

    struct Figures
    {
        // Medians over the frames, in milliseconds.
        double toFirstPacket = 0.0;
        double packetSpread = 0.0;
        double lastPacketToDecode = 0.0;
        double decode = 0.0;
        double decodedToSink = 0.0;
        double renderTimeMinusStamp = 0.0;
    };

    Figures take()
    {
        QMutexLocker locker(&m_mutex);
        Figures figures{percentile(m_toFirstPacketMs, 0.5),    percentile(m_packetSpreadMs, 0.5),
                        percentile(m_lastPacketToDecodeMs, 0.5), percentile(m_decodeMs, 0.5),
                        percentile(m_decodedToSinkMs, 0.5),      percentile(m_renderTimeMinusStampMs, 0.5)};
        for (auto *values : {&m_toFirstPacketMs, &m_packetSpreadMs, &m_lastPacketToDecodeMs, &m_decodeMs,
                             &m_decodedToSinkMs, &m_renderTimeMinusStampMs})
            values->clear();
        return figures;
    }

private:
    const int m_screenWidth;
    QMutex m_mutex;
    std::vector<double> m_toFirstPacketMs;
    std::vector<double> m_packetSpreadMs;
    std::vector<double> m_lastPacketToDecodeMs;
    std::vector<double> m_decodeMs;
    std::vector<double> m_decodedToSinkMs;
    std::vector<double> m_renderTimeMinusStampMs;
};

// The managers' link, keeping the stream that reaches the receiver. Like the hub, the receiver
// writes the casting bandwidth into every description it is handed (none for 0).
class StreamLink : public ManagerLink
{
public:
    explicit StreamLink(int kbps)
        : ManagerLink(senderId, receiverId)
        , m_kbps(kbps)
    {
        connect(receiver.data(), &TLWebRTCManager::streamAddWithClientIdentifier, this,
                [this](const QSharedPointer<TLMediaStream> &stream, const QString &) { remoteStream = stream; });
    }

    QSharedPointer<TLMediaStream> remoteStream;

protected:
    void deliver(const QSharedPointer<TLWebRTCManager> &to, const QVariantMap &envelope) override
    {
        QVariantMap signal = envelope.value(QStringLiteral("signalMessage")).toMap();
        const QString sdp = signal.value(QStringLiteral("sdp")).toString();
        if (to != receiver || m_kbps <= 0 || sdp.isEmpty()) {
            ManagerLink::deliver(to, envelope);
            return;
        }
        signal.insert(QStringLiteral("sdp"), BandwidthSettings::setBandwidth(sdp, m_kbps));
        QVariantMap capped = envelope;
        capped.insert(QStringLiteral("signalMessage"), signal);
        ManagerLink::deliver(to, capped);
    }

private:
    const int m_kbps;
};

struct Options
{
    int warmupSeconds = 5;
    int seconds = 20;
    int paintPeriodUs = 2000;
    BusyContent content = BusyContent::Still;
    int kbps = 3000;
    // The library's field trials instead of the program's.
    std::optional<QString> otherTrials;

    QStringList childArguments() const
    {
        QStringList arguments{QStringLiteral("--warmup"), QString::number(warmupSeconds), QStringLiteral("--seconds"),
                              QString::number(seconds), QStringLiteral("--paint-period-us"), QString::number(paintPeriodUs),
                              QStringLiteral("--content"), busyContentName(content), QStringLiteral("--kbps"),
                              QString::number(kbps)};
        if (otherTrials)
            arguments << QStringLiteral("--field-trials") << *otherTrials;
        return arguments;
    }
};

int measure(const Options &options)
{
    const QSize screen = screenSize(nullptr);
    if (screen.isEmpty()) {
        std::fprintf(stderr, "measure: cannot open the display\n");
        return 1;
    }
    QProcess painter;
    painter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    painter.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--paint")} + options.childArguments());
    if (!painter.waitForReadyRead(10000)) {
        std::fprintf(stderr, "measure: the painter did not start\n");
        return 1;
    }
    const auto stopPainter = [&painter] {
        painter.terminate();
        if (!painter.waitForFinished(5000))
            painter.kill();
        painter.waitForFinished(5000);
    };

    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "measure: no peer-connection factory\n");
        stopPainter();
        return 1;
    }
    // Another set of the library's field trials than the program's, for a comparison: the library
    // reads them whenever it makes a stream, so they count from the connection made below.
    static QByteArray otherTrials;
    if (options.otherTrials) {
        otherTrials = options.otherTrials->toLatin1();
        webrtc::field_trial::InitFieldTrialsFromString(otherTrials.constData());
    }
    auto *captures = static_cast<CaptureManagerPrivate *>(CaptureManager::Shared());
    const QList<QSharedPointer<CaptureInfo>> screens = captures->desktopCaptures();
    QSharedPointer<TLMediaStream> local = screens.isEmpty() ? nullptr : captures->getStream(screens.first(), false);
    if (!local) {
        std::fprintf(stderr, "measure: no screen to capture\n");
        stopPainter();
        return 1;
    }

    // Stamps read at the source too: the capture's own share of the latency.
    MeasuringSink captured(screen.width(), true);
    MeasuringSink remote(screen.width(), true);
    TimelineSink timeline(screen.width());
    rtc::scoped_refptr<webrtc::VideoTrackInterface> remoteTrack;
    int status = 0;
    {
        StreamLink link(options.kbps);
        link.openSender();
        local->addVideoSink(&captured);
        link.senderPeer->addStream(local);
        link.senderPeer->requestRenegotiation(false);
        if (!waitFor([&] { return !link.remoteStream.isNull(); }, 30000)) {
            std::fprintf(stderr, "measure: the remote stream did not arrive\n");
            status = 1;
        } else {
            if (const auto *native = dynamic_cast<TLMediaStreamPrivate *>(link.remoteStream.data()))
                remoteTrack = native->videoTrack();
            link.remoteStream->addVideoSink(&remote);
            if (remoteTrack)
                remoteTrack->AddOrUpdateSink(&timeline, rtc::VideoSinkWants());
            if (!waitFor([&] { return remote.stamped() > 0; }, 30000)) {
                const MeasuringSink::Figures seen = remote.take();
                std::fprintf(stderr, "measure: no readable stamp arrived (%d frames, %d unreadable)\n", seen.frames,
                             seen.unreadable);
                status = 1;
            }
        }
        if (status == 0) {
            // The sender starts low and raises its rate as the estimate grows.
            runFor(options.warmupSeconds * 1000);
            const auto *senderPeer = qobject_cast<TLPeerConnectionPrivate *>(link.senderPeer.data());
            const auto *receiverPeer = qobject_cast<TLPeerConnectionPrivate *>(link.receiverPeer().data());
            const rtc::scoped_refptr<webrtc::PeerConnectionInterface> senderNative =
                senderPeer ? senderPeer->nativeConnection() : nullptr;
            const rtc::scoped_refptr<webrtc::PeerConnectionInterface> receiverNative =
                receiverPeer ? receiverPeer->nativeConnection() : nullptr;
            const PipelineStats::Reading statsBefore = PipelineStats::read(senderNative, receiverNative);
            captured.take();
            remote.take();
            timeline.take();
            const double residentBefore = residentMiB();
            const double cpuBefore = processCpuMs();
            QElapsedTimer wall;
            wall.start();
            runFor(options.seconds * 1000);
            const MeasuringSink::Figures atSource = captured.take();
            const MeasuringSink::Figures atRemote = remote.take();
            const TimelineSink::Figures stages = timeline.take();
            const double cpuMs = processCpuMs() - cpuBefore;
            const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
            const PipelineStats::Reading statsAfter = PipelineStats::read(senderNative, receiverNative);
            const PipelineStats::Interval stats = PipelineStats::between(statsBefore, statsAfter, wallSeconds);
            std::printf("result screen=%dx%d received=%dx%d fps=%.2f captured_fps=%.2f latency_median_ms=%.1f "
                        "latency_p95_ms=%.1f cpu_ms_per_frame=%.2f cpu_percent=%.1f frames=%d stamped=%d "
                        "unreadable=%d repeated=%d resident_mib=%.1f resident_growth_mib=%.1f capture_latency_median_ms=%.1f\n",
                        screen.width(), screen.height(), atRemote.size.width(), atRemote.size.height(),
                        double(atRemote.frames) / wallSeconds, double(atSource.frames) / wallSeconds,
                        percentile(atRemote.latenciesMs, 0.5), percentile(atRemote.latenciesMs, 0.95),
                        atRemote.frames ? cpuMs / double(atRemote.frames) : 0.0, cpuMs / wallSeconds / 10.0,
                        atRemote.frames, atRemote.stamped, atRemote.unreadable, atRemote.repeated, residentMiB(),
                        residentMiB() - residentBefore, percentile(atSource.latenciesMs, 0.5));
            // What the library says of the same seconds, and where the stamped frames spent them.
            std::printf("stats encode_ms=%.2f packet_send_delay_ms=%.2f frame_kib=%.1f sent_kbps=%.0f target_kbps=%.0f "
                        "qp=%.1f key_frames=%u huge_frames=%u bandwidth_limited=%.2f cpu_limited=%.2f "
                        "jitter_buffer_ms=%.1f decode_ms=%.2f processing_ms=%.1f inter_frame_ms=%.1f "
                        "inter_frame_sd_ms=%.1f frames_dropped=%u nacks=%u plis=%u "
                        "rtt_ms=%.1f to_first_packet_ms=%.1f packet_spread_ms=%.1f last_packet_to_decode_ms=%.1f "
                        "frame_decode_ms=%.1f decoded_to_sink_ms=%.1f render_time_after_stamp_ms=%.1f "
                        "encoder=%s content_type=%s limitation=%s\n",
                        stats.encodeMs, stats.packetSendDelayMs, stats.frameKiB, stats.sentKbps, stats.targetKbps,
                        stats.qp, stats.keyFrames, stats.hugeFrames, stats.bandwidthLimitedShare, stats.cpuLimitedShare,
                        stats.jitterBufferMs, stats.decodeMs, stats.processingMs, stats.interFrameMs,
                        stats.interFrameDeviationMs, stats.framesDropped, stats.nacks, stats.plis,
                        stats.roundTripMs, stages.toFirstPacket, stages.packetSpread, stages.lastPacketToDecode,
                        stages.decode, stages.decodedToSink, stages.renderTimeMinusStamp,
                        statsAfter.encoderImplementation.empty() ? "-" : statsAfter.encoderImplementation.c_str(),
                        statsAfter.sentContentType.empty() ? "-" : statsAfter.sentContentType.c_str(),
                        statsAfter.qualityLimitationReason.empty() ? "-" : statsAfter.qualityLimitationReason.c_str());
            std::fflush(stdout);
        }
        if (remoteTrack)
            remoteTrack->RemoveSink(&timeline);
        remoteTrack = nullptr;
        if (link.remoteStream)
            link.remoteStream->removeVideoSink(&remote);
        local->removeVideoSink(&captured);
        link.senderPeer->removeStream();
    }
    local.reset();
    captures->releaseStreams();
    stopPainter();
    return status;
}

// ---- driving the runs -----------------------------------------------------------------------

// An Xvfb of its own on a display number it picks (-displayfd), stopped when this goes.
class OwnXvfb
{
public:
    explicit OwnXvfb(const QSize &size)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        const QByteArray screen = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + "x24";
        // Everything is made before fork, so the child only calls what is safe there. The write
        // end Xvfb gets is a duplicate, which has no close-on-exec flag.
        const int writeFd = dup(pipeFds[1]);
        close(pipeFds[1]);
        const QByteArray fdText = QByteArray::number(writeFd);
        // It reports every display number it found taken; the number it took comes on the pipe.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_pid = fork();
        if (m_pid == 0) {
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.constData(), "-screen", "0", screen.constData(), "-nolisten",
                   "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(writeFd);
        if (quiet >= 0)
            close(quiet);
        if (m_pid < 0) {
            close(pipeFds[0]);
            return;
        }
        QByteArray number;
        pollfd readable{pipeFds[0], POLLIN, 0};
        QElapsedTimer elapsed;
        elapsed.start();
        while (!number.endsWith('\n') && !elapsed.hasExpired(30000)) {
            if (poll(&readable, 1, 1000) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            number.append(buffer, int(got));
        }
        close(pipeFds[0]);
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(display);
    }

    ~OwnXvfb()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

    QString display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

std::map<QString, double> parseResult(const QByteArray &line)
{
    std::map<QString, double> values;
    for (const QByteArray &field : line.trimmed().split(' ')) {
        const int equals = field.indexOf('=');
        if (equals > 0)
            values[QString::fromLatin1(field.left(equals))] = field.mid(equals + 1).toDouble();
    }
    return values;
}

// Runs every content in turn within each round, so that a change in the machine's load falls on
// all of them alike and their ratios stay comparable.
int drive(const QList<QSize> &sizes, const QList<BusyContent> &contents, int runs, const Options &options,
          bool showStats, const QStringList &comparedTrials)
{
    const QByteArray currentDisplay = qgetenv("DISPLAY");
    const QSize currentSize = currentDisplay.isEmpty() ? QSize() : screenSize(currentDisplay.constData());
    struct Summary
    {
        QSize size;
        BusyContent content;
        // 0: with the program's field trials; n: with the n-th compared ones instead.
        int variant = 0;
        std::vector<std::map<QString, double>> runs;

        QString label() const
        {
            return busyContentName(content) + (variant ? QStringLiteral("*%1").arg(variant) : QString());
        }
    };
    std::vector<Summary> summaries;
    for (const QSize &size : sizes) {
        std::unique_ptr<OwnXvfb> own;
        QString display = QString::fromLocal8Bit(currentDisplay);
        if (size != currentSize) {
            own = std::make_unique<OwnXvfb>(size);
            display = own->display();
            if (display.isEmpty()) {
                std::fprintf(stderr, "could not start an Xvfb of %dx%d\n", size.width(), size.height());
                return 1;
            }
        }
        const QString where = display + (own ? QStringLiteral(" (own Xvfb)") : QStringLiteral(" (current)"));
        const size_t first = summaries.size();
        for (BusyContent content : contents) {
            for (int variant = 0; variant <= comparedTrials.size(); ++variant)
                summaries.push_back(Summary{size, content, variant, {}});
        }
        for (int run = 1; run <= runs; ++run) {
            for (size_t index = first; index < summaries.size(); ++index) {
                Summary &summary = summaries[index];
                Options childOptions = options;
                childOptions.content = summary.content;
                if (summary.variant)
                    childOptions.otherTrials = comparedTrials.at(summary.variant - 1);
                QProcess child;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("DISPLAY"), display);
                child.setProcessEnvironment(environment);
                // The library's set-up and tear-down warnings are shown only when a run fails.
                child.start(QCoreApplication::applicationFilePath(),
                            QStringList {QStringLiteral("--measure")} + childOptions.childArguments());
                const int limitMs = (options.warmupSeconds + options.seconds + 120) * 1000;
                if (!child.waitForFinished(limitMs)) {
                    child.kill();
                    child.waitForFinished(5000);
                }
                const QByteArray output = child.readAllStandardOutput();
                QByteArray resultLine;
                QByteArray statsLine;
                for (const QByteArray &line : output.split('\n')) {
                    if (line.startsWith("result "))
                        resultLine = line;
                    else if (line.startsWith("stats "))
                        statsLine = line;
                }
                const QString name = summary.label();
                if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || resultLine.isEmpty()) {
                    std::fprintf(stderr, "%s%dx%d %s run %d failed (exit %d)\n", child.readAllStandardError().constData(),
                                 size.width(), size.height(), qPrintable(name), run, child.exitCode());
                    return 1;
                }
                std::printf("%dx%d %s run %d on %s: %s\n", size.width(), size.height(), qPrintable(name), run,
                            qPrintable(where), resultLine.mid(7).constData());
                if (showStats && !statsLine.isEmpty())
                    std::printf("    %s\n", statsLine.constData());
                std::fflush(stdout);
                std::map<QString, double> values = parseResult(resultLine);
                for (const auto &value : parseResult(statsLine))
                    values.insert(value);
                summary.runs.push_back(values);
            }
        }
    }

    std::printf("\nmedian of %d run(s), %d s each after %d s warm-up, casting bandwidth %s, %ld cores, "
                "load average %s\n",
                runs, options.seconds, options.warmupSeconds,
                options.kbps > 0 ? qPrintable(QStringLiteral("%1 kbps").arg(options.kbps)) : "uncapped",
                sysconf(_SC_NPROCESSORS_ONLN), qPrintable(loadAverage()));
    std::printf("the library's field trials: \"%s\"\n", SharedPeerConnectionFactory::fieldTrials());
    for (int variant = 1; variant <= comparedTrials.size(); ++variant)
        std::printf("  *%d: with \"%s\" instead\n", variant, qPrintable(comparedTrials.at(variant - 1)));
    // A figure's median over the runs that gave it.
    const auto medianOf = [](const Summary &summary, const char *key) {
        std::vector<double> values;
        for (const auto &run : summary.runs) {
            const auto value = run.find(QString::fromLatin1(key));
            if (value != run.end())
                values.push_back(value->second);
        }
        return percentile(values, 0.5);
    };
    std::printf("%-10s %-9s %8s %12s %10s %12s %12s %12s %14s\n", "size", "content", "fps", "capture_fps", "fps_ratio",
                "lat_med_ms", "lat_p95_ms", "cpu_ms/frame", "capture_lat_ms");
    for (const Summary &summary : summaries) {
        const auto median = [&](const char *key) { return medianOf(summary, key); };
        std::vector<double> ratios;
        for (const auto &run : summary.runs)
            ratios.push_back(run.at(QStringLiteral("captured_fps")) > 0
                                 ? run.at(QStringLiteral("fps")) / run.at(QStringLiteral("captured_fps"))
                                 : 0.0);
        const QString size = QStringLiteral("%1x%2").arg(summary.size.width()).arg(summary.size.height());
        std::printf("%-10s %-9s %8.1f %12.1f %10.3f %12.1f %12.1f %12.2f %14.1f\n", qPrintable(size),
                    qPrintable(summary.label()), median("fps"), median("captured_fps"),
                    percentile(ratios, 0.5), median("latency_median_ms"), median("latency_p95_ms"),
                    median("cpu_ms_per_frame"), median("capture_latency_median_ms"));
    }
    if (!showStats)
        return 0;

    // Where a frame's time goes, stage by stage (medians of the runs): "capture" until the local
    // stream has it, "encode" the encoder's own time, "to_wire" the rest until its first packet
    // reached the receiver (waiting for the encoder, the pacer, the network), "spread" from its
    // first to its last packet, "jitbuf" from there until decoding started, "decode", and
    // "to_sink" until the track handed it to the receivers. "sum" adds the stages; "total" is the
    // latency above. Then the library's own figures: the jitter buffer's mean delay, the pacer's
    // per packet, the frame size, the rate sent, the quantizer, and the share of the time the
    // encoder was held back by bandwidth or by the processor.
    std::printf("\nstages of a frame (ms, medians), and what the library reported\n");
    std::printf("%-10s %-9s %8s %7s %8s %7s %7s %7s %7s %8s %7s %7s %8s %8s %9s %6s %6s %6s\n", "size", "content",
                "capture", "encode", "to_wire", "spread", "jitbuf", "decode", "to_sink", "sum", "total", "jb_avg",
                "pacer_pk", "kib/frm", "sent_kbps", "qp", "bw_lim", "cpu_lim");
    for (const Summary &summary : summaries) {
        const auto median = [&](const char *key) { return medianOf(summary, key); };
        const double capture = median("capture_latency_median_ms");
        const double encode = median("encode_ms");
        const double toWire = median("to_first_packet_ms") - capture - encode;
        const double spread = median("packet_spread_ms");
        const double jitter = median("last_packet_to_decode_ms");
        const double decode = median("frame_decode_ms");
        const double toSink = median("decoded_to_sink_ms");
        const QString size = QStringLiteral("%1x%2").arg(summary.size.width()).arg(summary.size.height());
        std::printf("%-10s %-9s %8.1f %7.1f %8.1f %7.1f %7.1f %7.1f %7.1f %8.1f %7.1f %7.1f %8.2f %8.1f %9.0f %6.1f "
                    "%6.2f %6.2f\n",
                    qPrintable(size), qPrintable(summary.label()), capture, encode, toWire, spread, jitter, decode,
                    toSink, capture + encode + toWire + spread + jitter + decode + toSink, median("latency_median_ms"),
                    median("jitter_buffer_ms"), median("packet_send_delay_ms"), median("frame_kib"),
                    median("sent_kbps"), median("qp"), median("bandwidth_limited"), median("cpu_limited"));
    }
    return 0;
}

QList<QSize> parseSizes(const QString &text)
{
    QList<QSize> sizes;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char('x'));
        bool wide = false;
        bool high = false;
        const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(&wide), parts[1].toInt(&high)) : QSize();
        // The stamp needs its 256 x 192 corner.
        if (!wide || !high || size.width() < 320 || size.height() < 240)
            return {};
        sizes.append(size);
    }
    return sizes;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerWebRTCMetaTypes();
    // Per-frame and per-message debug lines would dominate what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false\nWebRTC.info=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Screen capture over a real peer connection: received frame rate, capture-to-remote-receiver latency "
        "and CPU time per frame."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Screen sizes, comma-separated."),
                                         QStringLiteral("WxH,..."), QStringLiteral("1280x720,1920x1080"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per size (median taken)."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Measured seconds per run."),
                                           QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption warmupOption(QStringLiteral("warmup"),
                                          QStringLiteral("Seconds sent before measuring, while the rate ramps up."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption periodOption(QStringLiteral("paint-period-us"),
                                          QStringLiteral("How often the stamp is repainted (microseconds)."),
                                          QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption measureOption(QStringLiteral("measure"),
                                           QStringLiteral("One run on the current display (used by the driver)."));
    const QCommandLineOption paintOption(QStringLiteral("paint"),
                                         QStringLiteral("Paint the stamp window (used by --measure)."));
    const QCommandLineOption contentOption(
        QStringLiteral("content"),
        QStringLiteral("What the screen shows, comma-separated: still, scroll (a text page scrolling 6 px a frame), "
                       "video (a panned scene with moving objects)."),
        QStringLiteral("list"), QStringLiteral("still,scroll,video"));
    const QCommandLineOption kbpsOption(
        QStringLiteral("kbps"),
        QStringLiteral("Casting bandwidth the receiver writes into the descriptions, as the hub does (0: none)."),
        QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("Also print the library's statistics of each run and where a frame's time goes, stage by stage."));
    const QCommandLineOption compareTrialsOption(
        QStringLiteral("compare-trials"),
        QStringLiteral("Also run every content with these field trials of the library instead of the program's "
                       "(\"\" for the library's defaults), taking turns with the program's own; repeatable."),
        QStringLiteral("text"));
    const QCommandLineOption fieldTrialsOption(
        QStringLiteral("field-trials"),
        QStringLiteral("The library's field trials for --measure instead of the program's (used by the driver)."),
        QStringLiteral("text"));
    parser.addOptions({sizesOption, runsOption, secondsOption, warmupOption, periodOption, contentOption, kbpsOption,
                       statsOption, compareTrialsOption, fieldTrialsOption, measureOption, paintOption});
    parser.process(app);
    Options options;
    options.paintPeriodUs = std::clamp(parser.value(periodOption).toInt(), 100, 100000);
    options.seconds = std::max(1, parser.value(secondsOption).toInt());
    options.warmupSeconds = std::max(0, parser.value(warmupOption).toInt());
    options.kbps = std::max(0, parser.value(kbpsOption).toInt());
    if (parser.isSet(fieldTrialsOption))
        options.otherTrials = parser.value(fieldTrialsOption);
    QList<BusyContent> contents;
    for (const QString &name : parser.value(contentOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        BusyContent content = BusyContent::Still;
        if (!parseBusyContent(name.trimmed(), &content)) {
            std::fprintf(stderr, "--content wants still, scroll or video, comma-separated\n");
            return 2;
        }
        contents.append(content);
    }
    if (contents.isEmpty()) {
        std::fprintf(stderr, "--content wants still, scroll or video, comma-separated\n");
        return 2;
    }
    options.content = contents.first();

    if (parser.isSet(paintOption))
        return paint(options.paintPeriodUs, options.content);
    if (parser.isSet(measureOption))
        return measure(options);
    const QList<QSize> sizes = parseSizes(parser.value(sizesOption));
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "--sizes wants WxH[,WxH...], each at least 320x240\n");
        return 2;
    }
    const QStringList comparedTrials = parser.values(compareTrialsOption);
    return drive(sizes, contents, std::max(1, parser.value(runsOption).toInt()), options, parser.isSet(statsOption),
                 comparedTrials);
}
