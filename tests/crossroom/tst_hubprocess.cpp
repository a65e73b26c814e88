// A session between this process, playing the laptop with the real session parts, and a hub in a
// process of its own (orbicaster_hub_helper), over the broker and over the WebSocket port.

#include "BrokerTest.h"
#include "ChildProcess.h"
#include "HubTestClient.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QUuid>
#include <QtTest>

namespace {
constexpr int patience = 30000;
const QString hubPassword = QStringLiteral("4321");
}

class tst_HubProcess : public QObject
{
    Q_OBJECT

private:
    ChildProcess hubProcess;
    QString key;

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        BrokerTest::configure();
        hubProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        hubProcess.start(QStringLiteral(ORBICASTER_HUB_HELPER), {QStringLiteral("--password"), hubPassword});
        QVERIFY(hubProcess.waitForStarted(patience));
        // Its log shares the output; the one line that matters starts with "ready ".
        WAIT_VERIFY(
            [&] {
                while (hubProcess.canReadLine()) {
                    const QString line = QString::fromUtf8(hubProcess.readLine()).trimmed();
                    if (line.startsWith(QLatin1String("ready ")))
                        key = line.mid(6);
                }
                return !key.isEmpty() || hubProcess.state() == QProcess::NotRunning;
            }(),
            2 * patience);
        QCOMPARE(key.size(), 8);
    }

    void session_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("broker") << int(HubTestClient::Route::Broker);
        QTest::newRow("WebSocket") << int(HubTestClient::Route::WebSocket);
    }

    // Refused without the password, admitted with it, then a peer connection and the feature
    // exchange over its data channel.
    void session()
    {
        QFETCH(int, route);
        const auto kind = HubTestClient::Route(route);
        HubTestClient client(kind, kind == HubTestClient::Route::Broker ? key : TransportTest::addressA(),
                             QStringLiteral("laptop-%1-oc").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)),
                             QStringLiteral("Laptop"));
        WAIT_VERIFY(client.ready(), patience);
        client.password = QStringLiteral("1234");
        client.send(QStringLiteral("validatePassword"));
        WAIT_COMPARE(client.requests(), QStringList {QStringLiteral("requirePassword")}, patience);

        client.password = hubPassword;
        client.send(QStringLiteral("validatePassword"));
        WAIT_VERIFY(client.requests().contains(QStringLiteral("validPassword")), patience);
        QCOMPARE(MessageEnvelope::metaValue(client.last(QStringLiteral("validPassword")), QStringLiteral("groupName")), key);

        client.startPeer();
        WAIT_VERIFY(client.peerConnected(), patience);
        WAIT_VERIFY(client.dataRequests().contains(QStringLiteral("permissionUpdate")), patience);
        client.dataMessages.clear();
        client.sendData({{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}});
        // The features, then a permission update (the hub's re-checks may add more of those).
        WAIT_VERIFY(client.dataRequests().contains(QStringLiteral("updateSupportedFeatures"))
                        && client.dataRequests().lastIndexOf(QStringLiteral("permissionUpdate"))
                            > client.dataRequests().indexOf(QStringLiteral("updateSupportedFeatures")),
                    patience);
        QCOMPARE(client.dataMessagesBesidesPermissions().size(), 1);
        QCOMPARE(client.dataMessagesBesidesPermissions().first().value(QStringLiteral("data")).toMap().size(), 16);
    }

    // One laptop's offer with a media section the WebRTC library cannot handle (here the data
    // section's media type misspelt) is refused: the hub answers nothing to it, stays up, and
    // admits and serves the next laptop.
    void hostileOfferLeavesTheHubUp()
    {
        HubTestClient hostile(HubTestClient::Route::WebSocket, TransportTest::addressA(),
                              QStringLiteral("hostile-%1-oc").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)));
        WAIT_VERIFY(hostile.ready(), patience);
        hostile.password = hubPassword;
        hostile.send(QStringLiteral("validatePassword"));
        WAIT_VERIFY(hostile.requests().contains(QStringLiteral("validPassword")), patience);
        hostile.holdSignals();
        hostile.startPeer();
        WAIT_VERIFY(!hostile.offersAndCandidates.isEmpty(), patience);
        QVariantMap offer = hostile.offersAndCandidates.first();
        QVariantMap description = offer.value(QStringLiteral("signalMessage")).toMap();
        QString sdp = description.value(QStringLiteral("sdp")).toString();
        QVERIFY(sdp.contains(QLatin1String("\r\nm=application ")));
        sdp.replace(QLatin1String("\r\nm=application "), QLatin1String("\r\nm=applncation "));
        description.insert(QStringLiteral("sdp"), sdp);
        offer.insert(QStringLiteral("signalMessage"), description);
        hostile.send(QStringLiteral("webRTCMessage"), {}, offer);

        // By the time the next laptop's peer connection is up, the hostile offer would long have
        // been answered.
        const auto down = [this] { return hubProcess.state() == QProcess::NotRunning; };
        HubTestClient next(HubTestClient::Route::WebSocket, TransportTest::addressA(),
                           QStringLiteral("laptop-%1-oc").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)),
                           QStringLiteral("Next"));
        WAIT_VERIFY(next.ready() || down(), patience);
        next.password = hubPassword;
        next.send(QStringLiteral("validatePassword"));
        WAIT_VERIFY(next.requests().contains(QStringLiteral("validPassword")) || down(), patience);
        QVERIFY2(!down(), "the hub process died");
        next.startPeer();
        WAIT_VERIFY(next.peerConnected() || down(), patience);
        WAIT_VERIFY(next.dataRequests().contains(QStringLiteral("permissionUpdate")) || down(), patience);
        QVERIFY2(!down(), "the hub process died");
        next.dataMessages.clear();
        next.sendData({{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}});
        WAIT_VERIFY(next.dataRequests().contains(QStringLiteral("updateSupportedFeatures")), patience);

        QVERIFY2(!down(), "the hub process died");
        QVERIFY(!hostile.requests().contains(QStringLiteral("signalMessage")));
    }

    void cleanupTestCase()
    {
        if (hubProcess.state() == QProcess::NotRunning)
            return;
        hubProcess.closeWriteChannel();
        if (!hubProcess.waitForFinished(patience))
            hubProcess.kill();
        QCOMPARE(hubProcess.exitStatus(), QProcess::NormalExit);
    }
};

ORBICASTER_TEST_MAIN(tst_HubProcess, QGuiApplication)
#include "tst_hubprocess.moc"
