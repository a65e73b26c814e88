// A laptop in a process of its own, for hub tests that stop it dead (SIGSTOP, as a shut lid or a
// network gone without a word does): it reaches the hub over its WebSocket port or over the test
// broker with the session parts of HubTestClient, passes the password, brings its peer connection
// up, prints "connected" once ICE is connected on its side and "receiving" once the first chunk of
// a file from the hub is in, and ends when its standard input closes.
//
//   orbicaster_laptop_helper (--websocket ADDRESS | --broker KEY) --identifier ID [--password TEXT]

#include "BrokerTest.h"
#include "HubTestClient.h"
#include "TestEnvironment.h"

#include <QCommandLineParser>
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

    QCommandLineParser parser;
    const QCommandLineOption webSocketOption(QStringLiteral("websocket"), QStringLiteral("The hub's address."),
                                             QStringLiteral("ADDRESS"));
    const QCommandLineOption brokerOption(QStringLiteral("broker"), QStringLiteral("The hub's key."),
                                          QStringLiteral("KEY"));
    const QCommandLineOption identifierOption(QStringLiteral("identifier"), QStringLiteral("The laptop's identifier."),
                                              QStringLiteral("ID"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("The hub's password."),
                                            QStringLiteral("TEXT"));
    parser.addOptions({webSocketOption, brokerOption, identifierOption, passwordOption});
    parser.process(app);
    const bool overBroker = parser.isSet(brokerOption);
    if (overBroker == parser.isSet(webSocketOption) || parser.value(identifierOption).isEmpty()) {
        std::fprintf(stderr, "laptop helper: --websocket ADDRESS or --broker KEY, and --identifier ID\n");
        return 2;
    }
    BrokerTest::configure();

    HubTestClient client(overBroker ? HubTestClient::Route::Broker : HubTestClient::Route::WebSocket,
                         overBroker ? parser.value(brokerOption) : parser.value(webSocketOption),
                         parser.value(identifierOption), QStringLiteral("Laptop"));
    client.password = parser.value(passwordOption);

    // Step by step, as each one is done.
    bool asked = false;
    bool reported = false;
    bool receiving = false;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &app, [&] {
        if (!asked && client.ready()) {
            asked = true;
            client.send(QStringLiteral("validatePassword"));
        }
        if (!client.peer && client.requests().contains(QStringLiteral("validPassword"))) {
            client.startPeer();
            QObject::connect(client.rtc().data(), &TLWebRTCManager::peerConnectionFileProgress, &app, [&receiving] {
                if (receiving)
                    return;
                receiving = true;
                std::printf("receiving\n");
                std::fflush(stdout);
            });
        }
        if (!reported && client.peer && client.peer->isIceConnected()) {
            reported = true;
            std::printf("connected\n");
            std::fflush(stdout);
        }
    });
    steps.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
