// How long a whole hub session takes to come up: the time from connectUsingInfo until the session
// reports Connected (signalling, password, peer connection, feature exchange), on the WebSocket
// route and on the broker route, against the scripted test hub of tests/client. The bare WebRTC
// pair's setup (two native peer connections joined in-process until a data channel opens) is
// measured in the same run, alternating, as the floor that no session can beat.
//
// Needs the test network namespace and its broker: run it through scripts/test.sh --run.

#include "BenchSupport.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "NativePeerPair.h"
#include "OrbicasterClientManager.h"
#include "SharedPeerConnectionFactory.h"
#include "TestHub.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int sessionTimeoutMs = 60000;

QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

void settle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!elapsed.hasExpired(200)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The relay route's broker: the one scripts/test.sh runs.
void configureBroker()
{
    ApplicationSettingsManager *settings = ApplicationSettingsManager::instance();
    const QString base = QStringLiteral("netMessengerOrbicaster");
    settings->setValue(base + QStringLiteral("HostName"), env("ORBICASTER_TEST_AMQP_HOST"));
    settings->setValue(base + QStringLiteral("HostPort"), env("ORBICASTER_TEST_AMQP_TLS_PORT").toInt());
    settings->setValue(base + QStringLiteral("Login"), env("ORBICASTER_TEST_AMQP_USER"));
    settings->setValue(base + QStringLiteral("Password"), env("ORBICASTER_TEST_AMQP_PASSWORD"));
    settings->setValue(base + QStringLiteral("VirtualHost"),
                       QString::fromLatin1(QUrl::toPercentEncoding(env("ORBICASTER_TEST_AMQP_VHOST"))));
    settings->setValue(base + QStringLiteral("CaCertificates"), env("ORBICASTER_TEST_AMQP_CA"));
}

// -1 when the session did not come up.
double runSession(const QString &info)
{
    OrbicasterClientManager *manager = OrbicasterClientManager::instance();
    QElapsedTimer clock;
    clock.start();
    manager->connectUsingInfo(info);
    const bool up = waitFor([manager] { return manager->connectionStatus() == ConnectionStatusType::Connected; },
                            sessionTimeoutMs);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    manager->disconnectConnection();
    settle();
    return up ? ms : -1.0;
}

double runBare()
{
    NativePeerPair pair;
    if (!pair.isValid())
        return -1.0;
    webrtc::DataChannelInit init;
    init.ordered = true;
    QElapsedTimer clock;
    clock.start();
    auto made = pair.connection(NativePeerPair::Offerer)->CreateDataChannelOrError("data_channel", &init);
    if (!made.ok())
        return -1.0;
    const rtc::scoped_refptr<webrtc::DataChannelInterface> channel = made.MoveValue();
    pair.negotiate();
    const bool up = waitFor([&] { return channel->state() == webrtc::DataChannelInterface::kOpen; }, sessionTimeoutMs);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    pair.close();
    settle();
    return up ? ms : -1.0;
}

}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Q7N"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbicasterBench"));
    QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Sessions per route (median taken)."),
                                        QStringLiteral("n"), QStringLiteral("20"));
    // The program's own logging: its log file (under the bench's data folder), the crash
    // reporter's breadcrumbs and the Qt message handler with its debug switches.
    const QCommandLineOption programLoggingOption(
        QStringLiteral("program-logging"), QStringLiteral("Log as the program does (log file, Qt message handler)."));
    parser.addOption(runsOption);
    parser.addOption(programLoggingOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    if (parser.isSet(programLoggingOption)) {
        QLoggingCategory::setFilterRules(QString());
        ApplicationLogging::instance();
        qInstallMessageHandler(qtMessageHandler);
        std::printf("logging as the program does, into %s\n",
                    qPrintable(ApplicationSettingsManager::instance()->logsDirectory().absolutePath()));
    }

    const QString address = env("ORBICASTER_TEST_ADDRESS_A");
    if (address.isEmpty() || env("ORBICASTER_TEST_AMQP_HOST").isEmpty()) {
        std::fprintf(stderr, "needs the test network namespace and broker (scripts/test.sh --run)\n");
        return 1;
    }
    configureBroker();
    // Threads and factory are made once per process; no route should pay for them.
    if (!SharedPeerConnectionFactory::instance()->peerConnectionFactory()) {
        std::fprintf(stderr, "no peer-connection factory\n");
        return 1;
    }

    TestHub localHub(QStringLiteral("benchlocal"), true, false);
    const QString key = QStringLiteral("b") + QUuid::createUuid().toString(QUuid::Id128).left(7);
    TestHub relayHub(key, false, true);
    if (!waitFor([&] { return localHub.listening() && relayHub.brokerReady(); }, sessionTimeoutMs)) {
        std::fprintf(stderr, "the test hubs did not come up\n");
        return 1;
    }

    std::vector<double> local, relay, bare;
    // Alternating, so that a slow stretch of the machine hits every side.
    for (int i = 0; i < runs; ++i) {
        const double l = runSession(address);
        const double r = runSession(key);
        const double b = runBare();
        if (l < 0 || r < 0 || b < 0) {
            std::fprintf(stderr, "run %d failed (local %.1f, relay %.1f, bare %.1f)\n", i + 1, l, r, b);
            return 1;
        }
        local.push_back(l);
        relay.push_back(r);
        bare.push_back(b);
        std::printf("run %d: connect_ms local=%.1f relay=%.1f bare_pair=%.1f\n", i + 1, l, r, b);
    }
    const double bareMedian = median(bare);
    std::printf("connect_ms local=%.1f (x%.2f of bare) relay=%.1f (x%.2f of bare) bare_pair=%.1f (median of %d)\n",
                median(local), median(local) / bareMedian, median(relay), median(relay) / bareMedian, bareMedian,
                runs);
    return 0;
}
