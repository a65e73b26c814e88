// Casting in a whole session against the scripted test hub of tests/client, measured at the hub:
//  - the time from the share request (CastingComponent::shareCaptures) to the first decoded
//    frame at the hub;
//  - the frame rate the hub receives, for each screen size asked for;
//  - the time from the hub sending a click request until the desktop pointer is where it asked
//    (median and 95th percentile), read back by a thread of its own with its own X connection.
//
// The first frame is timed in two flows, each in fresh processes (--first-frame-runs of each,
// median): "cold", where nothing was captured before the share request, and "warm", where the
// share menu's live preview of the screen already runs when the user picks it, as a user has it.
// Its phases: "renegotiation" until the hub holds the laptop's video stream (offer sent and
// applied), "media" from there until the first decoded frame (answer, capture, encoder set-up,
// encoding, sending and decoding). With --encoder-memory both, every flow also runs with the
// encoder's memory left unprepared (EncoderMemoryReserve off), in turns, to compare in one run.
//
// By default it drives the runs: for every screen size it uses the current display when its
// screen has that size, or starts an Xvfb of that size on a free display number, and runs the
// measuring children (--measure) there. The session uses the WebSocket route on port 9001: run it
// inside the test network namespace (see README.md).

#include "BenchSupport.h"
#include "BusyScreen.h"
#include "ScreenSize.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "EncoderMemoryReserve.h"
#include "OrbicasterClientManager.h"
#include "ScriptedCastingHub.h"
#include "SharedPeerConnectionFactory.h"
#include "TLMediaStream.h"
#include "TLVideoSinkInterface.h"
#include "TouchBack.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUuid>

#include <X11/Xlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int sessionTimeoutMs = 60000;

void runFor(int ms)
{
    waitFor([] { return false; }, ms);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Watches the pointer from its own thread and X connection, so the GUI thread that carries the
// request out is never held up by the watching.
double pointerArrivalMs(const QPoint &target, const std::function<void()> &send)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return -1.0;
    std::atomic<double> arrivedMs {-1.0};
    std::atomic_bool stop {false};
    const auto start = std::chrono::steady_clock::now();
    std::thread watcher([&] {
        const Window root = DefaultRootWindow(display);
        while (!stop) {
            Window rootReturn, child;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(display, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
            if (x == target.x() && y == target.y()) {
                arrivedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    send();
    waitFor([&] { return arrivedMs >= 0; }, 10000);
    stop = true;
    watcher.join();
    XCloseDisplay(display);
    return arrivedMs;
}

// Stands for the share menu's live preview: one more sink on the screen's capture stream.
class PreviewSink : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame>) override { ++frames; }
    std::atomic_int frames {0};
};

// Page faults of this process so far: fresh memory touched for the first time. On some machines
// each costs tens of microseconds, and a first frame touches tens of megabytes.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Resident memory of this process in MiB.
double residentMiB()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Options
{
    int warmupSeconds = 5;
    int seconds = 15;
    int clicks = 100;
    bool warm = false;
    bool firstFrameOnly = false;
    // The encoder's memory left unprepared, as it was before EncoderMemoryReserve.
    bool plainEncoderMemory = false;
    BusyContent content = BusyContent::Still;

    QStringList childArguments() const
    {
        QStringList arguments {QStringLiteral("--warmup"), QString::number(warmupSeconds), QStringLiteral("--seconds"),
                               QString::number(seconds), QStringLiteral("--clicks"), QString::number(clicks),
                               QStringLiteral("--flow"), warm ? QStringLiteral("warm") : QStringLiteral("cold"),
                               QStringLiteral("--content"), busyContentName(content)};
        if (firstFrameOnly)
            arguments.append(QStringLiteral("--first-frame-only"));
        arguments << QStringLiteral("--encoder-memory")
                  << (plainEncoderMemory ? QStringLiteral("plain") : QStringLiteral("prepared"));
        return arguments;
    }
};

int measure(const Options &options)
{
    const QString address = QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
    if (address.isEmpty()) {
        std::fprintf(stderr, "measure: needs the test network namespace (scripts/test.sh --run)\n");
        return 1;
    }
    EncoderMemoryReserve::Shared()->setEnabled(!options.plainEncoderMemory);
    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "measure: no peer-connection factory\n");
        return 1;
    }
    ScriptedCastingHub hub(QStringLiteral("benchcast"), true, address);
    OrbicasterClientManager *manager = OrbicasterClientManager::instance();
    if (!waitFor([&] { return hub.ready(); }, sessionTimeoutMs)) {
        std::fprintf(stderr, "measure: the test hub cannot listen on port 9001\n");
        return 1;
    }
    manager->connectUsingInfo(hub.connectInfo());
    if (!waitFor([&] { return manager->connectionStatus() == ConnectionStatusType::Connected; }, sessionTimeoutMs)) {
        std::fprintf(stderr, "measure: the session did not come up\n");
        return 1;
    }
    const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
    if (screens.isEmpty()) {
        std::fprintf(stderr, "measure: no screen to cast\n");
        return 1;
    }
    OCC::TouchBack *touchBack = manager->touchBack();
    touchBack->setEnabled(true);
    touchBack->setCaptureInfo(screens.first().data());
    const QRect screen = touchBack->screenGeometry();
    BusyScreen busy(options.content);
    if (!busy.start()) {
        std::fprintf(stderr, "measure: cannot show the %s content\n", qPrintable(busyContentName(options.content)));
        return 1;
    }

    // The preview runs a while before the pick, as the share menu shows it.
    PreviewSink preview;
    QSharedPointer<TLMediaStream> previewStream;
    if (options.warm) {
        previewStream = CaptureManager::Shared()->getStream(screens.first(), false);
        if (!previewStream) {
            std::fprintf(stderr, "measure: no stream to preview\n");
            return 1;
        }
        previewStream->addVideoSink(&preview);
        if (!waitFor([&] { return preview.frames > 0; }, sessionTimeoutMs)) {
            std::fprintf(stderr, "measure: the preview showed no frame\n");
            return 1;
        }
        runFor(1000);
    }

    const double rssAtShare = residentMiB();
    const long faultsBefore = minorFaults();
    QElapsedTimer clock;
    clock.start();
    double streamMs = -1.0;
    manager->castingComponent()->shareCaptures({screens.first().data()});
    if (!waitFor(
            [&] {
                if (streamMs < 0 && hub.receivingVideo())
                    streamMs = double(clock.nsecsElapsed()) / 1e6;
                return hub.framesReceived() > 0;
            },
            sessionTimeoutMs)) {
        std::fprintf(stderr, "measure: no frame reached the hub\n");
        return 1;
    }
    const double firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    const long faults = minorFaults() - faultsBefore;
    const double rss = residentMiB();
    if (previewStream)
        previewStream->removeVideoSink(&preview);
    if (options.firstFrameOnly) {
        manager->castingComponent()->shareCaptures({});
        // What stays with the process once the cast is over.
        runFor(500);
        const double rssAfter = residentMiB();
        manager->disconnectConnection();
        std::printf("first_frame flow=%s size=%dx%d first_frame_ms=%.1f renegotiation_ms=%.1f media_ms=%.1f "
                    "page_faults=%ld rss_share_mib=%.1f rss_mib=%.1f rss_after_mib=%.1f\n",
                    options.warm ? "warm" : "cold", screen.width(), screen.height(), firstFrameMs, streamMs,
                    firstFrameMs - streamMs, faults, rssAtShare, rss, rssAfter);
        std::fflush(stdout);
        return 0;
    }

    // The sender starts low and raises its rate as its estimate grows.
    runFor(options.warmupSeconds * 1000);
    const int before = hub.framesReceived();
    clock.restart();
    runFor(options.seconds * 1000);
    const double fps = double(hub.framesReceived() - before) / (double(clock.nsecsElapsed()) / 1e9);
    const QSize largest = hub.largestFrame();

    std::vector<double> arrivals;
    for (int i = 0; i < options.clicks; ++i) {
        // A different spot each time, so arrival is never mistaken for the last one.
        const double x = 0.1 + 0.8 * double(i % 9) / 8.0;
        const double y = 0.2 + 0.6 * double((i * 5) % 7) / 6.0;
        const QPoint target(screen.left() + int(screen.width() * x), screen.top() + int(screen.height() * y));
        const double ms = pointerArrivalMs(target, [&] {
            hub.sendPeerRequest({{QStringLiteral("request"), QStringLiteral("clickRequest")},
                                 {QStringLiteral("data"), QVariantMap {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}}});
        });
        if (ms < 0) {
            std::fprintf(stderr, "measure: click %d never moved the pointer\n", i + 1);
            return 1;
        }
        arrivals.push_back(ms);
    }

    manager->castingComponent()->shareCaptures({});
    manager->disconnectConnection();
    std::printf("screen %dx%d %s: first_frame_ms=%.1f (%s) received_fps=%.1f (largest frame %dx%d, %d s after %d s "
                "warm-up) click_to_pointer_ms median=%.2f p95=%.2f (%d clicks)\n",
                screen.width(), screen.height(), qPrintable(busyContentName(options.content)), firstFrameMs,
                options.warm ? "warm" : "cold", fps, largest.width(), largest.height(), options.seconds,
                options.warmupSeconds, percentile(arrivals, 0.5), percentile(arrivals, 0.95), options.clicks);
    std::fflush(stdout);
    return 0;
}

// One measuring child on `environment`'s display; its output is returned (and echoed unless
// quiet). Empty when it failed.
QByteArray runChild(const QProcessEnvironment &environment, const Options &options, bool echo)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    if (echo)
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--measure")} + options.childArguments());
    child.waitForFinished(-1);
    const QByteArray output = echo ? QByteArray("ok") : child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s", child.readAllStandardError().constData());
        return {};
    }
    return output;
}

std::map<QString, double> parseFields(const QByteArray &output)
{
    std::map<QString, double> values;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("first_frame "))
            continue;
        for (const QByteArray &field : line.trimmed().split(' ')) {
            const int equals = field.indexOf('=');
            if (equals > 0)
                values[QString::fromLatin1(field.left(equals))] = field.mid(equals + 1).toDouble();
        }
    }
    return values;
}

int drive(const QStringList &sizes, const Options &options, int firstFrameRuns, const QList<bool> &plainModes)
{
    const QSize current = screenSize();
    int status = 0;
    struct Row
    {
        QString size;
        bool warm;
        bool plain;
        std::vector<double> firstFrame, renegotiation, media, faults, rssShare, rss, rssAfter;
    };
    std::vector<Row> rows;
    for (const QString &text : sizes) {
        const QSize size(text.section(QLatin1Char('x'), 0, 0).toInt(), text.section(QLatin1Char('x'), 1, 1).toInt());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QProcess xvfb;
        if (size != current) {
            // -displayfd 1: Xvfb picks a free display and reports its number on standard output.
            xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), text + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
            QByteArray number;
            QElapsedTimer elapsed;
            elapsed.start();
            // A loaded machine may take more than a second to start it: only its exit ends the wait early.
            while (!number.contains('\n') && !elapsed.hasExpired(30000)) {
                if (xvfb.waitForReadyRead(1000))
                    number += xvfb.readAllStandardOutput();
                else if (xvfb.state() == QProcess::NotRunning)
                    break;
            }
            if (number.trimmed().isEmpty()) {
                std::fprintf(stderr, "could not start an Xvfb of %s\n", qPrintable(text));
                status = 1;
                continue;
            }
            environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        }
        // The flows (and ways of preparing the encoder's memory) take turns, so that a change in
        // the machine's load falls on all alike.
        std::vector<Row> sizeRows;
        for (const bool plain : plainModes) {
            sizeRows.push_back(Row {text, false, plain, {}, {}, {}, {}, {}, {}, {}});
            sizeRows.push_back(Row {text, true, plain, {}, {}, {}, {}, {}, {}, {}});
        }
        for (int run = 0; run < firstFrameRuns; ++run) {
            for (Row &rowInTurn : sizeRows) {
                Row *row = &rowInTurn;
                Options child = options;
                child.warm = row->warm;
                child.plainEncoderMemory = row->plain;
                child.firstFrameOnly = true;
                const std::map<QString, double> fields = parseFields(runChild(environment, child, false));
                if (!fields.count(QStringLiteral("first_frame_ms"))) {
                    std::fprintf(stderr, "%s %s %s first-frame run %d failed\n", qPrintable(text),
                                 row->warm ? "warm" : "cold", row->plain ? "plain" : "prepared", run + 1);
                    status = 1;
                    continue;
                }
                row->firstFrame.push_back(fields.at(QStringLiteral("first_frame_ms")));
                row->renegotiation.push_back(fields.at(QStringLiteral("renegotiation_ms")));
                row->media.push_back(fields.at(QStringLiteral("media_ms")));
                row->faults.push_back(fields.count(QStringLiteral("page_faults")) ? fields.at(QStringLiteral("page_faults")) : 0.0);
                const auto field = [&](const char *name) {
                    const auto found = fields.find(QString::fromLatin1(name));
                    return found == fields.end() ? 0.0 : found->second;
                };
                row->rssShare.push_back(field("rss_share_mib"));
                row->rss.push_back(field("rss_mib"));
                row->rssAfter.push_back(field("rss_after_mib"));
                std::printf("%s %s %s run %d: first_frame_ms=%.1f renegotiation_ms=%.1f media_ms=%.1f page_faults=%.0f "
                            "rss_share_mib=%.1f rss_mib=%.1f rss_after_mib=%.1f\n",
                            qPrintable(text), row->warm ? "warm" : "cold", row->plain ? "plain" : "prepared", run + 1,
                            row->firstFrame.back(), row->renegotiation.back(), row->media.back(), row->faults.back(),
                            row->rssShare.back(), row->rss.back(), row->rssAfter.back());
                std::fflush(stdout);
            }
        }
        rows.insert(rows.end(), sizeRows.begin(), sizeRows.end());
        // The frame rate and click figures, in the flow the options say.
        if (options.seconds > 0 && runChild(environment, options, true).isEmpty())
            status = 1;
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }
    std::printf("\nfirst frame, median of %d run(s) per flow, %ld cores, load average %s\n", firstFrameRuns,
                sysconf(_SC_NPROCESSORS_ONLN), qPrintable(loadAverage()));
    std::printf("%-10s %-5s %-14s %15s %10s %18s %10s %12s %15s %9s %15s\n", "size", "flow", "encoder_memory",
                "first_frame_ms", "max_ms", "renegotiation_ms", "media_ms", "page_faults", "rss_share_mib", "rss_mib",
                "rss_after_mib");
    for (const Row &row : rows) {
        if (row.firstFrame.empty())
            continue;
        std::printf("%-10s %-5s %-14s %15.1f %10.1f %18.1f %10.1f %12.0f %15.1f %9.1f %15.1f\n", qPrintable(row.size),
                    row.warm ? "warm" : "cold", row.plain ? "plain" : "prepared", median(row.firstFrame),
                    *std::max_element(row.firstFrame.begin(), row.firstFrame.end()), median(row.renegotiation),
                    median(row.media), median(row.faults), median(row.rssShare), median(row.rss), median(row.rssAfter));
    }
    return status;
}

}

int main(int argc, char *argv[])
{
    // The measuring child needs a display of its own; the driver only starts processes.
    const bool measuring = std::any_of(argv, argv + argc, [](const char *arg) { return qstrcmp(arg, "--measure") == 0; });
    std::unique_ptr<QCoreApplication> app;
    if (measuring)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Q7N"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbicasterBench"));
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false\nWebRTC.warning=false"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption measureOption(QStringLiteral("measure"), QStringLiteral("Measure on the current display."));
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Screen sizes, comma-separated."),
                                         QStringLiteral("list"), QStringLiteral("1280x720,1920x1080"));
    const QCommandLineOption warmupOption(QStringLiteral("warmup"), QStringLiteral("Seconds before counting frames."),
                                          QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds of frames counted (0: first frames only)."),
                                           QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption clicksOption(QStringLiteral("clicks"), QStringLiteral("Click requests timed."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption runsOption(QStringLiteral("first-frame-runs"),
                                        QStringLiteral("First frames timed per flow and size, each in a fresh process."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption flowOption(QStringLiteral("flow"),
                                        QStringLiteral("Flow of the frame-rate run: cold, or warm (preview running)."),
                                        QStringLiteral("flow"), QStringLiteral("cold"));
    const QCommandLineOption contentOption(QStringLiteral("content"),
                                           QStringLiteral("What the screen shows: still, scroll or video."),
                                           QStringLiteral("content"), QStringLiteral("still"));
    const QCommandLineOption firstOnlyOption(QStringLiteral("first-frame-only"),
                                             QStringLiteral("Time the first frame only (used by the driver)."));
    const QCommandLineOption encoderMemoryOption(
        QStringLiteral("encoder-memory"),
        QStringLiteral("The encoder's memory prepared while the capture runs (prepared), left to the encoder's set-up "
                       "(plain), or both in turns for the first frames."),
        QStringLiteral("mode"), QStringLiteral("prepared"));
    parser.addOptions({measureOption, sizesOption, warmupOption, secondsOption, clicksOption, runsOption, flowOption,
                       contentOption, firstOnlyOption, encoderMemoryOption});
    parser.process(*app);
    Options options;
    options.warmupSeconds = std::max(0, parser.value(warmupOption).toInt());
    options.seconds = std::max(0, parser.value(secondsOption).toInt());
    options.clicks = std::max(1, parser.value(clicksOption).toInt());
    options.warm = parser.value(flowOption) == QLatin1String("warm");
    options.firstFrameOnly = parser.isSet(firstOnlyOption);
    if (!parseBusyContent(parser.value(contentOption), &options.content)) {
        std::fprintf(stderr, "--content wants still, scroll or video\n");
        return 2;
    }
    const QString encoderMemory = parser.value(encoderMemoryOption);
    QList<bool> plainModes;
    if (encoderMemory == QLatin1String("prepared"))
        plainModes = {false};
    else if (encoderMemory == QLatin1String("plain"))
        plainModes = {true};
    else if (encoderMemory == QLatin1String("both") && !parser.isSet(measureOption))
        plainModes = {false, true};
    else {
        std::fprintf(stderr, "--encoder-memory wants prepared, plain or (for the driver) both\n");
        return 2;
    }
    // The frame-rate run uses the first mode.
    options.plainEncoderMemory = plainModes.first();
    if (parser.isSet(measureOption))
        return measure(options);
    return drive(parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts), options,
                 std::max(0, parser.value(runsOption).toInt()), plainModes);
}
