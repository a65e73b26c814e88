// A cast must show at the other side again soon after its connection came back from a network
// cut, on a quiet machine and on one whose every core is busy: over real peer connections, from a
// still source, with the transport held back while the connection restarts (an ICE restart, or a
// new connection as a session restarted from its password step makes one), and with another side
// that never asks for a key frame or a lost packet (the offer and answer carry no such feedback,
// and what the library here asks for all the same is not passed to the encoder). The sending side
// hears from its transport when a cut too short for ICE to call a disconnection stops it
// receiving, and when it receives again; a picture is decoded at the other side within 2 s of
// such a cut's end.
// The watch on the sent cast tries a cast that sends nothing again and, when that does not help,
// gives it up while the connection goes on; a slow but working cast is left alone.
//
// Cuts the test link: CTest runs it alone.

#include "CoreLoad.h"
#include "CpuBoundVideoEncoderFactory.h"
#include "DecodedCast.h"
#include "ManagerPair.h"
#include "QtMessageCapture.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TLPeerConnectionPrivate.h"
#include "TestEnvironment.h"
#include "TestLinkCut.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString laptopId = QStringLiteral("laptop-oc");
const QString hubId = QStringLiteral("hub");
// Negotiation and ICE, which a sanitized build on two busy cores can stretch a long way.
constexpr int connectPatienceMs = 60000;
// The promise: a decodable picture within a few seconds of the connection being up again.
constexpr int decodePatienceMs = 8000;
constexpr int cutMs = 4000;
// Longer than ICE goes without anything arriving before it calls the transport not receiving
// (2.5 s), shorter than it goes without answers before it calls the connection disconnected (5 s).
constexpr int shortCutMs = 3500;
// After such a cut, which no side of the connection treats as one, a decodable picture at the hub
// within this of the link's return: the key frames the transport's return starts.
constexpr int shortCutDecodeMs = 2000;
// How long the transport's report of a cut may take to reach the test's thread.
constexpr int reportPatienceMs = 5000;
// Cuts of that length a loaded machine may let pass unseen, or slow down past the promise, before
// the test takes it as a fault.
constexpr int shortCutAttempts = 3;
// Where the session's heartbeat notices a cut and restarts ICE.
constexpr int restartIntoCutMs = 1000;
// Between the watch's clock starting and the test hearing of it.
constexpr int clockSlackMs = 20;
// Long enough for the watch to have judged a quiet cast twice, with reports that come late.
constexpr int watchPatienceMs = 4 * TLPeerConnection::sentVideoQuietMs + 8 * PeerConnectionStatsCollector::intervalMs;
// A still screen's cast, as a paused cast repeats its picture: one frame a second, and one at
// once when the program asks for key frames.
constexpr int stillFramesPerSecond = 1;

QtMessageHandler testLogHandler = nullptr;

// The figures this test measures, which the log keeps beside the warnings.
Q_LOGGING_CATEGORY(lcFigures, "tst.castrecovery")

void warningsOnly(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool figure = context.category && qstrcmp(context.category, lcFigures().categoryName()) == 0;
    if ((figure || (type != QtDebugMsg && type != QtInfoMsg)) && testLogHandler)
        testLogHandler(type, context, message);
}

}

class TestCastRecovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<QtMessageCapture> m_log;

    // The media layer's own statistics of the sent cast, for a failure's message and the log.
    QString castStatistics() const
    {
        static const QRegularExpression cast(QStringLiteral("^(outbound\\(video\\)|remote-inbound\\(video\\)|inbound\\(video\\)|track\\(video\\))"));
        return m_log->lines().filter(cast).mid(qMax(0, m_log->lines().filter(cast).size() - 12)).join(QLatin1Char('\n'));
    }


    // Whether the laptop's connection logged that line (its end) since the log was cleared.
    bool laptopSaid(const QString &what) const
    {
        const QRegularExpression laptopSide(QStringLiteral("\\(id = %1 .*: %2$").arg(hubId, QRegularExpression::escape(what)));
        return !m_log->lines().filter(laptopSide).isEmpty();
    }

    static bool castNegotiated(const QSharedPointer<TLPeerConnection> &hub) { return hub && !hub->remoteStreams().empty(); }

    // A still screen's cast, started.
    static rtc::scoped_refptr<SyntheticVideoSource> stillScreen(int width = 320, int height = 240)
    {
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(width, height, stillFramesPerSecond);
        source->setStill(true);
        source->setScreencast(true);
        source->start();
        return source;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
        QSettings().sync();
        testLogHandler = qInstallMessageHandler(warningsOnly);
        m_log = std::make_unique<QtMessageCapture>();
        // The other side here is one that never asks for a key frame.
        CpuBoundVideoEncoderFactory::setRequestedKeyFramesIgnored(true);
        if (!TestLinkCut().valid())
            QSKIP("needs the test network namespace (scripts/test.sh)");
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_log->clear();
    }

    void castIsDecodedSoonAfterARestart_data()
    {
        QTest::addColumn<bool>("newConnection");
        QTest::addColumn<bool>("iceRestart");
        QTest::addColumn<bool>("busy");
        QTest::newRow("link back, nothing restarted, quiet") << false << false << false;
        QTest::newRow("link back, nothing restarted, every core busy") << false << false << true;
        QTest::newRow("ICE restart, quiet") << false << true << false;
        QTest::newRow("ICE restart, every core busy") << false << true << true;
        QTest::newRow("new connection, quiet") << true << false << false;
        QTest::newRow("new connection, every core busy") << true << false << true;
    }

    // The link goes down under a still cast; the laptop restarts while it is down (its offer and
    // the answer go through, ICE cannot), and the link comes back. Once the laptop's connection
    // is up again a frame must be decoded at the hub within a few seconds, although the hub never
    // asks for a key frame.
    void castIsDecodedSoonAfterARestart()
    {
        QFETCH(bool, newConnection);
        QFETCH(bool, iceRestart);
        QFETCH(bool, busy);
        TestLinkCut cut;
        ManagerPair link(laptopId, hubId, withoutFeedback, withoutFeedback);
        QVERIFY(link.open(connectPatienceMs));
        const auto source = stillScreen();
        const QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("screen-1"));
        QVERIFY(stream);
        link.laptopPeer->addStream(stream);
        DecodedCast hub;
        QVERIFY2(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) >= 2; }, connectPatienceMs),
                 qPrintable(castStatistics()));

        CoreLoad load(busy);
        QVERIFY(cut.cutFor(cutMs));
        if (newConnection) {
            // As a session restarted from its password step: both ends drop the old connection,
            // and the laptop offers a new one with the cast on it.
            hub.follow(nullptr);
            link.laptop->removePeerConnection(hubId);
            link.hub->removePeerConnection(laptopId);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            link.laptopPeer = link.laptop->peerConnection(hubId, false, true);
            link.laptopPeer->addStream(stream);
            link.laptopPeer->requestRenegotiation(false);
        } else if (iceRestart) {
            // As the session does once a heartbeat went unanswered: ICE itself may not have
            // noticed the cut yet.
            QTest::qWait(restartIntoCutMs);
            link.laptopPeer->requestRenegotiation(true);
        }
        QVERIFY(QTest::qWaitFor([&] { return cut.restored(); }, TestLinkCut::commandPatienceMs));
        QVERIFY(cut.restored());
        // Timed from the link's return: the connection cannot be up any earlier, and ICE may not
        // report a change at all when its old path simply carries on.
        QElapsedTimer sinceUp;
        sinceUp.start();
        const int beforeUp = hub.decoded(link.hubPeer());
        QVERIFY2(QTest::qWaitFor([&] { return link.laptopPeer->isIceConnected() && castNegotiated(link.hubPeer()); },
                                 connectPatienceMs),
                 "the connection came back");
        const bool decoded = QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) > beforeUp; }, decodePatienceMs);
        const qint64 tookMs = sinceUp.elapsed();
        QVERIFY2(decoded, qPrintable(QStringLiteral("no frame decoded at the hub within %1 ms of the connection being "
                                                    "up; the cast's statistics:\n%2")
                                         .arg(decodePatienceMs)
                                         .arg(castStatistics())));
        qCInfo(lcFigures, "first frame decoded %lld ms after the connection was up", tookMs);
        source->stop();
    }

    void transportSeesAShortCut_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("quiet") << false;
        QTest::newRow("every core busy") << true;
    }

    // The link goes down under a still cast for less time than ICE takes to call the connection
    // disconnected, but for longer than it takes to see that nothing arrives. The sending side
    // hears from its transport that it stopped receiving in the cut and that it receives again
    // once the link is back: what starts the cast over with key frames for a hub that never asks
    // for one, so that a picture is decoded there soon after.
    void transportSeesAShortCut()
    {
        QFETCH(bool, busy);
        TestLinkCut cut;
        ManagerPair link(laptopId, hubId, withoutFeedback, withoutFeedback);
        QVERIFY(link.open(connectPatienceMs));
        const auto source = stillScreen();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        DecodedCast hub;
        QVERIFY2(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) >= 2; }, connectPatienceMs),
                 qPrintable(castStatistics()));

        CoreLoad load(busy);
        // A cut a loaded machine lets pass unseen, or whose picture comes late because the machine
        // held the threads that carry it, is made again; one that fails so every time is a fault.
        for (int attempt = 1;; ++attempt) {
            m_log->clear();
            QVERIFY(cut.cutFor(shortCutMs));
            QVERIFY(QTest::qWaitFor([&] { return cut.restored(); }, TestLinkCut::commandPatienceMs));
            const qint64 backAt = cut.restoredAtMs();
            QVERIFY(backAt > 0);
            const bool last = attempt == shortCutAttempts;
            // The report crosses to this thread, which a loaded machine may run after the link's
            // return. ICE looks at what arrived a few times a second on the library's network
            // thread; a machine that held that thread for the rest of the cut lets it pass unseen.
            if (!QTest::qWaitFor([&] { return laptopSaid(QStringLiteral("the transport stopped receiving")); }, reportPatienceMs)) {
                QVERIFY2(!last, qPrintable(QStringLiteral("the transport did not report %1 cuts of %2 ms").arg(attempt).arg(shortCutMs)));
                qCInfo(lcFigures, "the transport did not see cut %d: the machine held its thread; cut again", attempt);
                const int before = hub.decoded(link.hubPeer());
                QVERIFY2(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) > before; }, connectPatienceMs),
                         qPrintable(castStatistics()));
                continue;
            }
            QVERIFY2(QTest::qWaitFor([&] { return laptopSaid(QStringLiteral("the transport receives again")); }, connectPatienceMs),
                     qPrintable(castStatistics()));
            // The return itself asked for the picture, not a later report of lost packets.
            QVERIFY(laptopSaid(QStringLiteral("key frames for the cast (the transport receives again)")));
            // Timed by the clock the frame came at: the test thread may see it late on a busy machine.
            QVERIFY2(QTest::qWaitFor([&] { return hub.frames.firstFrameSince(backAt) > 0; }, connectPatienceMs),
                     qPrintable(castStatistics()));
            const qint64 tookMs = hub.frames.firstFrameSince(backAt) - backAt;
            qCInfo(lcFigures, "cut %d: first frame decoded %lld ms after the link was back", attempt, tookMs);
            if (tookMs <= shortCutDecodeMs)
                break;
            QVERIFY2(!last, qPrintable(QStringLiteral("the first frame came %1 ms after the link was back, %2 times; the "
                                                      "cast's statistics:\n%3")
                                           .arg(tookMs)
                                           .arg(attempt)
                                           .arg(castStatistics())));
        }
        source->stop();
    }

    void quietCastIsTriedAgainThenGivenUp_data()
    {
        QTest::addColumn<bool>("captureComesBack");
        QTest::addColumn<bool>("lapse");
        QTest::newRow("capture comes back when tried again") << true << false;
        QTest::newRow("capture never comes back") << false << false;
        QTest::newRow("capture never comes back, the transport lapses after the retry") << false << true;
    }

    // The cast's source stops delivering while the connection stays up. The watch attaches the
    // cast anew no sooner than its quiet time; when frames come again the cast goes on, else it is
    // given up no sooner than the quiet time after that. The connection goes on either way. A
    // lapse of the transport too short for ICE to call (it stops receiving and receives again)
    // does not start the judgement over.
    void quietCastIsTriedAgainThenGivenUp()
    {
        QFETCH(bool, captureComesBack);
        QFETCH(bool, lapse);
        ManagerPair link(laptopId, hubId);
        QVERIFY(link.open(connectPatienceMs));
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        DecodedCast hub;
        QVERIFY(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) >= 5; }, connectPatienceMs));
        QSignalSpy retried(link.laptopPeer.data(), &TLPeerConnection::sentVideoRetried);
        QSignalSpy stalled(link.laptopPeer.data(), &TLPeerConnection::sentVideoStalled);
        // When each came, on one clock, as it was emitted.
        QElapsedTimer clock;
        clock.start();
        qint64 retriedAt = -1;
        qint64 stalledAt = -1;
        connect(link.laptopPeer.data(), &TLPeerConnection::sentVideoRetried, this, [&] { retriedAt = clock.elapsed(); });
        connect(link.laptopPeer.data(), &TLPeerConnection::sentVideoStalled, this, [&] { stalledAt = clock.elapsed(); });

        source->stop();
        const qint64 stoppedAt = clock.elapsed();
        QVERIFY2(retried.wait(watchPatienceMs), qPrintable(castStatistics()));
        QVERIFY2(retriedAt - stoppedAt >= TLPeerConnection::sentVideoQuietMs,
                 qPrintable(QStringLiteral("tried again after %1 ms").arg(retriedAt - stoppedAt)));
        QCOMPARE(stalled.count(), 0);

        if (captureComesBack) {
            source->start();
            const int before = hub.decoded(link.hubPeer());
            QVERIFY(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) >= before + 5; }, connectPatienceMs));
            // Judged for longer than it takes to give up a quiet cast.
            QTest::qWait(2 * TLPeerConnection::sentVideoQuietMs);
            QCOMPARE(stalled.count(), 0);
            QCOMPARE(retried.count(), 1);
        } else {
            if (lapse) {
                TestLinkCut cut;
                m_log->clear();
                QVERIFY(cut.cutFor(shortCutMs));
                QVERIFY(QTest::qWaitFor([&] { return cut.restored(); }, TestLinkCut::commandPatienceMs));
                QVERIFY(cut.restored());
                QVERIFY(QTest::qWaitFor([&] { return laptopSaid(QStringLiteral("the transport receives again")); }, connectPatienceMs));
            }
            QVERIFY2(!stalled.isEmpty() || stalled.wait(watchPatienceMs), qPrintable(castStatistics()));
            // The watch's clock starts a moment before the retry is announced.
            QVERIFY2(stalledAt - retriedAt >= TLPeerConnection::sentVideoQuietMs - clockSlackMs,
                     qPrintable(QStringLiteral("given up %1 ms after trying again").arg(stalledAt - retriedAt)));
            QCOMPARE(retried.count(), 1);
            // Once: the watch is over until the cast or the connection starts anew.
            QTest::qWait(TLPeerConnection::sentVideoQuietMs);
            QCOMPARE(stalled.count(), 1);
        }
        // The connection itself goes on.
        QVERIFY(link.laptopPeer->isIceConnected());
        QVERIFY(ManagerPair::ready(link.laptopPeer) && ManagerPair::ready(link.hubPeer()));
        source->stop();
    }

    // A still cast at one frame a second on a machine whose every core is busy sends little, but
    // it gets through: the watch leaves it alone for well past the time that would end a quiet one.
    void slowStillCastIsLeftAlone()
    {
        ManagerPair link(laptopId, hubId);
        QVERIFY(link.open(connectPatienceMs));
        const auto source = stillScreen(1280, 720);
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        DecodedCast hub;
        QVERIFY(QTest::qWaitFor([&] { return hub.decoded(link.hubPeer()) >= 1; }, connectPatienceMs));
        QSignalSpy retried(link.laptopPeer.data(), &TLPeerConnection::sentVideoRetried);
        QSignalSpy stalled(link.laptopPeer.data(), &TLPeerConnection::sentVideoStalled);
        CoreLoad load;
        const int before = hub.decoded(link.hubPeer());
        QTest::qWait(3 * TLPeerConnection::sentVideoQuietMs);
        QVERIFY2(hub.decoded(link.hubPeer()) > before, "the slow cast got through");
        QVERIFY2(retried.isEmpty() && stalled.isEmpty(), qPrintable(castStatistics()));
        source->stop();
    }
};

ORBICASTER_TEST_MAIN(TestCastRecovery, QCoreApplication)

#include "tst_castrecovery.moc"
