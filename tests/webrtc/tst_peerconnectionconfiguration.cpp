// What every peer connection is configured with: ICE servers from the settings store, the
// built-in relays' credentials handed to those relays only, and Unified Plan.

#include "PeerConnectionConfiguration.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

// Writes settings into the store, has PeerConnectionConfiguration build a connection configuration
// from them, and compares the result with the expected servers, credentials and SDP semantics. A
// data table pairs each set of settings with its outcome, and one test body runs for every row.
// The settings store is the state the tests share, so it is emptied after each row and each test
// has to write what it needs.
class TestPeerConnectionConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every data row as well as after every test function. Without it the
    // relay hosts of one row would still be set in the next, and the link-local test could not
    // count on an unset key.
    void cleanup() { QSettings().clear(); }

    void iceServersFromSettings_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");

        const QVariantMap relays{{QStringLiteral("webRTCRelayHostA"), QStringLiteral("10.231.0.1")},
                                 {QStringLiteral("webRTCRelayHostB"), QStringLiteral("10.231.0.2")},
                                 {QStringLiteral("webRTCRelayHostDeveloper"), QStringLiteral("10.231.0.2")}};
        // Works on a copy, so the shared relay map stays the same for every row; an added key that
        // already exists replaces the relay's value.
        auto plus = [&relays](const QVariantMap &more) {
            QVariantMap settings = relays;
            for (auto it = more.begin(); it != more.end(); ++it)
                settings.insert(it.key(), it.value());
            return settings;
        };
        const QStringList overrideUrls{QStringLiteral("stun:10.231.0.1:3478"), QStringLiteral("turn:10.231.0.2:3478")};

        QTest::newRow("nothing configured: no server") << QVariantMap() << QStringList() << QString() << QString();
        // Host A yields port 3478 only, host B yields 80 and then 3478. The developer host is set
        // too but adds nothing here: three URLs, in this order.
        QTest::newRow("built-in relays") << relays
                                         << QStringList{QStringLiteral("turn:10.231.0.1:3478"),
                                                        QStringLiteral("turn:10.231.0.2:80"),
                                                        QStringLiteral("turn:10.231.0.2:3478")}
                                         << "mzpath" << "Kp9x42w";
        QTest::newRow("built-in relays, own credentials")
            << plus({{QStringLiteral("webRTCRelayUsername"), QStringLiteral("relayuser")},
                     {QStringLiteral("webRTCRelayPassword"), QStringLiteral("relaypass")}})
            << QStringList{QStringLiteral("turn:10.231.0.1:3478"), QStringLiteral("turn:10.231.0.2:80"),
                           QStringLiteral("turn:10.231.0.2:3478")}
            << "relayuser" << "relaypass";
        // The flag replaces both ordinary relays with the developer host, and its ports come in
        // the opposite order, 3478 before 80. The list comparison is sensitive to order.
        QTest::newRow("developer relay") << plus({{QStringLiteral("webRTCSTUNServerDeveloper"), true}})
                                         << QStringList{QStringLiteral("turn:10.231.0.2:3478"),
                                                        QStringLiteral("turn:10.231.0.2:80")}
                                         << "mzpath" << "Kp9x42w";
        // The built-in credentials never go to servers they do not belong to.
        QTest::newRow("override list") << plus({{QStringLiteral("webRTCSTUNServerUrls"), overrideUrls},
                                                {QStringLiteral("webRTCSTUNServerUsername"), QStringLiteral("u")},
                                                {QStringLiteral("webRTCSTUNServerPassword"), QStringLiteral("p")}})
                                       << overrideUrls << "u" << "p";
        QTest::newRow("override list without credentials")
            << plus({{QStringLiteral("webRTCSTUNServerUrls"), overrideUrls}}) << overrideUrls << QString() << QString();
        // An empty list that is present differs from an absent key: it still overrides the relays,
        // which are set in this row too.
        QTest::newRow("empty override list: no server")
            << plus({{QStringLiteral("webRTCSTUNServerUrls"), QStringList()}}) << QStringList() << QString() << QString();
    }

    void iceServersFromSettings()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QStringList, urls);
        QFETCH(QString, username);
        QFETCH(QString, password);

        QSettings store;
        for (auto it = settings.begin(); it != settings.end(); ++it)
            store.setValue(it.key(), it.value());

        const auto config = PeerConnectionConfiguration::build();
        QCOMPARE(config.sdp_semantics, webrtc::SdpSemantics::kUnifiedPlan);
        QCOMPARE(PeerConnectionConfiguration::iceServerUrls(), urls);
        if (urls.isEmpty()) {
            // The library refuses a server entry without URL, and with it the whole connection.
            QCOMPARE(int(config.servers.size()), 0);
            // Stops here because front() on an empty server list is undefined.
            return;
        }
        // All URLs share one server entry, and so one username and password.
        QCOMPARE(int(config.servers.size()), 1);
        const auto &server = config.servers.front();
        QStringList configured;
        for (const std::string &url : server.urls)
            configured.append(QString::fromStdString(url));
        QCOMPARE(configured, urls);
        QCOMPARE(QString::fromStdString(server.username), username);
        QCOMPARE(QString::fromStdString(server.password), password);
    }

    // The option is off while its key is unset, and a later build picks up the changed setting.
    void linkLocalInterfacesCanBeLeftOut()
    {
        QVERIFY(!PeerConnectionConfiguration::build().disable_link_local_networks);
        QSettings().setValue(QStringLiteral("webRTCSTUNNoLocal"), true);
        QVERIFY(PeerConnectionConfiguration::build().disable_link_local_networks);
    }
};

ORBICASTER_TEST_MAIN(TestPeerConnectionConfiguration, QCoreApplication)

#include "tst_peerconnectionconfiguration.moc"
