// How soon a cast shows again at the other side once its restarted peer connection is up: the
// time from the sending side's ICE reaching connected (after an ICE restart across a cut, from the
// link's return) to the first frame decoded at the receiving side, from a still screen source (one unchanged frame a second, as a paused or still screen sends),
// with a receiver that never asks for a key frame (no feedback lines in the offer and answer).
// Two restarts: a new connection (as a session restarted from its password step makes one) and an
// ICE restart made while the test link is cut (only where the link can be cut). Each is timed
// quiet and with every processor the process may use kept busy, runs alternating so that drifts
// hit both alike; the busy/quiet ratio of the medians is the figure to watch.
//
// ICE ignores loopback: run it inside the test network namespace (scripts/bench.sh restart).

#include "BenchSupport.h"
#include "CoreLoad.h"
#include "CpuBoundVideoEncoderFactory.h"
#include "DecodedCast.h"
#include "ManagerLink.h"
#include "SharedPeerConnectionFactory.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"
#include "TestLinkCut.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString senderId = QStringLiteral("laptop-bench");
const QString receiverId = QStringLiteral("hub-bench");
constexpr int connectTimeoutMs = 60000;
// Past this a run counts as "never": the figure then shows it.
constexpr int decodeTimeoutMs = 30000;
constexpr int cutMs = 4000;
constexpr int restartIntoCutMs = 1000;

// The link with the offers and answers stripped of the feedback that asks for key frames.
class QuietLink : public ManagerLink
{
public:
    QuietLink()
        : ManagerLink(senderId, receiverId)
    {
    }

protected:
    void deliver(const QSharedPointer<TLWebRTCManager> &to, const QVariantMap &envelope) override
    {
        QVariantMap msg = envelope;
        QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
        const QString type = signal.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("offer") || type == QLatin1String("answer")) {
            signal.insert(QStringLiteral("sdp"), withoutFeedback(signal.value(QStringLiteral("sdp")).toString()));
            msg.insert(QStringLiteral("signalMessage"), signal);
        }
        ManagerLink::deliver(to, msg);
    }
};

enum class Restart { NewConnection, IceRestartAcrossCut };

// One restart under a running still cast; the milliseconds from the sender's connection being up
// to the first frame decoded at the receiver, or -1 when the run could not be made.
double timeRestart(Restart restart, bool busy)
{
    QuietLink link;
    const QSharedPointer<TLPeerConnection> first = link.openSender();
    auto source = rtc::make_ref_counted<SyntheticVideoSource>(1280, 720, 1);
    source->setStill(true);
    source->setScreencast(true);
    source->start();
    const QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("screen-1"));
    if (!first || !stream)
        return -1;
    first->addStream(stream);
    first->requestRenegotiation(false);
    DecodedCast view;
    if (!waitFor([&] { return view.decoded(link.receiverPeer()) >= 2; }, connectTimeoutMs)) {
        std::fprintf(stderr, "the cast did not start\n");
        return -1;
    }

    std::unique_ptr<CoreLoad> load = busy ? std::make_unique<CoreLoad>() : nullptr;
    std::unique_ptr<TestLinkCut> cut;
    if (restart == Restart::IceRestartAcrossCut) {
        cut = std::make_unique<TestLinkCut>();
        if (!cut->cutFor(cutMs))
            return -1;
        // As the session does once a heartbeat went unanswered; ICE may not have noticed yet.
        waitFor([] { return false; }, restartIntoCutMs);
        link.senderPeer->requestRenegotiation(true);
        if (!waitFor([&] { return cut->restored(); }, TestLinkCut::commandPatienceMs))
            return -1;
    } else {
        view.follow(nullptr);
        link.sender->removePeerConnection(receiverId);
        link.receiver->removePeerConnection(senderId);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        link.senderPeer.reset();
        link.openSender()->addStream(stream);
        link.senderPeer->requestRenegotiation(false);
    }
    QElapsedTimer sinceUp;
    sinceUp.start();
    const int before = view.decoded(link.receiverPeer());
    const auto up = [&] {
        view.decoded(link.receiverPeer());
        return link.senderPeer->isIceConnected() && view.stream;
    };
    if (!waitFor(up, connectTimeoutMs)) {
        std::fprintf(stderr, "the connection did not come back\n");
        return -1;
    }
    // A new connection is up once ICE says so; after an ICE restart ICE may never report a
    // change (its old path carries on), so that is timed from the link's return.
    if (restart == Restart::NewConnection)
        sinceUp.start();
    const bool decoded = waitFor([&] { return view.decoded(link.receiverPeer()) > before; }, decodeTimeoutMs);
    const double ms = decoded ? double(sinceUp.nsecsElapsed()) / 1e6 : double(decodeTimeoutMs);
    source->stop();
    return ms;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerWebRTCMetaTypes();
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false\nWebRTC.info=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Time from a restarted peer connection being up to the first decoded frame of a still cast, quiet and busy."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per restart and load."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    parser.addOption(runsOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    // The receiver here never asks for a key frame: what the library on this side makes of its
    // requests all the same is not passed on.
    CpuBoundVideoEncoderFactory::setRequestedKeyFramesIgnored(true);
    // No ICE servers: host candidates on the test network's addresses only.
    QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "no peer-connection factory\n");
        return 1;
    }
    std::vector<std::pair<Restart, const char *>> restarts {{Restart::NewConnection, "new connection"}};
    if (TestLinkCut().valid())
        restarts.push_back({Restart::IceRestartAcrossCut, "ICE restart across a link cut"});
    else
        std::printf("the test link cannot be cut here: ICE restart runs left out\n");

    std::printf("still cast, receiver never asks for key frames; %d processors busy when busy; %d runs each\n",
                CoreLoad::processors(), runs);
    for (const auto &[restart, name] : restarts) {
        std::vector<double> quiet;
        std::vector<double> busy;
        for (int run = 0; run < runs; ++run) {
            for (bool loaded : {false, true}) {
                const double ms = timeRestart(restart, loaded);
                if (ms < 0) {
                    std::fprintf(stderr, "%s: run %d (%s) failed\n", name, run + 1, loaded ? "busy" : "quiet");
                    continue;
                }
                (loaded ? busy : quiet).push_back(ms);
                std::printf("  %s, %s, run %d: %.0f ms%s\n", name, loaded ? "busy" : "quiet", run + 1, ms,
                            ms >= decodeTimeoutMs ? " (no frame decoded)" : "");
                std::fflush(stdout);
            }
        }
        const double quietMs = median(quiet);
        const double busyMs = median(busy);
        std::printf("%s: up to first decoded frame, median quiet %.0f ms, busy %.0f ms, busy/quiet %.2f\n", name, quietMs,
                    busyMs, quietMs > 0 ? busyMs / quietMs : 0.0);
    }
    return 0;
}
