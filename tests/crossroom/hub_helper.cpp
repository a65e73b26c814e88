// A hub in a process of its own for tests whose client must not share the hub's process: it
// starts the hub role whatever its application name, takes the test broker from the environment
// of scripts/test.sh, prints "ready <key>" once both endpoints are up, and ends when its standard
// input closes.
//
//   orbicaster_hub_helper [--password TEXT] [--maximum-users N]

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "OrbicasterServerManager.h"
#include "RabbitConnection.h"
#include "TLWebSocketServer.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QGuiApplication app(argc, argv);

    BrokerTest::configure();
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--password"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterPassword"), arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--maximum-users"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("maximumOrbicasterUsers"),
                                                             arguments.at(i + 1).toInt());
    }

    OrbicasterServerManager *hub = OrbicasterServerManager::shared();
    hub->start();

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (hub->webSocketServer()->isListening() && hub->networkConnection()->isReady()) {
            ready.stop();
            std::printf("ready %s\n", qPrintable(hub->orbicasterKey()));
            std::fflush(stdout);
        }
    });
    ready.start(50);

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
