// A hub in a process of its own (orbicaster_hub_helper) that laptops keep visiting, one at a time
// and each under a new identifier: each connects, casts and leaves without a word. What the hub
// held for them must go again: after a hundred visits its threads and resident memory are back
// near where they were after the first few, and it still admits the next laptop.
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
constexpr int warmUpVisits = 5;
constexpr int visits = 100;
// A peer connection that stays takes about six threads of the library with it; a hundred that
// stay take hundreds.
constexpr int threadSlack = 12;
constexpr qint64 memorySlackKiB = 150 * 1024;
const QString hubPassword = QStringLiteral("churn");
}

class tst_HubChurn : public QObject
{
    Q_OBJECT

private:
    ChildProcess hubProcess;
    std::unique_ptr<HubChurn::Hub> hub;
    rtc::scoped_refptr<SyntheticVideoSource> source;

    void visitOrFail()
    {
        QString failure;
        QVERIFY2(HubChurn::visit(*hub, TransportTest::addressA(), hubPassword, source, patience, &failure),
                 qPrintable(failure));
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
        // The first visits make what the hub keeps for good (codecs, the library's shared threads).
        for (int i = 0; i < warmUpVisits; ++i)
            visitOrFail();
        const HubChurn::Usage start = HubChurn::steady(*hub, patience);
        qInfo("after %d visits: %d threads, %lld KiB resident", warmUpVisits, start.threads, start.residentKiB);

        for (int i = 0; i < visits; ++i) {
            visitOrFail();
            if ((i + 1) % 20 == 0) {
                const HubChurn::Usage now = HubChurn::usageOf(hub->pid());
                qInfo("after %d more: %d threads, %lld KiB resident", i + 1, now.threads, now.residentKiB);
            }
        }
        const HubChurn::Usage end = HubChurn::settle(*hub, start.threads + threadSlack, 4 * patience);
        qInfo("settled: %d threads, %lld KiB resident", end.threads, end.residentKiB);
        QVERIFY2(end.threads <= start.threads + threadSlack,
                 qPrintable(QStringLiteral("%1 threads, %2 at the start").arg(end.threads).arg(start.threads)));
        QVERIFY2(end.residentKiB <= start.residentKiB + memorySlackKiB,
                 qPrintable(QStringLiteral("%1 KiB resident, %2 at the start").arg(end.residentKiB).arg(start.residentKiB)));

        // And the next laptop still gets in.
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
