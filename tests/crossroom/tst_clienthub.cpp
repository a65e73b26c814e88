// The laptop's session client against the hub role, each in a process of its own: the client
// here with the real session manager, the hub in orbicaster_hub_helper, over the WebSocket port
// and over the test broker.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "ConnectionSettings.h"
#include "HubProcess.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "SupportedFeatures.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int patience = 60000;
const QString hubPassword = QStringLiteral("hub-5719-pw");

}

class tst_ClientHub : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;

    bool connected() const { return m_manager->connectionStatus() == ConnectionStatusType::Connected; }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        m_manager = OrbicasterClientManager::instance();
    }

    void cleanup()
    {
        m_manager->disconnectConnection();
        m_manager->passwordValidation()->setPassword(QString());
        BrokerTest::settle();
    }

    void session_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("hub address, WebSocket") << false;
        QTest::newRow("hub key, broker") << true;
    }

    // Asked for the password, refused with a wrong one, admitted with the right one; then the peer
    // connection and the feature exchange bring the session to Connected, and the user's leave
    // ends it on both sides.
    void session()
    {
        QFETCH(bool, byKey);
        HubProcess hub({QStringLiteral("--password"), hubPassword});
        QVERIFY(hub.waitForReady());

        OCC::PasswordValidation *password = m_manager->passwordValidation();
        QSignalSpy required(password, &OCC::PasswordValidation::passwordRequired);
        QSignalSpy admitted(m_manager->connectionSettings(), &OCC::ConnectionSettings::recievedConnectionSettings);
        QSignalSpy features(m_manager->supportedFeatures(), &OCC::SupportedFeatures::gotSupportFeatures);

        m_manager->connectUsingInfo(byKey ? hub.key() : HubProcess::address());
        WAIT_VERIFY(required.count() >= 1, patience);
        const int asked = required.count();

        password->setPassword(QStringLiteral("0000"));
        password->validate();
        WAIT_VERIFY(required.count() > asked, patience);
        QCOMPARE(admitted.count(), 0);
        QVERIFY(!connected());

        password->setPassword(hubPassword);
        password->validate();
        WAIT_VERIFY(connected(), patience);
        QCOMPARE(admitted.count(), 1);
        QCOMPARE(m_manager->connectionSettings()->key(), hub.key());
        QVERIFY(features.count() >= 1);
        // The hub's feature list reached the client's flags.
        QVERIFY(m_manager->supportedFeatures()->contains(QStringLiteral("touchBack")));
        QVERIFY(m_manager->supportedFeatures()->touchBack());
        QVERIFY(!m_manager->supportedFeatures()->contains(QStringLiteral("sendFileEnabled")));
        QVERIFY(!m_manager->supportedFeatures()->productName().isEmpty());

        // The password never reached a log line of the client.
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(hubPassword), qPrintable(line));

        m_manager->disconnectConnection();
        WAIT_VERIFY(!connected(), patience);
        QVERIFY(hub.stop());
    }

    // A hub that takes nobody ends the session with its reason, and the client reports it.
    void fullHubEndsTheSession()
    {
        HubProcess hub({QStringLiteral("--maximum-users"), QStringLiteral("0")});
        QVERIFY(hub.waitForReady());
        QSignalSpy reason(m_manager, &OrbicasterClientManager::reasonSessionEndedChanged);

        m_manager->connectUsingInfo(HubProcess::address());
        WAIT_VERIFY(!m_manager->reasonSessionEnded().isEmpty(), patience);
        QCOMPARE(m_manager->reasonSessionEnded(), QStringLiteral("This session has reached the maximum allotted users."));
        QVERIFY(!connected());
        QVERIFY(hub.stop());
    }
};

ORBICASTER_TEST_MAIN(tst_ClientHub, QGuiApplication)
#include "tst_clienthub.moc"
