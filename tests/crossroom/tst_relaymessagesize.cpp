// The hub's relay end to end on the test network, against gateway messages too big for a
// laptop's data channel, laptops that crowd the hub's room, and laptops that leave: the hub role
// in orbicaster_hub_helper with its conference on the test script's gateway, and laptops of the
// real session parts (HubTestClient) that reach the gateway only through the hub's relay. A
// laptop whose channel the library closed on a message it could not send never answers again;
// every laptop here must still answer "needSupportedFeatures" at the end.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "HubProcess.h"
#include "HubTestClient.h"
#include "JanusRelayFilter.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int patience = 60000;
// A gateway done with a session lists its participant no longer within this, however loaded.
constexpr int leftRoomWithinMs = 10000;
const QString hubPassword = QStringLiteral("size-7719-pw");
// Twice in a room, as in the field: the gateway's "joined" for the next member is 308,020 bytes,
// more than any data channel takes.
const QString hugeDisplay(150 * 1024, QLatin1Char('d'));

QString uniqueId(const QString &name)
{
    return QStringLiteral("%1-%2-oc").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

QVariantMap relayed(const QVariantMap &message)
{
    return message.value(QStringLiteral("request")) == QStringLiteral("janusRelayMessage")
               ? message.value(QStringLiteral("msg")).toMap()
               : QVariantMap();
}

// A laptop of the hub with a gateway client tunnelled through the hub's relay.
class Laptop
{
public:
    Laptop(const QString &name, std::function<QVariantMap(QVariantMap)> rewriteSignal = {})
        : client(HubTestClient::Route::WebSocket, HubProcess::address(), uniqueId(name), name)
    {
        client.password = hubPassword;
        client.rewriteSignal = std::move(rewriteSignal);
    }

    bool connect()
    {
        if (!QTest::qWaitFor([&] { return client.ready(); }, patience))
            return false;
        client.send(QStringLiteral("validatePassword"));
        if (!QTest::qWaitFor([&] { return client.requests().contains(QStringLiteral("validPassword")); }, patience))
            return false;
        client.startPeer();
        return QTest::qWaitFor([&] { return client.peerConnected(); }, patience);
    }

    // Asks for the hub's features and says whether they came: a closed channel never answers.
    bool answers()
    {
        const int before = client.dataRequests().count(QStringLiteral("updateSupportedFeatures"));
        client.sendData({{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}});
        return QTest::qWaitFor(
            [&] { return client.dataRequests().count(QStringLiteral("updateSupportedFeatures")) > before; }, patience);
    }

    void relay(const QVariantMap &msg)
    {
        client.sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")}, {QStringLiteral("msg"), msg}});
    }

    // The last gateway message of that transaction other than its "ack", empty until one came.
    QVariantMap reply(const QString &transaction) const
    {
        QVariantMap found;
        for (const QVariantMap &message : client.dataMessages) {
            const QVariantMap msg = relayed(message);
            if (msg.value(QStringLiteral("transaction")) == transaction && msg.value(QStringLiteral("janus")) != QStringLiteral("ack"))
                found = msg;
        }
        return found;
    }
    QVariantMap waitForReply(const QString &transaction) const
    {
        if (!QTest::qWaitFor([&] { return !reply(transaction).isEmpty(); }, patience))
            return {};
        return reply(transaction);
    }
    static int errorCode(const QVariantMap &msg)
    {
        return msg.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt();
    }

    // The hub's room and its pin, once the conference made the room.
    bool conference(QVariant *room, QString *pin)
    {
        return QTest::qWaitFor(
            [&] {
                client.sendData({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
                QTest::qWait(300);
                for (const QVariantMap &message : client.dataMessages) {
                    if (message.value(QStringLiteral("request")) == QStringLiteral("conferenceInfo")
                        && !message.value(QStringLiteral("room")).isNull()) {
                        *room = message.value(QStringLiteral("room"));
                        *pin = message.value(QStringLiteral("pin")).toString();
                        return true;
                    }
                }
                return false;
            },
            patience);
    }

    // A gateway session with a video-room handle, through the relay.
    bool open(QVariant *session, QVariant *handle)
    {
        const QString tag = client.identifier();
        relay({{QStringLiteral("janus"), QStringLiteral("create")}, {QStringLiteral("transaction"), tag + QStringLiteral("-c")}});
        *session = waitForReply(tag + QStringLiteral("-c")).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        return session->isValid() && attach(*session, handle);
    }
    bool attach(const QVariant &session, QVariant *handle)
    {
        const QString transaction = QStringLiteral("%1-a%2").arg(client.identifier()).arg(++m_attaches);
        relay({{QStringLiteral("janus"), QStringLiteral("attach")},
               {QStringLiteral("transaction"), transaction},
               {QStringLiteral("session_id"), session},
               {QStringLiteral("plugin"), JanusRelayFilter::videoRoomPlugin}});
        *handle = waitForReply(transaction).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        return handle->isValid();
    }
    // Joins the hub's room without media under that display name; the gateway's answer.
    QVariantMap join(const QVariant &session, const QVariant &handle, const QVariant &room, const QString &pin,
                     const QString &display)
    {
        const QString transaction = QStringLiteral("%1-j%2").arg(client.identifier()).arg(++m_joins);
        relay({{QStringLiteral("janus"), QStringLiteral("message")},
               {QStringLiteral("transaction"), transaction},
               {QStringLiteral("session_id"), session},
               {QStringLiteral("handle_id"), handle},
               {QStringLiteral("body"), QVariantMap {{QStringLiteral("request"), QStringLiteral("join")},
                                                    {QStringLiteral("room"), room},
                                                    {QStringLiteral("ptype"), QStringLiteral("publisher")},
                                                    {QStringLiteral("pin"), pin},
                                                    {QStringLiteral("display"), display}}}});
        return waitForReply(transaction);
    }

    // The displays the room lists, as this laptop asks for them.
    QStringList participants(const QVariant &session, const QVariant &handle, const QVariant &room)
    {
        const QString transaction = QStringLiteral("%1-l%2").arg(client.identifier()).arg(++m_joins);
        relay({{QStringLiteral("janus"), QStringLiteral("message")},
               {QStringLiteral("transaction"), transaction},
               {QStringLiteral("session_id"), session},
               {QStringLiteral("handle_id"), handle},
               {QStringLiteral("body"), QVariantMap {{QStringLiteral("request"), QStringLiteral("listparticipants")},
                                                    {QStringLiteral("room"), room}}}});
        QStringList displays;
        const QVariantMap data = waitForReply(transaction).value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap();
        for (const QVariant &entry : data.value(QStringLiteral("participants")).toList())
            displays << entry.toMap().value(QStringLiteral("display")).toString();
        return displays;
    }

    HubTestClient client;

private:
    int m_attaches = 0;
    int m_joins = 0;
};

// The signal message with its description's a=max-message-size set to value, or left out.
QVariantMap withMaxMessageSize(QVariantMap msg, const QString &value)
{
    QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
    if (!signal.contains(QStringLiteral("sdp")))
        return msg;
    QString sdp = signal.value(QStringLiteral("sdp")).toString();
    sdp.remove(QRegularExpression(QStringLiteral("a=max-message-size:\\d+\r\n")));
    if (!value.isEmpty())
        sdp.replace(QStringLiteral("a=sctp-port:"), QStringLiteral("a=max-message-size:%1\r\na=sctp-port:").arg(value));
    signal.insert(QStringLiteral("sdp"), sdp);
    msg.insert(QStringLiteral("signalMessage"), signal);
    return msg;
}

QString joinedKind(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("videoroom")).toString();
}

}

class tst_RelayMessageSize : public QObject
{
    Q_OBJECT

    QString m_gateway;
    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        m_gateway = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (!TransportTest::inTestNetwork() || !BrokerTest::available() || m_gateway.isEmpty())
            QSKIP("needs the test network, broker and gateway of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
    }

    // One laptop joins the hub's room twice with a 150 KiB display name: the relay refuses both
    // joins (let through, they would make the gateway's "joined" for every later member of the
    // room 308,020 bytes). A later viewer joins and still answers, and so does the laptop.
    void hugeDisplayNamesLeaveLaterViewersAnswering()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), m_gateway},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());

        Laptop attacker(QStringLiteral("attacker"));
        QVERIFY(attacker.connect());
        QVariant room;
        QString pin;
        QVERIFY2(attacker.conference(&room, &pin), hub.transcript().constData());
        QVariant session, first, second;
        QVERIFY(attacker.open(&session, &first));
        QVERIFY(attacker.attach(session, &second));
        for (const QVariant &handle : {first, second}) {
            const QVariantMap answer = attacker.join(session, handle, room, pin, hugeDisplay);
            QCOMPARE(Laptop::errorCode(answer), JanusRelayFilter::refusedCode);
            QVERIFY(!answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("reason")).toString().contains(hugeDisplay.left(100)));
        }
        QVERIFY(attacker.answers());

        Laptop viewer(QStringLiteral("viewer"));
        QVERIFY(viewer.connect());
        QVariant viewerSession, viewerHandle;
        QVERIFY(viewer.open(&viewerSession, &viewerHandle));
        QCOMPARE(joinedKind(viewer.join(viewerSession, viewerHandle, room, pin, QStringLiteral("viewer"))),
                 QStringLiteral("joined"));
        QVERIFY(viewer.answers());

        QVERIFY(attacker.answers());
        QVERIFY(hub.stop());
    }

    // One laptop cannot crowd the others out of the hub's room: of its 70 joins with
    // 1,020-character names (they would make the room's "joined" for every later member about
    // 77 kB), a few get in and the others get the relay's refusal. A later viewer whose data
    // channel takes 64 KiB at most still joins, and both laptops go on.
    void oneLaptopCannotCrowdTheRoom()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), m_gateway},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());

        Laptop crowder(QStringLiteral("crowder"));
        QVERIFY(crowder.connect());
        QVariant room;
        QString pin;
        QVERIFY2(crowder.conference(&room, &pin), hub.transcript().constData());
        QVariant session, handle;
        QVERIFY(crowder.open(&session, &handle));
        constexpr int attempts = 70;
        int joined = 0;
        int refused = 0;
        for (int i = 0; i < attempts; ++i) {
            if (i > 0)
                QVERIFY(crowder.attach(session, &handle));
            const QString name = QString(1016, QLatin1Char('n')) + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            const QVariantMap answer = crowder.join(session, handle, room, pin, name);
            if (joinedKind(answer) == QLatin1String("joined"))
                ++joined;
            else if (Laptop::errorCode(answer) == JanusRelayFilter::refusedCode
                     && answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("reason")).toString().contains(QStringLiteral("participants")))
                ++refused;
        }
        QCOMPARE(joined, JanusRelayFilter::maxViewerParticipants);
        QCOMPARE(refused, attempts - JanusRelayFilter::maxViewerParticipants);
        QVERIFY(crowder.answers());

        Laptop viewer(QStringLiteral("viewer"), [](const QVariantMap &msg) { return withMaxMessageSize(msg, QString()); });
        QVERIFY(viewer.connect());
        QVariant viewerSession, viewerHandle;
        QVERIFY(viewer.open(&viewerSession, &viewerHandle));
        const QVariantMap answer = viewer.join(viewerSession, viewerHandle, room, pin, QStringLiteral("viewer"));
        QVERIFY2(joinedKind(answer) == QLatin1String("joined"), QJsonDocument::fromVariant(answer).toJson().left(400).constData());
        QVERIFY(viewer.answers());
        QVERIFY(crowder.answers());
        QVERIFY(hub.stop());
    }

    // A laptop that leaves without a word takes its gateway session along once the hub lets it
    // go: the gateway confirms the session's end, and the room no longer lists the laptop for
    // the others, where it stayed until the gateway's own time-out (a minute without a request).
    void aLaptopLetGoOfLeavesTheRoom()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), m_gateway},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());

        Laptop leaver(QStringLiteral("leaver"));
        Laptop stayer(QStringLiteral("stayer"));
        QVERIFY(leaver.connect());
        QVERIFY(stayer.connect());
        QVariant room;
        QString pin;
        QVERIFY2(leaver.conference(&room, &pin), hub.transcript().constData());
        QVariant session, handle, stayerSession, stayerHandle;
        QVERIFY(leaver.open(&session, &handle));
        QVERIFY(stayer.open(&stayerSession, &stayerHandle));
        const QString leaverName = leaver.client.identifier();
        QCOMPARE(joinedKind(leaver.join(session, handle, room, pin, leaverName)), QStringLiteral("joined"));
        QCOMPARE(joinedKind(stayer.join(stayerSession, stayerHandle, room, pin, QStringLiteral("stayer"))), QStringLiteral("joined"));
        QVERIFY(stayer.participants(stayerSession, stayerHandle, room).contains(leaverName));

        leaver.client.closePeer();
        leaver.client.closeSignalling();
        QVERIFY2(QTest::qWaitFor([&] { return !hub.endedGatewaySessions(leaverName).isEmpty(); }, 2 * patience),
                 hub.transcript().constData());
        QCOMPARE(hub.endedGatewaySessions(leaverName), QStringList {JanusRelayFilter::idKey(session)});
        // The gateway's reply to the end of the session comes first; it takes the participant
        // out of the room on its own time after it.
        WAIT_VERIFY2(!stayer.participants(stayerSession, stayerHandle, room).contains(leaverName),
                     hub.transcript(), leftRoomWithinMs);
        QVERIFY(stayer.answers());
        QVERIFY(hub.stop());
    }

    // A laptop whose description names no a=max-message-size takes messages of 64 KiB at most. Its
    // gateway requests with a 100 kB transaction are refused without the transaction in the
    // refusal (which would not fit), and never reach the gateway; the laptop goes on.
    void longTransactionsAreRefusedWithoutEcho()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--gateway"), m_gateway},
                       QDir::tempPath());
        QVERIFY(hub.waitForReady());
        // As some programs do: its own limit goes unsaid, and it sends what the library sends at
        // most, whatever the hub's answer says.
        Laptop laptop(QStringLiteral("plain"), [](const QVariantMap &msg) { return withMaxMessageSize(msg, QString()); });
        laptop.client.rewriteReceivedSignal = [](const QVariantMap &msg) {
            return withMaxMessageSize(msg, QStringLiteral("262144"));
        };
        QVERIFY(laptop.connect());
        QVERIFY(laptop.answers());

        const QString transaction(100000, QLatin1Char('t'));
        // Without a gateway session here ("keepalive"), and one that would open one ("create").
        for (const QString &janus : {QStringLiteral("keepalive"), QStringLiteral("create")}) {
            laptop.client.dataMessages.clear();
            QVariantMap request {{QStringLiteral("janus"), janus}, {QStringLiteral("transaction"), transaction}};
            if (janus == QLatin1String("keepalive"))
                request.insert(QStringLiteral("session_id"), 12345.0);
            laptop.relay(request);
            QVERIFY2(laptop.answers(), qPrintable(janus));
            QVariantMap refusal;
            for (const QVariantMap &message : qAsConst(laptop.client.dataMessages)) {
                if (!relayed(message).isEmpty())
                    refusal = relayed(message);
            }
            QCOMPARE(Laptop::errorCode(refusal), JanusRelayFilter::refusedCode);
            QVERIFY(!refusal.contains(QStringLiteral("transaction")));
        }

        // A sane request of the same laptop still goes through.
        QVariant session, handle;
        QVERIFY(laptop.open(&session, &handle));
        QVERIFY(laptop.answers());
        QVERIFY(hub.stop());
    }
};

ORBICASTER_TEST_MAIN(tst_RelayMessageSize, QGuiApplication)
#include "tst_relaymessagesize.moc"
