// A hub in a process of its own (orbicaster_hub_helper) that laptops keep visiting, one at a time
// and each under a new identifier: each connects, casts and leaves (cast withdrawn, peer
// connection and socket closed), or has its offer answered but never gets ICE through and leaves
// without a word. What the hub held for them must go again:
// its threads come back to where they were after the first visits, its resident memory stops
// growing, and it still admits the next laptop.
//
// The bounds are generous on purpose; the figures of a longer run come from bench/hub_churn.sh.

#include "BrokerTest.h"
#include "ChildProcess.h"
#include "HubChurn.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

namespace {
constexpr int patience = 30000;
// The first visits make what the hub keeps for good (codecs, the library's shared threads, the
// allocator's pools): growth is measured from here on.
constexpr int warmUpVisits = 20;
constexpr int visits = 100;
constexpr int blockedVisits = 50;
// A peer connection that stays takes about four to six threads of the library with it; a hundred
// that stay take hundreds.
constexpr int threadSlack = 12;
// What a released visit leaves behind is a few KiB; one whose peer connection stayed took more
// than a MiB in the plain build.
constexpr qint64 memoryGrowthKiB = 40 * 1024;
// How long the hub takes at most to let go of a visitor whose ICE never connected: its time-out
// counts from its answer.
constexpr int blockedReleaseMs = 30000;
const QString hubPassword = QStringLiteral("churn");
}

class tst_HubChurn : public QObject
{
    Q_OBJECT

private:
    ChildProcess hubProcess;
    std::unique_ptr<HubChurn::Hub> hub;
    rtc::scoped_refptr<SyntheticVideoSource> source;

    void visitOrFail(const HubChurn::IceBlock &block = {})
    {
        QString failure;
        QVERIFY2(HubChurn::visit(*hub, TransportTest::addressA(), hubPassword,
                                 block.ice == HubChurn::Ice::Connects ? source : nullptr, patience, &failure, block),
                 qPrintable(failure));
    }

    void verifyComeBack(const HubChurn::Usage &start, const HubChurn::Usage &end)
    {
        QVERIFY2(end.threads <= start.threads + threadSlack,
                 qPrintable(QStringLiteral("%1 threads, %2 at the start").arg(end.threads).arg(start.threads)));
        QVERIFY2(end.residentKiB <= start.residentKiB + memoryGrowthKiB,
                 qPrintable(QStringLiteral("%1 KiB resident, %2 at the start").arg(end.residentKiB).arg(start.residentKiB)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        BrokerTest::configure();
        hubProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Under AddressSanitizer freed memory waits in a quarantine of 256 MiB by default, which
        // would read as growth here; a small one keeps the figures about the hub.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("quarantine_size_mb=16"));
        hubProcess.setProcessEnvironment(environment);
        hubProcess.start(QStringLiteral(ORBICASTER_HUB_HELPER), {QStringLiteral("--password"), hubPassword});
        QVERIFY(hubProcess.waitForStarted(patience));
        hub = std::make_unique<HubChurn::Hub>(&hubProcess);
        WAIT_VERIFY((hub->poll(), !hub->key.isEmpty() || !hub->running()), 2 * patience);
        QVERIFY(hub->running());
        source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
    }

    void visitorsAreLetGo()
    {
        for (int i = 0; i < warmUpVisits; ++i)
            visitOrFail();
        const HubChurn::Usage start = HubChurn::steady(*hub, patience);
        qInfo("after %d visits: %d threads, %lld KiB resident", warmUpVisits, start.threads, start.residentKiB);

        for (int i = warmUpVisits; i < visits; ++i) {
            visitOrFail();
            if ((i + 1) % 20 == 0) {
                const HubChurn::Usage now = HubChurn::usageOf(hub->pid());
                qInfo("after %d visits: %d threads, %lld KiB resident", i + 1, now.threads, now.residentKiB);
            }
        }
        HubChurn::settle(*hub, start.threads + threadSlack, 4 * patience);
        const HubChurn::Usage end = HubChurn::steady(*hub, patience);
        qInfo("settled: %d threads, %lld KiB resident", end.threads, end.residentKiB);
        verifyComeBack(start, end);

        // And the next laptop still gets in.
        visitOrFail();
    }

    // Each laptop's offer is answered, but its ICE never connects: its candidates are withheld,
    // point where nobody listens, or point where nobody answers the checks. Once it has left, the
    // hub lets go of it within its time-out.
    void visitorsWhoseIceNeverConnectsAreLetGo()
    {
        const QString elsewhere = HubChurn::otherTestAddress();
        QVERIFY(!elsewhere.isEmpty());
        HubChurn::DeafPort deaf;
        QVERIFY(deaf.bind(elsewhere));
        const quint16 closed = HubChurn::closedUdpPort(elsewhere);
        QVERIFY(closed != 0);
        const HubChurn::IceBlock blocks[] = {{HubChurn::Ice::Withheld, {}, 0},
                                             {HubChurn::Ice::Nowhere, elsewhere, closed},
                                             {HubChurn::Ice::Unanswered, elsewhere, deaf.port()}};

        // Memory given back to the allocator stays with the process: the second round of visits
        // must find its room in what the first one left behind.
        const HubChurn::Usage start = HubChurn::steady(*hub, patience);
        qInfo("before: %d threads, %lld KiB resident", start.threads, start.residentKiB);
        HubChurn::Usage afterFirst;
        for (int round = 1; round <= 2; ++round) {
            for (int i = 0; i < blockedVisits; ++i) {
                visitOrFail(blocks[i % 3]);
                if ((i + 1) % 10 == 0) {
                    const HubChurn::Usage now = HubChurn::usageOf(hub->pid());
                    qInfo("round %d, after %d visits: %d threads, %lld KiB resident", round, i + 1, now.threads,
                          now.residentKiB);
                }
            }
            HubChurn::settle(*hub, start.threads + threadSlack, blockedReleaseMs + 4 * patience);
            const HubChurn::Usage end = HubChurn::steady(*hub, patience);
            qInfo("round %d settled: %d threads, %lld KiB resident", round, end.threads, end.residentKiB);
            QVERIFY2(end.threads <= start.threads + threadSlack,
                     qPrintable(QStringLiteral("%1 threads, %2 at the start").arg(end.threads).arg(start.threads)));
            if (round == 1)
                afterFirst = end;
            else
                verifyComeBack(afterFirst, end);
        }

        visitOrFail();
    }

    void cleanupTestCase()
    {
        if (source)
            source->stop();
        if (hubProcess.state() == QProcess::NotRunning)
            return;
        hubProcess.closeWriteChannel();
        if (!hubProcess.waitForFinished(patience))
            hubProcess.kill();
        QCOMPARE(hubProcess.exitStatus(), QProcess::NormalExit);
    }
};

ORBICASTER_TEST_MAIN(tst_HubChurn, QGuiApplication)
#include "tst_hubchurn.moc"
