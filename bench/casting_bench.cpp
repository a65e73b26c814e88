// Casting in a whole session against the scripted test hub of tests/client, measured at the hub:
//  - the time from the share request (CastingComponent::shareCaptures) to the first decoded
//    frame at the hub;
//  - the frame rate the hub receives, for each screen size asked for;
//  - the time from the hub sending a click request until the desktop pointer is where it asked
//    (median and 95th percentile), read back by a thread of its own with its own X connection.
//
// By default it drives the runs: for every screen size it uses the current display when its
// screen has that size, or starts an Xvfb of that size on a free display number, and runs one
// measuring child (--measure) there. The session uses the WebSocket route on port 9001: run it
// inside the test network namespace (see README.md).

#include "BenchSupport.h"
#include "ScreenSize.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "OrbicasterClientManager.h"
#include "ScriptedCastingHub.h"
#include "SharedPeerConnectionFactory.h"
#include "TouchBack.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUuid>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

int measure(int warmupSeconds, int seconds, int clicks)
{
    const QString address = QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
    if (address.isEmpty()) {
        std::fprintf(stderr, "measure: needs the test network namespace (scripts/test.sh --run)\n");
        return 1;
    }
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

    QElapsedTimer clock;
    clock.start();
    manager->castingComponent()->shareCaptures({screens.first().data()});
    if (!waitFor([&] { return hub.framesReceived() > 0; }, sessionTimeoutMs)) {
        std::fprintf(stderr, "measure: no frame reached the hub\n");
        return 1;
    }
    const double firstFrameMs = double(clock.nsecsElapsed()) / 1e6;

    // The sender starts low and raises its rate as its estimate grows.
    runFor(warmupSeconds * 1000);
    const int before = hub.framesReceived();
    clock.restart();
    runFor(seconds * 1000);
    const double fps = double(hub.framesReceived() - before) / (double(clock.nsecsElapsed()) / 1e9);
    const QSize largest = hub.largestFrame();

    std::vector<double> arrivals;
    for (int i = 0; i < clicks; ++i) {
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
    std::printf("screen %dx%d: first_frame_ms=%.1f received_fps=%.1f (largest frame %dx%d, %d s after %d s warm-up) "
                "click_to_pointer_ms median=%.2f p95=%.2f (%d clicks)\n",
                screen.width(), screen.height(), firstFrameMs, fps, largest.width(), largest.height(), seconds,
                warmupSeconds, percentile(arrivals, 0.5), percentile(arrivals, 0.95), clicks);
    std::fflush(stdout);
    return 0;
}

int drive(const QStringList &sizes, const QStringList &childArguments)
{
    const QSize current = screenSize();
    int status = 0;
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
            while (!number.contains('\n') && !elapsed.hasExpired(30000) && xvfb.waitForReadyRead(1000))
                number += xvfb.readAllStandardOutput();
            if (number.trimmed().isEmpty()) {
                std::fprintf(stderr, "could not start an Xvfb of %s\n", qPrintable(text));
                status = 1;
                continue;
            }
            environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--measure")} + childArguments);
        child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            status = 1;
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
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
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds of frames counted."),
                                           QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption clicksOption(QStringLiteral("clicks"), QStringLiteral("Click requests timed."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    parser.addOptions({measureOption, sizesOption, warmupOption, secondsOption, clicksOption});
    parser.process(*app);
    const int warmup = std::max(0, parser.value(warmupOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int clicks = std::max(1, parser.value(clicksOption).toInt());
    if (parser.isSet(measureOption))
        return measure(warmup, seconds, clicks);
    return drive(parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts),
                 {QStringLiteral("--warmup"), QString::number(warmup), QStringLiteral("--seconds"), QString::number(seconds),
                  QStringLiteral("--clicks"), QString::number(clicks)});
}
