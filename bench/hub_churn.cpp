// Laptops that keep visiting the hub role and leaving: the hub's threads and resident memory as
// the visits add up. The hub runs in a child process of its own (this program with --hub); the
// laptops, one at a time and each under a new identifier, connect over its WebSocket port, pass
// the password, bring their peer connection up, cast a synthetic picture until the hub has made
// their device (unless --no-cast: then they leave without a word), open the hub's canvas view (a
// gateway session through the hub's relay, joined to the hub's room, which makes the hub show its
// screen there; unless --no-view, and only with the test gateway, whose address the hub takes),
// withdraw their cast and close peer connection and socket.
// With --ice-never their offer is answered but their ICE never connects (their candidates are
// withheld, point where nobody listens, or point where nobody answers, in turn), and they leave
// once answered.
//
//   orbicaster-hub-churn-bench [--cycles N] [--every K] [--no-cast] [--no-view] [--ice-never]
//
// Prints "cycle threads resident_MiB admitted" before the first visit, every K visits (default
// 20) and once more after the hub had a minute to let the last visitors go. Needs the test
// network namespace and its broker (the hub role starts both endpoints): run it through
// bench/hub_churn.sh.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "DeviceObject.h"
#include "HubChurn.h"
#include "OrbicasterServerManager.h"
#include "RabbitConnection.h"
#include "TLWebRTCManager.h"
#include "TLWebSocketServer.h"
#include "TestEnvironment.h"
#include "WebSocketPeer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int patience = 30000;
const QString hubPassword = QStringLiteral("churn");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The hub role, until standard input closes.
int runHub(QGuiApplication &app)
{
    BrokerTest::configure();
    ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterPassword"), hubPassword);
    const int gateway = app.arguments().indexOf(QStringLiteral("--gateway"));
    if (gateway > 0 && gateway + 1 < app.arguments().size())
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterKVBAddress"), app.arguments().at(gateway + 1));
    OrbicasterServerManager *hub = OrbicasterServerManager::shared();
    hub->start();
    QObject::connect(hub, &OrbicasterServerManager::addDeviceObject, &app,
                     [](DeviceObject *device) { say(QStringLiteral("device ") + device->name); });
    QObject::connect(hub->webRTCManager().data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, &app,
                     [](QByteArray buffer, QString client) {
                         const QJsonDocument json = QJsonDocument::fromJson(buffer);
                         if (json.isObject())
                             say(QStringLiteral("request %1 %2")
                                     .arg(client, QString::fromUtf8(json.toJson(QJsonDocument::Compact))));
                     });
    // Ready once both endpoints are up, as a laptop finds them.
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (!hub->webSocketServer()->isListening() || !hub->networkConnection() || !hub->networkConnection()->isReady())
            return;
        ready.stop();
        say(QStringLiteral("ready ") + hub->orbicasterKey());
    });
    ready.start(100);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    const int status = app.exec();
    delete hub;
    return status;
}

QString usageLine(const QString &cycle, const HubChurn::Usage &usage, int admitted)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(cycle)
        .arg(usage.threads)
        .arg(double(usage.residentKiB) / 1024.0, 0, 'f', 1)
        .arg(admitted);
}

}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QGuiApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--hub")))
        return runHub(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Visits (default 200)."),
                                          QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption everyOption(QStringLiteral("every"), QStringLiteral("Report every K visits (default 20)."),
                                         QStringLiteral("K"), QStringLiteral("20"));
    const QCommandLineOption noCastOption(QStringLiteral("no-cast"), QStringLiteral("Visits without a cast."));
    const QCommandLineOption noViewOption(QStringLiteral("no-view"), QStringLiteral("Visits without the canvas view."));
    const QCommandLineOption iceNeverOption(QStringLiteral("ice-never"),
                                            QStringLiteral("Visits whose ICE never connects (no cast, no view)."));
    parser.addOptions({cyclesOption, everyOption, noCastOption, noViewOption, iceNeverOption});
    parser.process(app);
    const int cycles = parser.value(cyclesOption).toInt();
    const int every = qMax(1, parser.value(everyOption).toInt());
    if (cycles <= 0) {
        std::fprintf(stderr, "hub churn: --cycles must be a positive number\n");
        return 2;
    }
    if (!TransportTest::inTestNetwork()) {
        std::fprintf(stderr, "hub churn: run it inside the test network (bench/hub_churn.sh)\n");
        return 2;
    }
    BrokerTest::configure();

    const QString gateway = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
    const bool view = !parser.isSet(noViewOption) && !gateway.isEmpty();
    if (!parser.isSet(noViewOption) && gateway.isEmpty())
        std::fprintf(stderr, "hub churn: no test gateway (ORBICASTER_TEST_JANUS_ADDRESS): visits without the canvas view\n");

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList hubArguments {QStringLiteral("--hub")};
    if (view)
        hubArguments << QStringLiteral("--gateway") << gateway;
    process.start(QCoreApplication::applicationFilePath(), hubArguments);
    if (!process.waitForStarted(patience)) {
        std::fprintf(stderr, "hub churn: the hub did not start\n");
        return 1;
    }
    HubChurn::Hub hub(&process);
    if (!QTest::qWaitFor([&] { return (hub.poll(), !hub.key.isEmpty() || !hub.running()); }, 2 * patience)
        || !hub.running()) {
        std::fprintf(stderr, "hub churn: the hub never became ready\n");
        return 1;
    }

    // Where blocked visitors' candidates point: a port nobody holds, and one whose checks nobody
    // answers.
    const bool iceNever = parser.isSet(iceNeverOption);
    const QString elsewhere = HubChurn::otherTestAddress();
    HubChurn::DeafPort deaf;
    if (iceNever && (elsewhere.isEmpty() || !deaf.bind(elsewhere))) {
        std::fprintf(stderr, "hub churn: no second test address to point candidates at\n");
        return 2;
    }
    const HubChurn::IceBlock blocks[] = {{HubChurn::Ice::Withheld, {}, 0},
                                         {HubChurn::Ice::Nowhere, elsewhere, HubChurn::closedUdpPort(elsewhere)},
                                         {HubChurn::Ice::Unanswered, elsewhere, deaf.port()}};

    rtc::scoped_refptr<SyntheticVideoSource> source;
    if (!parser.isSet(noCastOption) && !iceNever) {
        source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
    }
    say(QStringLiteral("# visits %1, %2").arg(source ? QStringLiteral("casting") : QStringLiteral("not casting"),
                                             view ? QStringLiteral("viewing the canvas") : QStringLiteral("not viewing")));
    say(QStringLiteral("# cycle threads resident_MiB admitted"));
    say(usageLine(QStringLiteral("0"), HubChurn::usageOf(hub.pid()), 0));
    int admitted = 0;
    int status = 0;
    for (int i = 1; i <= cycles; ++i) {
        QString failure;
        if (HubChurn::visit(hub, TransportTest::addressA(), hubPassword, source, patience, &failure,
                            iceNever ? blocks[i % 3] : HubChurn::IceBlock {}, view && !iceNever))
            ++admitted;
        else
            std::fprintf(stderr, "hub churn: cycle %d failed at %s\n", i, qPrintable(failure));
        if (i % every == 0)
            say(usageLine(QString::number(i), HubChurn::usageOf(hub.pid()), admitted));
        if (!hub.running()) {
            std::fprintf(stderr, "hub churn: the hub process ended\n");
            status = 1;
            break;
        }
    }
    if (hub.running()) {
        QTest::qWait(60000);
        say(usageLine(QStringLiteral("settled"), HubChurn::usageOf(hub.pid()), admitted));
    }
    if (source)
        source->stop();
    process.closeWriteChannel();
    if (!process.waitForFinished(patience))
        process.kill();
    return admitted == cycles ? status : 1;
}
