// How soon a cast reaches the hub again after the network under it was away: a whole session on
// the broker route (signalling over TCP to the broker, which stays up) casts a still screen to the
// scripted test hub; the media's way is cut for --cut-seconds and let through again, and the time
// from its return to the first frame decoded at the hub is taken. Two cuts (--cut): "drop" drops
// every packet between the two test addresses while the links stay up, as a network that drops UDP
// does for a hub without ICE over TCP (the library here would otherwise carry the media over TCP):
// ICE keeps its candidates; "link" takes the test link down (TestLinkCut: a pulled cable, the
// addresses gone; a connection made meanwhile finds no candidates). Runs alternate quiet and busy (every processor
// this process may use kept busy by a spinning thread from before the cut until the frame came),
// so that drifts hit both alike. A run counts within its goal when the frame came within 6 s
// (quiet) or 12 s (busy); one with no frame within --patience-seconds counts as never.
//
// The hub plays in this process: when busy, it is as loaded as the laptop.
//
// It cuts the test link and reaches the test broker, so it runs only inside the test environment:
//
//   ORBICASTER_SKIP_INSTALL=1 scripts/bench.sh cut [--runs N] [--cut-seconds S] [--cut drop|link]
//       [--load quiet|busy|both]

#include "BenchSupport.h"
#include "BrokerTest.h"
#include "CaptureManager.h"
#include "CastingComponent.h"
#include "CoreLoad.h"
#include "OrbicasterClientManager.h"
#include "ScriptedCastingHub.h"
#include "SharedPeerConnectionFactory.h"
#include "TestLinkCut.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Drops every packet between the two test addresses for a while, loopback's own addresses (the
// broker) untouched, as a packet filter would (the namespace has none). Traffic between the test
// addresses goes over lo: its queue sends theirs into a class that passes 8 bits a second with
// room for one packet, which drops the rest. A shell of its own lets it through again after the
// given time, even should this program die in between.
class PacketDrop
{
public:
    ~PacketDrop()
    {
        if (m_shell.state() != QProcess::NotRunning && !m_shell.waitForFinished(TestLinkCut::commandPatienceMs))
            std::fprintf(stderr, "the packet drop did not end in time\n");
        TestLinkCut::run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("tc qdisc del dev lo root 2>/dev/null; true")});
    }

    bool cutFor(int ms)
    {
        QString script = QStringLiteral(
            "tc qdisc add dev lo root handle 1: htb default 1 2>/dev/null || exit 1\n"
            "tc class add dev lo parent 1: classid 1:1 htb rate 10gbit 2>/dev/null || exit 1\n"
            "tc class add dev lo parent 1: classid 1:2 htb rate 8bit ceil 8bit 2>/dev/null || exit 1\n"
            "tc qdisc add dev lo parent 1:2 handle 2: pfifo limit 1 || exit 1\n");
        for (const char *name : {"ORBICASTER_TEST_ADDRESS_A", "ORBICASTER_TEST_ADDRESS_B"})
            script += QStringLiteral("tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip src %1/32 flowid 1:2 || exit 1\n")
                          .arg(QString::fromLatin1(qgetenv(name)));
        script += QStringLiteral("echo cut\nsleep %1\ntc qdisc del dev lo root\n").arg(ms / 1000.0, 0, 'f', 3);
        m_shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        return waitFor([this] { return m_shell.canReadLine() || m_shell.state() == QProcess::NotRunning; },
                       TestLinkCut::commandPatienceMs)
            && m_shell.readLine().trimmed() == "cut";
    }

    bool restored() const
    {
        return m_shell.state() == QProcess::NotRunning && m_shell.exitStatus() == QProcess::NormalExit && m_shell.exitCode() == 0;
    }

private:
    QProcess m_shell;
};

constexpr int sessionTimeoutMs = 60000;
constexpr double quietGoalMs = 6000;
constexpr double busyGoalMs = 12000;

// Frames the hub decoded over every stream it had: its count starts again with each new stream.
class FrameTally
{
public:
    explicit FrameTally(ScriptedCastingHub &hub)
        : m_hub(hub)
    {
    }
    int total()
    {
        const int now = m_hub.framesReceived();
        if (now < m_last)
            m_before += m_last;
        m_last = now;
        return m_before + now;
    }

private:
    ScriptedCastingHub &m_hub;
    int m_last = 0;
    int m_before = 0;
};

bool connected(OrbicasterClientManager *manager)
{
    return manager->connectionStatus() == ConnectionStatusType::Connected;
}

// Milliseconds from the link's return to the first frame at the hub after it; the patience when
// none came; -1 when the run could not be made.
template<typename Cut>
double timeRun(bool busy, int cutMs, int patienceMs, const QSharedPointer<CaptureInfo> &screen)
{
    OrbicasterClientManager *manager = OrbicasterClientManager::instance();
    // Letters only, as hub keys are.
    QString key = QStringLiteral("c");
    for (int i = 0; i < 7; ++i)
        key.append(QLatin1Char("abcdefghjklmnpqrstuvwxyz"[QRandomGenerator::global()->bounded(24)]));
    ScriptedCastingHub hub(key, false, QString());
    FrameTally frames(hub);
    const auto done = [&](double ms) {
        manager->castingComponent()->shareCaptures({});
        manager->disconnectConnection();
        BrokerTest::settle();
        return ms;
    };
    if (!waitFor([&] { return hub.ready(); }, sessionTimeoutMs)) {
        std::fprintf(stderr, "the test hub did not reach the broker\n");
        return -1;
    }
    manager->connectUsingInfo(hub.connectInfo());
    if (!waitFor([&] { return connected(manager); }, sessionTimeoutMs)) {
        std::fprintf(stderr, "the session did not come up\n");
        return done(-1);
    }
    manager->castingComponent()->shareCaptures({screen.data()});
    if (!waitFor([&] { return frames.total() >= 10; }, sessionTimeoutMs)) {
        std::fprintf(stderr, "the cast did not start\n");
        return done(-1);
    }

    const std::unique_ptr<CoreLoad> load = busy ? std::make_unique<CoreLoad>() : nullptr;
    Cut link;
    if (!link.cutFor(cutMs)) {
        std::fprintf(stderr, "the link could not be cut\n");
        return done(-1);
    }
    // Frames on their way may still land early in the cut; none may in its second half.
    waitFor([] { return false; }, cutMs / 2);
    const int halfWay = frames.total();
    if (!waitFor([&] { return link.restored(); }, cutMs + TestLinkCut::commandPatienceMs)) {
        std::fprintf(stderr, "the link did not come back\n");
        return done(-1);
    }
    if (frames.total() > halfWay) {
        std::fprintf(stderr, "frames reached the hub during the cut: the run does not count\n");
        return done(-1);
    }
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    const int atReturn = frames.total();
    const bool came = waitFor([&] { return frames.total() > atReturn; }, patienceMs);
    const double ms = came ? double(sinceReturn.nsecsElapsed()) / 1e6 : double(patienceMs);
    return done(ms);
}

void summary(const char *name, const std::vector<double> &times, double goalMs, int patienceMs)
{
    int within = 0;
    int never = 0;
    double longest = 0;
    for (double ms : times) {
        within += ms <= goalMs ? 1 : 0;
        never += ms >= patienceMs ? 1 : 0;
        longest = std::max(longest, ms);
    }
    std::printf("%s: %zu runs, %d within %.0f s, %d never; median %.0f ms, longest %.0f ms\n", name, times.size(),
                within, goalMs / 1000, never, median(times), longest);
}

}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false\nWebRTC.info=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Time from the media link's return after a cut to the first frame of a still cast at the hub, quiet and busy."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per load."), QStringLiteral("n"),
                                        QStringLiteral("5"));
    const QCommandLineOption cutOption(QStringLiteral("cut-seconds"), QStringLiteral("How long the link is away."),
                                       QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption patienceOption(QStringLiteral("patience-seconds"),
                                            QStringLiteral("How long a run waits for a frame after the return."),
                                            QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption cutKindOption(QStringLiteral("cut"),
                                           QStringLiteral("drop (packets between the test addresses dropped) or link (link down)."),
                                           QStringLiteral("kind"), QStringLiteral("drop"));
    const QCommandLineOption loadOption(QStringLiteral("load"), QStringLiteral("quiet, busy or both."),
                                        QStringLiteral("load"), QStringLiteral("both"));
    parser.addOptions({runsOption, cutOption, patienceOption, cutKindOption, loadOption});
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int cutMs = std::max(1, parser.value(cutOption).toInt()) * 1000;
    const int patienceMs = std::max(1, parser.value(patienceOption).toInt()) * 1000;
    const QString loadName = parser.value(loadOption);
    const bool drop = parser.value(cutKindOption) != QLatin1String("link");
    std::vector<bool> loads;
    if (loadName != QLatin1String("busy"))
        loads.push_back(false);
    if (loadName != QLatin1String("quiet"))
        loads.push_back(true);

    if (!BrokerTest::available() || !TestLinkCut().valid() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs the test environment: broker, test link and display (scripts/bench.sh cut)\n");
        return 2;
    }
    BrokerTest::configure();
    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "no peer-connection factory\n");
        return 1;
    }
    const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
    if (screens.isEmpty()) {
        std::fprintf(stderr, "no screen to cast\n");
        return 1;
    }

    std::printf("still screen cast over the broker route, %s for %d s; %d processors, all busy when busy; %d runs each\n",
                drop ? "media packets dropped" : "test link down", cutMs / 1000, CoreLoad::processors(), runs);
    std::vector<double> quiet;
    std::vector<double> busy;
    for (int run = 0; run < runs; ++run) {
        for (bool loaded : loads) {
            const double ms = drop ? timeRun<PacketDrop>(loaded, cutMs, patienceMs, screens.first())
                                  : timeRun<TestLinkCut>(loaded, cutMs, patienceMs, screens.first());
            if (ms < 0) {
                std::fprintf(stderr, "run %d (%s) could not be made\n", run + 1, loaded ? "busy" : "quiet");
                continue;
            }
            (loaded ? busy : quiet).push_back(ms);
            std::printf("  %s, run %d: %.0f ms%s\n", loaded ? "busy" : "quiet", run + 1, ms,
                        ms >= patienceMs ? " (no frame)" : "");
            std::fflush(stdout);
        }
    }
    if (!quiet.empty())
        summary("quiet", quiet, quietGoalMs, patienceMs);
    if (!busy.empty())
        summary("busy", busy, busyGoalMs, patienceMs);
    return 0;
}
