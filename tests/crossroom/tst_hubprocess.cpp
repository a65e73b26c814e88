// A session between this process, playing the laptop with the real session parts, and a hub in a
// process of its own (orbicaster_hub_helper), over the broker and over the WebSocket port.

#include "BrokerTest.h"
#include "ChildProcess.h"
#include "HubTestClient.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TestEnvironment.h"
#include "TestLinkCut.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

namespace {
constexpr int patience = 30000;
const QString hubPassword = QStringLiteral("4321");
// How long the hub waits for a sign of life of a broker client, with room for a loaded machine.
constexpr int hubTimeoutMs = 30000 + 10000;
// The laptop's own ICE says it is connected again within this once the cast gets through.
constexpr int iceBackWithinMs = 15000;
}

class tst_HubProcess : public QObject
{
    Q_OBJECT

private:
    ChildProcess hubProcess;
    QString key;
    // What the hub reported of each client: frames of its cast so far, how often a new cast took
    // the place of the last one, whether its cast went, its data-channel requests.
    QHash<QString, int> frames;
    QHash<QString, int> newCasts;
    QSet<QString> castGone;
    QStringList requests;

    void readHub()
    {
        while (hubProcess.canReadLine()) {
            const QStringList fields = QString::fromUtf8(hubProcess.readLine()).trimmed().split(QLatin1Char(' '));
            if (fields.size() >= 3 && fields.first() == QLatin1String("video")) {
                const int count = fields.at(2).toInt();
                // Each cast is counted from nought.
                if (count < frames.value(fields.at(1)))
                    ++newCasts[fields.at(1)];
                frames.insert(fields.at(1), count);
            } else if (fields.size() >= 2 && fields.first() == QLatin1String("novideo")) {
                castGone.insert(fields.at(1));
            } else if (fields.size() >= 3 && fields.first() == QLatin1String("request")) {
                requests.append(fields.mid(1).join(QLatin1Char(' ')));
            }
        }
    }

    // Waits for ms while the hub keeps receiving id's cast; false (and a failure) once it went.
    bool castGoesOnFor(const QString &id, int ms)
    {
        readHub();
        const int before = frames.value(id);
        QElapsedTimer waited;
        waited.start();
        // A watch for the whole time, not a wait for an event.
        if (QTest::qWaitFor([&] { return (readHub(), castGone.contains(id)); }, ms)) {
            qWarning("the hub let go of the cast after %lld ms", waited.elapsed());
            return false;
        }
        // The frames still come.
        return Waiting::holdsWithin([&] { return (readHub(), frames.value(id) > before); }, patience);
    }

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

    // A laptop casts over the broker and says nothing (the hub asks for no heartbeat, and a cast
    // sends no message), after a switch of its source, which withdraws the old source once the
    // new one is on its way, as laptops do. The hub keeps it while its media comes: for 90 s
    // without a message, and through cuts of the network under the cast, a short one and one long
    // enough for ICE to notice.
    void silentBrokerCastIsKept()
    {
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_LINK_CUT"))
            QSKIP("cuts the shared test network: runs as tst_hubprocess_silentcast");
        TestLinkCut link;
        QVERIFY2(link.valid(), "the two test addresses and their interfaces");
        const QString id = QStringLiteral("caster-%1-oc").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        HubTestClient client(HubTestClient::Route::Broker, key, id, QStringLiteral("Caster"));
        WAIT_VERIFY(client.ready(), patience);
        client.password = hubPassword;
        client.send(QStringLiteral("validatePassword"));
        WAIT_VERIFY(client.requests().contains(QStringLiteral("validPassword")), patience);
        client.startPeer();
        WAIT_VERIFY(client.peer->isIceConnected(), patience);

        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        const auto stopSource = qScopeGuard([&source] { source->stop(); });
        client.peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        WAIT_VERIFY((readHub(), frames.value(id) >= 15), patience);
        client.peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-2")));
        client.sendData({{QStringLiteral("request"), QStringLiteral("disconnect")}});
        WAIT_VERIFY((readHub(), requests.contains(id + QStringLiteral(" {\"request\":\"disconnect\"}"))),
                    patience);
        // The switch is over once the new cast's frames come (the old one may be reported gone
        // first).
        WAIT_VERIFY((readHub(), newCasts.value(id) >= 1), patience);
        castGone.remove(id);
        QVERIFY(castGoesOnFor(id, 5000));

        const int askedBefore = client.requests().count(QStringLiteral("renegotiation"));
        QVERIFY2(castGoesOnFor(id, 90000), "released during 90 s of a silent cast");
        // Nothing made the laptop speak meanwhile.
        QCOMPARE(client.requests().count(QStringLiteral("renegotiation")), askedBefore);

        // A short cut, and one that ICE notices on both sides before it ends.
        QVERIFY(link.cutFor(3000));
        WAIT_VERIFY(link.restored(), TestLinkCut::commandPatienceMs);
        QVERIFY2(castGoesOnFor(id, hubTimeoutMs), "released after a 3 s cut of the network");
        QSignalSpy iceStates(client.peer.data(), &TLPeerConnection::iceStateChanged);
        QVERIFY(link.cutFor(8000));
        WAIT_VERIFY(link.restored(), TestLinkCut::commandPatienceMs);
        QVERIFY(iceStates.contains({QVariant::fromValue(TLPeerConnection::IceDisconnected)}));
        QVERIFY2(castGoesOnFor(id, hubTimeoutMs), "released after an 8 s cut of the network");
        // The hub's frames say the route is back; the laptop's library marks its ICE connected
        // on its own thread when its own checks come through.
        WAIT_VERIFY(client.peer->isIceConnected(), iceBackWithinMs);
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
