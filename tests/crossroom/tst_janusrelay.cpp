// The hub's relay of gateway traffic against a gateway of our own on 127.0.0.1: what reaches the
// gateway, on which socket, and what comes back to which peer; what the relay refuses; and how a
// gateway that is unreachable, or that times sessions out, is answered.

#include "FakeGateway.h"
#include "JanusRelayFilter.h"
#include "LogCapture.h"
#include "QmlWarningCapture.h"
#include "TLJanusRelay.h"
#include "TLJanusRelayMessenger.h"
#include "TLSdpModificationMacros.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Upper bound in milliseconds for each wait on the event loop. The waits return as soon as their
// condition holds, so a passing run does not spend this time; only a missing answer does.
constexpr int patience = 5000;
// A double, as JSON numbers are once they come through QJsonDocument. Peer::plugin() puts this
// same value into each body, and the tests that need a room hand it to relay.setRoom(), so that
// both sides compare equal in value and type.
const QVariant hubRoom = 1234.0;

// What one peer got back from the relay.
class Peer
{
public:
    // The lambda connected here keeps this object's address, so a Peer has to stay where it was
    // built. Its QObject member also rules out copying, which is why the tests that need many
    // peers hold them through smart pointers.
    Peer(TLJanusRelay &relay, const QString &identifier, const QString &qualifier = QString())
        : id(identifier, qualifier)
        , m_relay(relay)
    {
        // m_context is the receiver, so the connection ends with this peer. It is declared after
        // replies and therefore destroyed before it: no late signal can append to a list that is
        // already gone.
        QObject::connect(&relay, &TLJanusRelay::sendReceivedjanusRelayMessengerSignal, &m_context,
                         [this](QVariantMap msg, JanusRelayIdentifier to) {
                             // The relay has one signal for all its peers and names the addressee
                             // in the second argument. Without this comparison each Peer would
                             // collect the others' answers too, and the checks that something
                             // reached one peer alone would mean nothing.
                             if (to == id)
                                 replies.append(msg);
                         });
    }

    // Calls the relay directly, with no socket between. What the relay answers by itself, such as
    // a refusal, is in replies when this returns; what the gateway answers needs the event loop to
    // run first.
    void send(const QVariantMap &msg) { m_relay.handleMessage(msg, id); }

    // Finds the first reply with that transaction, in order of arrival, or an empty map when there
    // is none. A test that uses a transaction twice has to clear replies in between, or it reads
    // the old answer again.
    QVariantMap reply(const QString &transaction) const
    {
        for (const QVariantMap &msg : replies) {
            if (msg.value(QStringLiteral("transaction")).toString() == transaction)
                return msg;
        }
        return {};
    }
    bool hasReply(const QString &transaction) const { return !reply(transaction).isEmpty(); }
    // Gives 0 both for a reply without an error and for no reply at all, since a missing key
    // converts to 0. A check for 0 proves success only together with hasReply().
    int errorCode(const QString &transaction) const
    {
        return reply(transaction).value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt();
    }

    // Creates a session and attaches a video-room handle: the ids the gateway gave this peer.
    bool open(FakeGateway &gateway, QVariant *session, QVariant *handle)
    {
        // The peer's id starts both transactions, so two peers opened in one test do not share
        // any. The suffixes "c" and "a" tell the create from the attach.
        const QString tag = id.toString();
        send({{QStringLiteral("janus"), QStringLiteral("create")}, {QStringLiteral("transaction"), tag + QStringLiteral("c")}});
        // Waiting this way keeps the event loop running, which the relay's sockets and the test's
        // gateway both need: they live in this same thread, and a blocking wait would stop the
        // answer as well.
        if (!QTest::qWaitFor([&] { return hasReply(tag + QStringLiteral("c")); }, patience))
            return false;
        *session = reply(tag + QStringLiteral("c")).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        // The attach can go out only now, because it has to name the session id that the reply to
        // the create brought.
        send({{QStringLiteral("janus"), QStringLiteral("attach")},
              {QStringLiteral("transaction"), tag + QStringLiteral("a")},
              {QStringLiteral("session_id"), *session},
              {QStringLiteral("plugin"), JanusRelayFilter::videoRoomPlugin}});
        if (!QTest::qWaitFor([&] { return hasReply(tag + QStringLiteral("a")); }, patience))
            return false;
        *handle = reply(tag + QStringLiteral("a")).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        Q_UNUSED(gateway);
        // An error reply has no "data", so the id read from it is an invalid QVariant. This turns
        // such an answer into a failed open() instead of letting a test go on with a null session
        // or handle.
        return session->isValid() && handle->isValid();
    }

    // Another video-room handle in a session of this peer: its id, null when none came.
    QVariant attach(const QVariant &session)
    {
        // The counter is shared with plugin(), so each request gets a number of its own: after
        // open(), an attach() followed by a plugin() uses the endings "-a1" and "-m2". reply() can
        // then tell apart several requests on one session.
        const QString transaction = QStringLiteral("%1-a%2").arg(id.toString()).arg(++m_requests);
        send({{QStringLiteral("janus"), QStringLiteral("attach")},
              {QStringLiteral("transaction"), transaction},
              {QStringLiteral("session_id"), session},
              {QStringLiteral("plugin"), JanusRelayFilter::videoRoomPlugin}});
        if (!QTest::qWaitFor([&] { return hasReply(transaction); }, patience))
            return {};
        return reply(transaction).value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
    }
    // A video-room request on a handle, in the hub's room; its transaction.
    QString plugin(const QVariant &session, const QVariant &handle, QVariantMap body)
    {
        // Returns without waiting, unlike open() and attach(). The caller uses the returned
        // transaction to look for the request at the gateway or for a refusal among the replies.
        const QString transaction = QStringLiteral("%1-m%2").arg(id.toString()).arg(++m_requests);
        // The body was taken by value, so the caller's map stays as it was. A room the caller had
        // put in is replaced: requests for other rooms have to be built by hand, as the data rows
        // below do.
        body.insert(QStringLiteral("room"), hubRoom);
        send({{QStringLiteral("janus"), QStringLiteral("message")},
              {QStringLiteral("transaction"), transaction},
              {QStringLiteral("session_id"), session},
              {QStringLiteral("handle_id"), handle},
              {QStringLiteral("body"), body}});
        return transaction;
    }
    QString join(const QVariant &session, const QVariant &handle, const QString &ptype = QStringLiteral("publisher"))
    {
        // A publisher introduces itself with a display name, while any other type names a feed to
        // receive. The feed number is arbitrary, as the test's gateway does not answer video-room
        // messages.
        QVariantMap body {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), ptype}};
        if (ptype == QLatin1String("publisher"))
            body.insert(QStringLiteral("display"), id.toString());
        else
            body.insert(QStringLiteral("feed"), 5.0);
        return plugin(session, handle, body);
    }

    JanusRelayIdentifier id;
    QList<QVariantMap> replies;

private:
    TLJanusRelay &m_relay;
    QObject m_context;
    // Number of attach() and plugin() requests so far; it is raised before use, so the first one
    // carries 1.
    int m_requests = 0;
};

// How a machine describes one of its captures to linked rooms: the compact JSON of its
// description, whose name is the capture's own compact JSON, the window title in both.
QString describedCapture(const QString &title, const QString &id)
{
    // Compact output adds no whitespace, and QVariantMap keeps its keys sorted, so the same
    // capture gives the same text each time.
    const auto compact = [](const QVariantMap &map) {
        return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
    };
    // This JSON becomes a string value inside the outer JSON, so its escapes are escaped again.
    // One backslash in the title is two characters here and four in the outer "name"; with the two
    // in "displayName", it takes six characters of the whole description.
    const QString capture = compact({{QStringLiteral("id"), id}, {QStringLiteral("name"), title}, {QStringLiteral("type"), QStringLiteral("Window")}});
    return compact({{QStringLiteral("displayName"), title},
                    {QStringLiteral("host"), QStringLiteral("laptop-7f3c9a2e-oc")},
                    {QStringLiteral("hostDisplayName"), QStringLiteral("Ada's laptop")},
                    {QStringLiteral("name"), capture}});
}

// A window title of that length full of Windows paths, and a camera's device path.
QString pathTitle(int length)
{
    // Whole copies of the pattern are added until the title is long enough, then the surplus is
    // cut off, so the result has exactly the length asked for. The rows at a bound and one above
    // it depend on that.
    QString title;
    while (title.size() < length)
        title += QStringLiteral("C:\\Users\\ada\\Documents\\Reports\\2024\\Q3\\draft.docx \"quoted\" - ");
    return title.left(length);
}
// Serves as the id of a capture. Its four backslashes are escaped twice on the way into the
// description, like those of a title, and so take sixteen characters there.
const QString cameraPath = QStringLiteral("\\\\?\\usb#vid_046d&pid_0825&mi_00#6&2bd7e4a&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// Carries no session id, as the session does not exist yet: the gateway hands the id out under
// "data" in its reply. For tests that need a connection or a session but no handle.
QVariantMap create(const QString &transaction)
{
    return {{QStringLiteral("janus"), QStringLiteral("create")}, {QStringLiteral("transaction"), transaction}};
}

// A TCP server that accepts and never answers the opening handshake.
class SilentServer : public QTcpServer
{
public:
    // Port 0 lets the system pick a free one, which url() then reads from the listening server. A
    // TCP connection to it succeeds but nobody reads from it, so the WebSocket upgrade request
    // stays without an answer.
    SilentServer() { listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(serverPort()); }
};

// Learns a port that was free a moment ago by listening on it briefly. With no listener left
// there, the system refuses a connection at once, which is the opposite of SilentServer's silence.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Has to be read before close(): a QTcpServer that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("ws://127.0.0.1:%1").arg(port);
}

// Finishes what a test left pending, so that its objects do not run into the next one. Deferred
// deletions are sent explicitly, because processEvents() on its own does not deliver those posted
// outside a running event loop. It comes second, to handle whatever the destructors queued.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}

// Qt Test runs each private slot as a test, feeding it row by row from the slot of the same name
// ending in "_data". The tests build their own gateway and relay as locals, in the order gateway,
// relay, peers, so that the peers go before the relay they refer to.
class tst_JanusRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gatewayUrlFromAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString() << QStringLiteral("ws://127.0.0.1:8188");
        QTest::newRow("host") << QStringLiteral("10.231.0.1") << QStringLiteral("ws://10.231.0.1:8188");
        QTest::newRow("ws url") << QStringLiteral("ws://gw:9000/janus") << QStringLiteral("ws://gw:9000/janus");
        QTest::newRow("wss url") << QStringLiteral("wss://gw") << QStringLiteral("wss://gw");
        QTest::newRow("capital scheme") << QStringLiteral("WS://gw") << QStringLiteral("ws://WS://gw:8188");
    }
    void gatewayUrlFromAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(TLJanusRelay::gatewayUrlFromAddress(address), url);
    }

    // Two peers, two sockets: each peer's requests go out on its own socket, with the gateway's
    // sub-protocol, and each gets only the answers of its own socket.
    void twoPeersTwoSockets()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        Peer b(relay, QStringLiteral("laptop-b-oc"));
        a.send(create(QStringLiteral("ta")));
        b.send(create(QStringLiteral("tb")));
        // Both creates are under way at the same time, and the two sockets may connect in either
        // order. From here on the test may not take connection 0 for A's.
        QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("ta")) && b.hasReply(QStringLiteral("tb")), patience);

        QCOMPARE(gateway.connectionCount(), 2);
        QCOMPARE(gateway.protocols, (QStringList {QStringLiteral("janus-protocol"), QStringLiteral("janus-protocol")}));
        // Counts both connections together; along with the two replies checked below, it shows
        // that each create went out once and that none was repeated on the other socket.
        QCOMPARE(gateway.requests(0).size() + gateway.requests(1).size(), 2);
        QCOMPARE(a.replies.size(), 1);
        QCOMPARE(b.replies.size(), 1);
        // The gateway's "data" holds the id of the new session. Different values show that each
        // peer has a session of its own, not one answer delivered twice.
        QVERIFY(a.replies.first().value(QStringLiteral("data")) != b.replies.first().value(QStringLiteral("data")));
        // The gateway takes no trailing text after the closing brace.
        QVERIFY(gateway.texts.first().endsWith(QLatin1Char('}')));

        // An event on A's socket reaches A alone.
        const int socketOfA = gateway.requests(0).first().value(QStringLiteral("transaction")) == QStringLiteral("ta") ? 0 : 1;
        // Sent without a request from either peer, so the relay can tell the addressee only by the
        // socket it arrived on, not by a transaction it remembers.
        gateway.send(socketOfA, {{QStringLiteral("janus"), QStringLiteral("event")}, {QStringLiteral("transaction"), QStringLiteral("ev")}});
        QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("ev")), patience);
        QVERIFY(!b.hasReply(QStringLiteral("ev")));
    }

    // A second "create" closes the peer's socket, after its session's end, and opens another; the
    // old one's answers no longer reach the peer, and its session is answered as unknown, as the
    // gateway would.
    void secondCreateReplacesTheSocket()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        QVariant session, handle;
        QVERIFY(a.open(gateway, &session, &handle));

        a.send(create(QStringLiteral("again")));
        QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("again")), patience);
        // The gateway's count and its connection numbers include closed connections: the first
        // socket stays number 0 and the new one is number 1, so both can still be inspected.
        QCOMPARE(gateway.connectionCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!gateway.isOpen(0), patience);
        // The destroy has to be the last thing on the old socket. Closing without it would leave
        // the session on the gateway until that times it out.
        QCOMPARE(gateway.janusOf(0).last(), QStringLiteral("destroy"));
        QCOMPARE(gateway.requests(0).last().value(QStringLiteral("session_id")), session);
        QCOMPARE(relay.messengerCount(), 1);

        // Names the session of the replaced socket. The relay answers by itself, so the reply is
        // there without waiting, and connection 1 still shows a single request: the create called
        // "again".
        a.send({{QStringLiteral("janus"), QStringLiteral("keepalive")},
                {QStringLiteral("transaction"), QStringLiteral("old")},
                {QStringLiteral("session_id"), session}});
        QVERIFY(a.hasReply(QStringLiteral("old")));
        QCOMPARE(a.errorCode(QStringLiteral("old")), 403);
        QCOMPARE(gateway.requests(1).size(), 1);
    }

    // A connection the gateway drops is forgotten; a late request of its session gets the
    // gateway's "no such session", on which the peer's client starts again.
    void droppedConnectionAnswersItsSessionAsUnknown()
    {
        // Held by pointer so that the test can destroy the gateway while the relay lives on, which
        // drops the connection from the far end.
        auto gateway = std::make_unique<FakeGateway>();
        TLJanusRelay relay(gateway->url());
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        QVariant session, handle;
        QVERIFY(a.open(*gateway, &session, &handle));
        gateway.reset();
        // The relay learns of the drop through the event loop, so the count falls only after a
        // while. The requests below have to wait for it, or they would still find a messenger.
        QTRY_COMPARE_WITH_TIMEOUT(relay.messengerCount(), 0, patience);

        a.send({{QStringLiteral("janus"), QStringLiteral("keepalive")},
                {QStringLiteral("transaction"), QStringLiteral("late")},
                {QStringLiteral("session_id"), session}});
        QCOMPARE(a.errorCode(QStringLiteral("late")), TLJanusRelay::sessionNotFoundCode);
        // A session this peer never had, to set against the one it lost: the lost one gives
        // sessionNotFoundCode, this one the plain refusal 403. The relay must therefore remember
        // which sessions went with a dropped connection.
        a.send({{QStringLiteral("janus"), QStringLiteral("keepalive")},
                {QStringLiteral("transaction"), QStringLiteral("never")},
                {QStringLiteral("session_id"), 77.0}});
        QCOMPARE(a.errorCode(QStringLiteral("never")), 403);
        // Neither keepalive opened a new connection to the gateway; both were answered from what
        // the relay knows.
        QCOMPARE(relay.messengerCount(), 0);
    }

    // Rows for checkFiltered(), which builds a request from "janus" and "target" and then lays
    // "extra" over it. Keys in "extra" are top-level members of the request: with(body(x), "jsep",
    // offer) puts the description beside the body, while body(with(x, ...)) adds a member inside
    // it.
    void filteredRequests_data()
    {
        QTest::addColumn<QString>("janus");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<bool>("allowed");

        // target: "own" names this peer's session and handle, "other" the other peer's, "mixed"
        // this peer's session with the other peer's handle.
        const auto body = [](const QVariantMap &b) { return QVariantMap {{QStringLiteral("body"), b}}; };
        // The room defaults to the hub's, so a row names one only when the point is a different
        // room or a different type of value.
        const auto room = [](const QString &request, const QVariant &r = hubRoom) {
            return QVariantMap {{QStringLiteral("request"), request}, {QStringLiteral("room"), r}};
        };
        // Takes the map by value, so a base such as publisher stays unchanged for the rows after
        // it. An existing key is replaced: with(publisher, "room", 99.0) is the same join, aimed
        // at another room.
        const auto with = [](QVariantMap map, const QString &key, const QVariant &value) {
            map.insert(key, value);
            return map;
        };
        // The two descriptions differ in their type alone. A viewer receives media, so it may
        // answer an offer when it starts a subscription, but may not make an offer, which would
        // publish.
        const QVariantMap answer {{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}};
        const QVariantMap offer {{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}};
        const QVariantMap publisher = with(with(room(QStringLiteral("join")), QStringLiteral("ptype"), QStringLiteral("publisher")),
                                           QStringLiteral("display"), QStringLiteral("laptop"));

        QTest::newRow("keepalive") << "keepalive" << "own" << QVariantMap() << true;
        QTest::newRow("keepalive of another peer's session") << "keepalive" << "other" << QVariantMap() << false;
        QTest::newRow("attach to the video room") << "attach" << "own"
                                                  << QVariantMap {{QStringLiteral("plugin"), JanusRelayFilter::videoRoomPlugin}} << true;
        QTest::newRow("attach to another plugin") << "attach" << "own"
                                                  << QVariantMap {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.streaming")}} << false;
        QTest::newRow("trickle") << "trickle" << "own"
                                 << QVariantMap {{QStringLiteral("candidate"), QVariantMap {{QStringLiteral("completed"), true}}}} << true;
        QTest::newRow("trickle in another peer's session") << "trickle" << "other" << QVariantMap() << false;
        // The session is the peer's own and only the handle is foreign, so a check of the session
        // alone would let this through. The handle has to be checked as well.
        QTest::newRow("trickle on another peer's handle") << "trickle" << "mixed" << QVariantMap() << false;
        QTest::newRow("join as publisher with pin") << "message" << "own"
                                                    << body(with(publisher, QStringLiteral("pin"), QStringLiteral("4821"))) << true;
        QTest::newRow("join as subscriber") << "message" << "own"
                                            << body(with(with(room(QStringLiteral("join")), QStringLiteral("ptype"), QStringLiteral("subscriber")),
                                                         QStringLiteral("streams"),
                                                         QVariantList {QVariantMap {{QStringLiteral("feed"), 5.0}}}))
                                            << true;
        QTest::newRow("join another room") << "message" << "own"
                                           << body(with(publisher, QStringLiteral("room"), 99.0)) << false;
        // Room and body are those of a permitted join; what gets it refused is whose session and
        // handle it names.
        QTest::newRow("join the hub's room on another peer's handle") << "message" << "other" << body(publisher) << false;
        QTest::newRow("join with an offer") << "message" << "own"
                                            << with(body(publisher), QStringLiteral("jsep"), offer) << false;
        // An unexpected member refuses the whole request; it is not taken out and the rest sent
        // on. A new member that clients need must therefore be admitted by the filter first.
        QTest::newRow("join with a foreign member") << "message" << "own"
                                                    << body(with(publisher, QStringLiteral("secret"), QStringLiteral("x"))) << false;
        QTest::newRow("join as an admin type") << "message" << "own"
                                               << body(with(room(QStringLiteral("join")), QStringLiteral("ptype"), QStringLiteral("admin"))) << false;
        QTest::newRow("configure") << "message" << "own"
                                   << body(with(room(QStringLiteral("configure")), QStringLiteral("restart"), true)) << true;
        QTest::newRow("configure with an offer") << "message" << "own"
                                                 << with(body(room(QStringLiteral("configure"))), QStringLiteral("jsep"), offer) << false;
        QTest::newRow("configure with a bitrate") << "message" << "own"
                                                  << body(with(room(QStringLiteral("configure")), QStringLiteral("bitrate"), 1.0)) << false;
        QTest::newRow("start with an answer") << "message" << "own"
                                              << with(body(room(QStringLiteral("start"))), QStringLiteral("jsep"), answer) << true;
        QTest::newRow("leave") << "message" << "own" << body(room(QStringLiteral("leave"))) << true;
        QTest::newRow("list participants") << "message" << "own" << body(room(QStringLiteral("listparticipants"))) << true;
        QTest::newRow("list another room's participants") << "message" << "own"
                                                          << body(room(QStringLiteral("listparticipants"), 99.0)) << false;
        // The text has the same digits as the hub's room but is a string, and the filter does not
        // convert it to a number for the comparison.
        QTest::newRow("room as text") << "message" << "own"
                                      << body(room(QStringLiteral("listparticipants"), QStringLiteral("1234"))) << false;
        QTest::newRow("create a room") << "message" << "own" << body(room(QStringLiteral("create"))) << false;
        QTest::newRow("destroy the room") << "message" << "own" << body(room(QStringLiteral("destroy"))) << false;
        QTest::newRow("kick") << "message" << "own" << body(room(QStringLiteral("kick"))) << false;
        QTest::newRow("list rooms") << "message" << "own" << body({{QStringLiteral("request"), QStringLiteral("list")}}) << false;
        QTest::newRow("message without body") << "message" << "own" << QVariantMap() << false;
        // The secret stands at the top level, beside an otherwise permitted keepalive, which shows
        // that the members of the outer request are checked and not just those of the body.
        QTest::newRow("admin secret beside a request") << "keepalive" << "own"
                                                       << QVariantMap {{QStringLiteral("admin_secret"), QStringLiteral("x")}} << false;
        QTest::newRow("gateway info") << "info" << "own" << QVariantMap() << false;
        QTest::newRow("claim a session") << "claim" << "other" << QVariantMap() << false;
        QTest::newRow("hang up") << "hangup" << "own" << QVariantMap() << false;
        QTest::newRow("detach own handle") << "detach" << "own" << QVariantMap() << true;
        QTest::newRow("detach another peer's handle") << "detach" << "other" << QVariantMap() << false;
        QTest::newRow("destroy own session") << "destroy" << "own" << QVariantMap() << true;
        QTest::newRow("destroy another peer's session") << "destroy" << "other" << QVariantMap() << false;
        // A null value makes checkFiltered() remove the key, so the request goes out with no
        // transaction at all, not with an empty one.
        QTest::newRow("without transaction") << "keepalive" << "own"
                                             << QVariantMap {{QStringLiteral("transaction"), QVariant()}} << false;
        // The gateway repeats a display name to every member of the room and a transaction to the
        // peer: both bounded, and a refusal never carries the long text back. Session
        // descriptions go to the gateway alone and keep their length.
        const QString longest(JanusRelayFilter::maxTextLength, QLatin1Char('d'));
        // Exactly maxTextLength characters; the next row adds a single one. Together they pin the
        // bound as inclusive.
        QTest::newRow("display name at the bound") << "message" << "own"
                                                   << body(with(publisher, QStringLiteral("display"), longest)) << true;
        QTest::newRow("display name above the bound") << "message" << "own"
                                                      << body(with(publisher, QStringLiteral("display"), longest + QLatin1Char('d'))) << false;
        // The long text sits in a map within a list within the body, so the bound has to be
        // applied at every depth, not just to the direct members of the body.
        QTest::newRow("long text in a subscription") << "message" << "own"
                                                     << body(with(with(room(QStringLiteral("join")), QStringLiteral("ptype"), QStringLiteral("subscriber")),
                                                                  QStringLiteral("streams"),
                                                                  QVariantList {QVariantMap {{QStringLiteral("feed"), 5.0}, {QStringLiteral("mid"), longest + QLatin1Char('m')}}}))
                                                     << false;
        // Replaces the "t1" that checkFiltered() sets. The next row is one character longer, which
        // again pins an inclusive bound, here the one for transactions.
        QTest::newRow("transaction at the bound") << "keepalive" << "own"
                                                  << QVariantMap {{QStringLiteral("transaction"), QString(JanusRelayFilter::maxTransactionLength, QLatin1Char('t'))}}
                                                  << true;
        QTest::newRow("transaction above the bound") << "keepalive" << "own"
                                                     << QVariantMap {{QStringLiteral("transaction"), QString(JanusRelayFilter::maxTransactionLength + 1, QLatin1Char('t'))}}
                                                     << false;
        // 20,000 characters, far beyond what other texts may have. Applying the text bound to
        // session descriptions as well would keep a viewer from starting real subscriptions.
        QTest::newRow("long answer") << "message" << "own"
                                     << with(body(room(QStringLiteral("start"))), QStringLiteral("jsep"),
                                             with(answer, QStringLiteral("sdp"), QString(20000, QLatin1Char('s'))))
                                     << true;
        // A viewer shows no device: its display is a name.
        QTest::newRow("device description as a viewer's display") << "message" << "own"
                                                                  << body(with(publisher, QStringLiteral("display"), describedCapture(pathTitle(1000), cameraPath)))
                                                                  << false;
    }

    // What a viewer needs passes; anything else is refused.
    void filteredRequests() { checkFiltered(JanusRelayFilter::Policy::Viewer); }

    // Same columns and helpers as the viewer's rows. checkFiltered() sets no room on the relay for
    // this policy, so the requests for room 99 pass without the relay having been told of any
    // room.
    void bridgeRequests_data()
    {
        QTest::addColumn<QString>("janus");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<bool>("allowed");

        const auto body = [](const QVariantMap &b) { return QVariantMap {{QStringLiteral("body"), b}}; };
        const auto with = [](QVariantMap map, const QString &key, const QVariant &value) {
            map.insert(key, value);
            return map;
        };
        const QVariantMap inRoom99 {{QStringLiteral("room"), 99.0}};
        const auto request = [&](const QString &name) { return with(inRoom99, QStringLiteral("request"), name); };
        const QVariantMap offer {{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}};
        // Names no room, which is fine for a request that makes one; the gateway can choose the
        // id. The join without a room, further down, is refused, since there is nothing it could
        // refer to.
        const QVariantMap makeRoom {{QStringLiteral("request"), QStringLiteral("create")},
                                    {QStringLiteral("bitrate"), 10000000.0},
                                    {QStringLiteral("publishers"), 1000.0},
                                    {QStringLiteral("permanent"), false},
                                    {QStringLiteral("notify_joining"), true}};
        const QVariantMap publisher = with(with(request(QStringLiteral("join")), QStringLiteral("ptype"), QStringLiteral("publisher")),
                                           QStringLiteral("display"), QStringLiteral("device"));
        // Carries the publisher's type and display, as a client sends them when it starts to
        // publish. The rows about long displays put their text into this request.
        const QVariantMap configure = with(with(request(QStringLiteral("configure")), QStringLiteral("ptype"), QStringLiteral("publisher")),
                                           QStringLiteral("display"), QStringLiteral("device"));

        // A bridge party runs a whole video-room client: it makes its room and publishes into any room.
        QTest::newRow("make a room") << "message" << "own" << body(makeRoom) << true;
        QTest::newRow("make a room under an id") << "message" << "own" << body(with(makeRoom, QStringLiteral("room"), 77.0)) << true;
        // "permanent" is among the members of the permitted request too, there with false. The
        // filter has to look at the value and not just at the name of the member.
        QTest::newRow("make a kept room") << "message" << "own" << body(with(makeRoom, QStringLiteral("permanent"), true)) << false;
        QTest::newRow("make a room with a secret") << "message" << "own"
                                                   << body(with(makeRoom, QStringLiteral("secret"), QStringLiteral("x"))) << false;
        QTest::newRow("join any room as publisher") << "message" << "own" << body(publisher) << true;
        QTest::newRow("publish with an offer") << "message" << "own" << with(body(configure), QStringLiteral("jsep"), offer) << true;
        QTest::newRow("unpublish") << "message" << "own" << body(with(request(QStringLiteral("unpublish")), QStringLiteral("id"), 5.0)) << true;
        QTest::newRow("switch a subscription") << "message" << "own"
                                               << body(with(request(QStringLiteral("switch")), QStringLiteral("feed"), 5.0)) << true;
        QTest::newRow("join without a room") << "message" << "own"
                                             << body({{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")}})
                                             << false;
        QTest::newRow("join on another peer's handle") << "message" << "other" << body(publisher) << false;
        // An offer is accepted along with a configure, as the publishing row shows, but not along
        // with any request whatever: leave is a permitted request that has no use for one.
        QTest::newRow("an offer with a leave") << "message" << "own" << with(body(request(QStringLiteral("leave"))), QStringLiteral("jsep"), offer) << false;
        QTest::newRow("destroy a room") << "message" << "own" << body(request(QStringLiteral("destroy"))) << false;
        QTest::newRow("kick") << "message" << "own" << body(request(QStringLiteral("kick"))) << false;
        // A device goes by its description, which holds its window title twice, once escaped
        // again: bounded by its texts, and whole.
        const auto described = [&](const QString &display) {
            return body(with(configure, QStringLiteral("display"), display));
        };
        // The title appears twice, so the display exceeds 2,000 characters, a length at which the
        // plain text further down is refused. It passes because it can be read as a description
        // and each text found inside is within the bound.
        QTest::newRow("description of a 1,000-character window title") << "message" << "own"
                                                                       << described(describedCapture(pathTitle(1000), cameraPath)) << true;
        QTest::newRow("description of a title at the text bound") << "message" << "own"
                                                                  << described(describedCapture(pathTitle(JanusRelayFilter::maxTextLength), cameraPath))
                                                                  << true;
        // One character more in the title than in the row above. The bound is measured on the
        // title after decoding, so its escapes in the JSON do not count towards it.
        QTest::newRow("description of a title above the text bound") << "message" << "own"
                                                                      << described(describedCapture(pathTitle(JanusRelayFilter::maxTextLength + 1), cameraPath))
                                                                      << false;
        // The worst common case of escaping: 1,000 backslashes take 2,000 characters in
        // "displayName" and 4,000 in "name". A bound on the whole that allowed just twice the text
        // would refuse this ordinary length.
        QTest::newRow("description of backslashes only") << "message" << "own"
                                                         << described(describedCapture(QString(1000, QLatin1Char('\\')), cameraPath)) << true;
        // Each text is only 1,000 characters long, but a control character is written as a
        // six-character escape, and as seven once escaped again. The title takes 6,000 + 7,000 and
        // the id another 7,000, so 20,000 in all, which only the bound on the whole can catch.
        QTest::newRow("description beyond the whole bound") << "message" << "own"
                                                            << described(describedCapture(QString(1000, QChar(1)), QString(1000, QChar(2))))
                                                            << false;
        // Cannot be read as a description, so it gets the ordinary text bound. Otherwise the
        // larger allowance for devices would be open to any text.
        QTest::newRow("long display that describes no device") << "message" << "own"
                                                               << described(QString(2000, QLatin1Char('d'))) << false;
        // The allowance for descriptions holds for the display of a join too, not only for that of
        // a configure.
        QTest::newRow("description as a join's display") << "message" << "own"
                                                         << body(with(publisher, QStringLiteral("display"), describedCapture(pathTitle(1000), cameraPath)))
                                                         << true;
        QTest::newRow("keepalive of another peer's session") << "keepalive" << "other" << QVariantMap() << false;
        QTest::newRow("attach to another plugin") << "attach" << "own"
                                                  << QVariantMap {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.streaming")}} << false;
    }

    // The bridge's rules: the video-room client's own requests in any room, still only on the
    // peer's own sessions and handles.
    void bridgeRequests() { checkFiltered(JanusRelayFilter::Policy::Bridge); }

    // Video-room requests wait for the hub's room: without one, none passes.
    void noRoomNoVideoRoomRequests()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        QVariant session, handle;
        // Opening works although no room was set: create and attach name no room, so only the
        // video-room messages depend on it.
        QVERIFY(a.open(gateway, &session, &handle));
        // The request below names the very value that was set, so a mere comparison of the two
        // would find them equal and let it pass. Neither a null room nor room 0 may count as a
        // room.
        for (const QVariant &room : {QVariant(), QVariant(0.0)}) {
            relay.setRoom(room);
            a.send({{QStringLiteral("janus"), QStringLiteral("message")},
                    {QStringLiteral("transaction"), QStringLiteral("j")},
                    {QStringLiteral("session_id"), session},
                    {QStringLiteral("handle_id"), handle},
                    {QStringLiteral("body"), QVariantMap {{QStringLiteral("request"), QStringLiteral("listparticipants")},
                                                         {QStringLiteral("room"), room}}}});
            QCOMPARE(a.errorCode(QStringLiteral("j")), 403);
            // Both rounds use the transaction "j", and reply() returns the first match. Without
            // this, the second check would read the answer of the first round.
            a.replies.clear();
        }
    }

    // A peer holds at most three gateway sockets at once (one per qualifier); a fourth "create" is
    // refused without a connection.
    void socketsPerPeerAreCapped()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        QList<std::shared_ptr<Peer>> peers;
        // One peer more than the cap allows. All share the identifier and differ in the qualifier,
        // so each would get a socket of its own if it were not for the cap.
        for (int i = 0; i < TLJanusRelay::maxSocketsPerPeer + 1; ++i) {
            peers.append(std::make_shared<Peer>(relay, QStringLiteral("laptop-a-oc"), QString::number(i)));
            peers.last()->send(create(QStringLiteral("c")));
        }
        Peer other(relay, QStringLiteral("laptop-b-oc"));
        other.send(create(QStringLiteral("c")));

        // Read without waiting, since the relay refuses by itself. The other creates still need
        // the gateway at this point.
        QCOMPARE(peers.last()->errorCode(QStringLiteral("c")), 403);
        // The sockets up to the cap, plus one for laptop-b-oc. The total shows that the refused
        // create opened none, and that the cap is counted per peer and not over the whole relay.
        QTRY_COMPARE_WITH_TIMEOUT(gateway.connectionCount(), TLJanusRelay::maxSocketsPerPeer + 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(other.hasReply(QStringLiteral("c")), patience);
        // errorCode() is 0 for a missing reply as well, hence the hasReply() beside it.
        for (int i = 0; i < TLJanusRelay::maxSocketsPerPeer; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(peers.at(i)->hasReply(QStringLiteral("c")) && peers.at(i)->errorCode(QStringLiteral("c")) == 0,
                                     patience);
    }

    // A peer has at most so many participants in rooms (joins as publisher); a join beyond that
    // gets the relay's refusal and never reaches the gateway. A handle that is in already, a
    // subscription and another peer's joins are not held against it; a handle whose leave the
    // gateway confirmed, or that was detached, frees its place.
    void participantsPerPeerAreBounded()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        relay.setRoom(hubRoom);
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        Peer b(relay, QStringLiteral("laptop-b-oc"));
        QVariant session, first;
        QVERIFY(a.open(gateway, &session, &first));
        // With the handle from open() there are maxViewerParticipants + 3 in all. The fixed
        // indexes below fit a bound of 4: handles 0 to 3 fill the places, 4 is the first beyond
        // them, and 5 and 6 are spare. Whoever changes the bound has to change these indexes too.
        QVariantList handles {first};
        for (int i = 0; i < JanusRelayFilter::maxViewerParticipants + 2; ++i) {
            handles.append(a.attach(session));
            QVERIFY(handles.last().isValid());
        }
        // Looks at connection 0, which is A's because A opens before B. Returns a bool so that
        // QVERIFY can stand in the test itself: within a lambda it would leave only the lambda.
        const auto forwarded = [&](const QString &transaction) {
            return QTest::qWaitFor(
                [&] {
                    for (const QVariantMap &request : gateway.requests(0)) {
                        if (request.value(QStringLiteral("transaction")) == transaction)
                            return true;
                    }
                    return false;
                },
                patience);
        };
        // Does not wait, as a refusal is there once send() returns. The code is shared by all
        // refusals of the filter, so the reason is checked too; otherwise a join turned down for
        // something else would pass for one over the bound.
        const auto refused = [&](const QString &transaction) {
            if (a.errorCode(transaction) != JanusRelayFilter::refusedCode)
                return false;
            const QString reason =
                a.reply(transaction).value(QStringLiteral("error")).toMap().value(QStringLiteral("reason")).toString();
            return reason.contains(QStringLiteral("participants"));
        };

        for (int i = 0; i < JanusRelayFilter::maxViewerParticipants; ++i)
            QVERIFY(forwarded(a.join(session, handles.at(i))));
        // All places are taken by now. A join again on handle 0 still goes through because that
        // handle holds a place already; counting requests instead of handles would refuse it.
        QVERIFY(forwarded(a.join(session, handles.at(0))));
        QVERIFY(forwarded(a.join(session, handles.at(5), QStringLiteral("subscriber"))));
        LogCapture log;
        // Taken when the permitted joins are through, as the base for the count at the end of the
        // test. B has a connection of its own and does not disturb it.
        const int before = gateway.requests(0).size();
        QVERIFY(refused(a.join(session, handles.at(4))));
        QCOMPARE(relay.participantsOf(QStringLiteral("laptop-a-oc")), JanusRelayFilter::maxViewerParticipants);
        QCOMPARE(log.lines().filter(QStringLiteral("refused a gateway request from laptop-a-oc")).size(), 1);

        QVariant sessionB, handleB;
        QVERIFY(b.open(gateway, &sessionB, &handleB));
        const QString joinB = b.join(sessionB, handleB);
        // B's create and attach are not of the kind "message", so the single one counted is its
        // join, which reached the gateway although A has no place left.
        QTRY_COMPARE_WITH_TIMEOUT(gateway.janusOf(1).count(QStringLiteral("message")), 1, patience);
        QVERIFY(!b.hasReply(joinB));

        // A leave frees the place once the gateway confirmed it.
        const QString leave = a.plugin(session, handles.at(1), {{QStringLiteral("request"), QStringLiteral("leave")}});
        QVERIFY(forwarded(leave));
        // The leave has gone out but is not confirmed, so A may still be in the room and its place
        // stays taken. Freeing it on sending would allow more participants than the bound for a
        // while.
        QVERIFY(refused(a.join(session, handles.at(4))));
        // The test plays the gateway's part here, because the fake one does not answer video-room
        // messages. The event carries the transaction of the leave and, as "sender", the handle
        // that left.
        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("event")},
                         {QStringLiteral("session_id"), session},
                         {QStringLiteral("sender"), handles.at(1)},
                         {QStringLiteral("transaction"), leave},
                         {QStringLiteral("plugindata"),
                          QVariantMap {{QStringLiteral("plugin"), JanusRelayFilter::videoRoomPlugin},
                                       {QStringLiteral("data"), QVariantMap {{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                                             {QStringLiteral("leaving"), QStringLiteral("ok")}}}}}});
        QTRY_COMPARE_WITH_TIMEOUT(relay.participantsOf(QStringLiteral("laptop-a-oc")), JanusRelayFilter::maxViewerParticipants - 1,
                                  patience);
        // Takes the place just freed, so A is at its bound again. The next refusal, for handle 6,
        // depends on that.
        QVERIFY(forwarded(a.join(session, handles.at(4))));

        // So does a detached handle.
        a.send({{QStringLiteral("janus"), QStringLiteral("detach")},
                {QStringLiteral("transaction"), QStringLiteral("d")},
                {QStringLiteral("session_id"), session},
                {QStringLiteral("handle_id"), handles.at(2)}});
        QVERIFY(forwarded(QStringLiteral("d")));
        // The same rule as for the leave: a detach that is merely under way frees nothing.
        QVERIFY(refused(a.join(session, handles.at(6))));
        // This answer names the session and the transaction but no handle. The relay has to
        // remember which handle the request "d" was about in order to free the right place.
        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("success")},
                         {QStringLiteral("session_id"), session},
                         {QStringLiteral("transaction"), QStringLiteral("d")}});
        QTRY_COMPARE_WITH_TIMEOUT(relay.participantsOf(QStringLiteral("laptop-a-oc")), JanusRelayFilter::maxViewerParticipants - 1,
                                  patience);
        QVERIFY(forwarded(a.join(session, handles.at(6))));
        // The four are the leave, the join on handle 4, the detach and the join on handle 6. The
        // refused joins in between are missing from the count, so none of them reached the
        // gateway.
        QCOMPARE(gateway.requests(0).size(), before + 4);
    }

    // A peer let go of (its laptop left the hub) has its gateway sessions destroyed on each socket
    // of its own, which closes once the gateway confirmed it (or after a while without an
    // answer); what was remembered of its dropped connections goes too. Other peers keep theirs.
    void releasedPeerLeavesNothing()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        // Has to exist before any session ends, as a spy records only what is emitted after its
        // creation.
        QSignalSpy ended(&relay, &TLJanusRelay::gatewaySessionEnded);
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        Peer second(relay, QStringLiteral("laptop-a-oc"), QStringLiteral("second"));
        Peer b(relay, QStringLiteral("laptop-b-oc"));
        QVariant lostSession, session, sessionB, handle;
        QVERIFY(a.open(gateway, &lostSession, &handle));
        // Drops A's socket from the gateway's side, so that its session becomes one the relay
        // merely remembers. The release below then has two kinds of thing to clear: this memory
        // and the live socket of the second peer.
        gateway.closeConnection(0);
        QTRY_COMPARE_WITH_TIMEOUT(relay.messengerCount(), 0, patience);
        QCOMPARE(relay.lostSessionPeerCount(), 1);
        // Same identifier as A with another qualifier, thus the same laptop on a second socket. It
        // becomes connection 1, and B's becomes connection 2, since the dropped one keeps its
        // number.
        QVERIFY(second.open(gateway, &session, &handle));
        QVERIFY(b.open(gateway, &sessionB, &handle));
        const int secondReplies = second.replies.size();

        // Takes the identifier without a qualifier and so covers all sockets of that laptop.
        relay.releasePeer(QStringLiteral("laptop-a-oc"));
        // Already true on return, while the socket itself is still open and waiting for the
        // gateway's answer to the destroy. A released messenger no longer counts as the relay's.
        QCOMPARE(relay.messengerCount(), 1);
        QCOMPARE(relay.lostSessionPeerCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!gateway.isOpen(1), patience);
        QCOMPARE(gateway.janusOf(1).last(), QStringLiteral("destroy"));
        QCOMPARE(gateway.requests(1).last().value(QStringLiteral("session_id")), session);
        // One signal, for the session whose end the gateway confirmed. The session lost with the
        // dropped connection caused none.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(0).value<JanusRelayIdentifier>(), second.id);
        QCOMPARE(ended.first().at(1).toString(), JanusRelayFilter::idKey(session));
        // The gateway's answer to the destroy is the relay's own business and is not passed on to
        // a peer that asked for nothing.
        QCOMPARE(second.replies.size(), secondReplies);
        QVERIFY(gateway.isOpen(2));
        QVERIFY(!gateway.janusOf(2).contains(QStringLiteral("destroy")));
        // Its old session is nothing the relay knows of any more.
        a.send({{QStringLiteral("janus"), QStringLiteral("keepalive")},
                {QStringLiteral("transaction"), QStringLiteral("late")},
                {QStringLiteral("session_id"), lostSession}});
        // Before the release this session would have been answered with sessionNotFoundCode, as
        // for any dropped connection. The plain refusal shows that the memory of it is gone.
        QCOMPARE(a.errorCode(QStringLiteral("late")), JanusRelayFilter::refusedCode);

        // A gateway that does not answer the destroy: the socket closes all the same.
        gateway.answerRequests = false;
        LogCapture log;
        // Started before the release, so that the measured time covers the whole wait for the
        // missing answer and the lower bound below is valid.
        QElapsedTimer clock;
        clock.start();
        relay.releasePeer(QStringLiteral("laptop-b-oc"));
        // The upper limit is three times the messenger's own timeout, which leaves a loaded
        // machine room without hiding a socket that does not close at all.
        QVERIFY(QTest::qWaitFor([&] { return !gateway.isOpen(2); }, 3 * TLJanusRelayMessenger::endTimeoutMs));
        // A coarse timer may fire 5 % early.
        QVERIFY(clock.elapsed() >= TLJanusRelayMessenger::endTimeoutMs * 95 / 100 - 50);
        QCOMPARE(gateway.janusOf(2).last(), QStringLiteral("destroy"));
        // Still the one from before: without the gateway's confirmation the relay does not report
        // the session as ended.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("did not confirm the end")).size(), 1);
        QCOMPARE(relay.messengerCount(), 0);
    }

    // Sessions of dropped connections are remembered for so many peers at most (a broker bridge
    // never learns that a party left): beyond that, one peer is forgotten for each new one.
    void lostSessionsAreBounded()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        std::vector<std::unique_ptr<Peer>> parties;
        QVariantList sessions;
        // Runs up to and including maxLostPeers, so there is one party more than the relay
        // remembers.
        for (int i = 0; i <= TLJanusRelay::maxLostPeers; ++i) {
            parties.push_back(std::make_unique<Peer>(relay, QStringLiteral("party-%1").arg(i)));
            parties.back()->send(create(QStringLiteral("c")));
        }
        // All sessions have to exist before the first connection is closed, and the ids are kept
        // in the order of the parties, so that the same index fits both lists below.
        for (const std::unique_ptr<Peer> &party : parties) {
            QVERIFY(QTest::qWaitFor([&] { return party->hasReply(QStringLiteral("c")); }, patience));
            sessions.append(party->reply(QStringLiteral("c")).value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
        }
        for (int i = 0; i < gateway.connectionCount(); ++i)
            gateway.closeConnection(i);
        QTRY_COMPARE_WITH_TIMEOUT(relay.messengerCount(), 0, patience);
        QCOMPARE(relay.lostSessionPeerCount(), TLJanusRelay::maxLostPeers);

        // Counts the parties whose session the relay no longer remembers. Which of them it is
        // remains open; the test asks only that exactly one was dropped and that all the others
        // are still known.
        int unknown = 0;
        for (int i = 0; i < int(parties.size()); ++i) {
            parties.at(i)->send({{QStringLiteral("janus"), QStringLiteral("keepalive")},
                                 {QStringLiteral("transaction"), QStringLiteral("late")},
                                 {QStringLiteral("session_id"), sessions.at(i)}});
            const int code = parties.at(i)->errorCode(QStringLiteral("late"));
            QVERIFY(code == TLJanusRelay::sessionNotFoundCode || code == JanusRelayFilter::refusedCode);
            unknown += code == JanusRelayFilter::refusedCode;
        }
        QCOMPARE(unknown, 1);
    }

    // Requests sent before the socket opens go out in the order they were sent.
    void waitingRequestsKeepTheirOrder()
    {
        FakeGateway gateway;
        // Only the order of arrival matters here, so the gateway just records the requests.
        gateway.answerRequests = false;
        TLJanusRelayMessenger messenger(gateway.url(), JanusRelayIdentifier(QStringLiteral("laptop-a-oc")));
        for (int i = 0; i < 5; ++i)
            messenger.send({{QStringLiteral("janus"), QStringLiteral("keepalive")}, {QStringLiteral("transaction"), QString::number(i)}});
        // The event loop has not run since the messenger was built, so the socket cannot have
        // opened and all five requests are still queued.
        QCOMPARE(messenger.waitingCount(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(gateway.requestCount(), 5, patience);
        QStringList order;
        for (const QVariantMap &request : gateway.requests(0))
            order << request.value(QStringLiteral("transaction")).toString();
        QCOMPARE(order, (QStringList {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    }

    void unreachableGateway_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("handshake never answered") << true;
        QTest::newRow("port closed") << false;
    }

    // An unreachable gateway answers the waiting requests with an error: a refused port at once,
    // a gateway that never answers the handshake after the connect time-out. The relay then
    // forgets the connection. At most 64 requests wait; more are refused on the spot.
    void unreachableGateway()
    {
        QFETCH(bool, silent);
        SilentServer server;
        const QString url = silent ? server.url() : closedPortUrl();
        // For the silent server the time-out is short, to keep the test quick. For the closed port
        // it is far longer than patience, so an answer that comes in time can only stem from the
        // refused connection and not from the time-out.
        const int timeoutMs = silent ? 400 : 60000;

        TLJanusRelay relay(url);
        relay.setConnectTimeoutMs(timeoutMs);
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        QElapsedTimer clock;
        clock.start();
        a.send(create(QStringLiteral("c")));
        QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("c")), patience);
        QCOMPARE(a.errorCode(QStringLiteral("c")), TLJanusRelayMessenger::unreachableCode);
        // Makes sure that the error came from the time-out and not from an earlier failure; the 50
        // ms allow for a timer that fires a little early.
        if (silent)
            QVERIFY(clock.elapsed() >= timeoutMs - 50);
        QTRY_COMPARE_WITH_TIMEOUT(relay.messengerCount(), 0, patience);

        // The waiting cap, on the messenger itself.
        TLJanusRelayMessenger messenger(url, a.id, timeoutMs);
        QSignalSpy answers(&messenger, &TLJanusRelayMessenger::receivedJanusRelayMessageSignal);
        // One request more than may wait. The event loop does not run within the loop, so none is
        // answered in between, and it is the last one that finds the queue full.
        for (int i = 0; i <= TLJanusRelayMessenger::maxWaitingRequests; ++i)
            messenger.send({{QStringLiteral("janus"), QStringLiteral("keepalive")}, {QStringLiteral("transaction"), QString::number(i)}});
        QCOMPARE(messenger.waitingCount(), TLJanusRelayMessenger::maxWaitingRequests);
        // The refusal of that last request is emitted within send() itself, ahead of the answers
        // to those that wait.
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.first().at(0).toMap().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 403);
        // In the end each request has exactly one answer: the refusal from before, and an
        // "unreachable" error for each that waited.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), TLJanusRelayMessenger::maxWaitingRequests + 1, patience);
        QCOMPARE(messenger.waitingCount(), 0);
        int unreachable = 0;
        for (const QList<QVariant> &answer : answers)
            unreachable += answer.at(0).toMap().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt()
                           == TLJanusRelayMessenger::unreachableCode;
        QCOMPARE(unreachable, TLJanusRelayMessenger::maxWaitingRequests);
    }

    // The gateway's "timeout" is not passed on; it closes the socket only with its last session.
    void timeoutClosesOnlyWithTheLastSession()
    {
        FakeGateway gateway;
        TLJanusRelayMessenger messenger(gateway.url(), JanusRelayIdentifier(QStringLiteral("laptop-a-oc")));
        QSignalSpy received(&messenger, &TLJanusRelayMessenger::receivedJanusRelayMessageSignal);
        QSignalSpy gone(&messenger, &TLJanusRelayMessenger::janusRelayDisconnectedIdentifierSignal);
        // Two sessions on one socket, which a peer cannot get through the relay, where a second
        // create replaces the socket. That is why this test drives the messenger directly.
        messenger.send(create(QStringLiteral("one")));
        messenger.send(create(QStringLiteral("two")));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patience);
        QCOMPARE(messenger.filter().sessionCount(), 2);
        const QVariant first = received.at(0).at(0).toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
        const QVariant second = received.at(1).at(0).toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));

        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("timeout")}, {QStringLiteral("session_id"), first}});
        // Sent after the timeout on the same socket, so it also arrives after it. Once it is here,
        // the timeout has been handled, and a count of exactly 3 shows that the timeout was not
        // passed on.
        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("event")}, {QStringLiteral("transaction"), QStringLiteral("still")}});
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, patience);
        QCOMPARE(received.last().at(0).toMap().value(QStringLiteral("transaction")).toString(), QStringLiteral("still"));
        QVERIFY(gateway.isOpen(0));
        QCOMPARE(gone.count(), 0);

        gateway.send(0, {{QStringLiteral("janus"), QStringLiteral("timeout")}, {QStringLiteral("session_id"), second}});
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(!gateway.isOpen(0), patience);
        // Unchanged after the second timeout: the peer's side learns of the end through the
        // disconnect signal alone.
        QCOMPARE(received.count(), 3);
        QCOMPARE(gone.first().at(0).value<JanusRelayIdentifier>(), JanusRelayIdentifier(QStringLiteral("laptop-a-oc")));
    }

    void endedWhileConnecting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("second create") << "create";
        QTest::newRow("peer let go of") << "release";
        QTest::newRow("relay gone") << "destroy";
    }

    // A peer's socket that goes before it has connected (a loaded machine still connects it when
    // the peer's client asks again, or leaves, or the relay goes): there is no WebSocket to close
    // yet, and nothing may be written to the connection on its way (Qt warns of such a write).
    // The request that waited for it goes with the socket, and the log says so; a second create
    // is answered on a socket of its own.
    void endedWhileConnecting()
    {
        QFETCH(QString, how);
        FakeGateway gateway;
        // Both captures are in place before the relay exists, so that nothing it says while
        // connecting or going away is missed.
        QmlWarningCapture warnings;
        LogCapture log;
        // Held by pointer for the row that destroys the relay early. Peer keeps a reference to it,
        // so after the reset nothing may be sent through a; looking at its replies is still fine.
        auto relay = std::make_unique<TLJanusRelay>(gateway.url());
        Peer a(*relay, QStringLiteral("laptop-a-oc"));
        a.send(create(QStringLiteral("first")));
        // The premise of the test: the messenger exists, but its socket has not connected, since
        // the event loop has not run yet. Anything that ran it before this point would make the
        // rows check an ordinary close instead.
        QVERIFY(relay->messenger(a.id) && !relay->messenger(a.id)->isOpen());
        if (how == QLatin1String("create"))
            a.send(create(QStringLiteral("second")));
        else if (how == QLatin1String("release"))
            relay->releasePeer(QStringLiteral("laptop-a-oc"));
        else
            relay.reset();

        if (relay)
            QTRY_COMPARE_WITH_TIMEOUT(relay->messengerCount(), how == QLatin1String("create") ? 1 : 0, patience);
        if (how == QLatin1String("create")) {
            QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("second")), patience);
            QCOMPARE(a.errorCode(QStringLiteral("second")), 0);
        }
        settle();
        // Gives a connection still on its way time to complete or fail. A write to it, or a
        // request going out late, would show only then, and the checks below would otherwise pass
        // too early.
        QTest::qWait(200);
        QCOMPARE(warnings.take(), QStringList());
        QVERIFY(!a.hasReply(QStringLiteral("first")));
        // For the second create this is the request "second" alone. The one that waited on the
        // first socket is not carried over to the new one.
        QCOMPARE(gateway.requestCount(), how == QLatin1String("create") ? 1 : 0);
        // Left out for the relay's own destruction, so the row "destroy" makes no claim about the
        // log.
        if (how != QLatin1String("destroy"))
            QCOMPARE(log.lines().filter(QStringLiteral("1 request(s) of laptop-a-oc that waited")).size(), 1);
    }

    // Gateway text that is not a JSON object reaches the peer as an empty map.
    void garbageFromTheGatewayIsAnEmptyMap()
    {
        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        a.send(create(QStringLiteral("c")));
        QTRY_VERIFY_WITH_TIMEOUT(a.hasReply(QStringLiteral("c")), patience);
        LogCapture log;
        // Hands the text to the slot by name, as if the socket had delivered it. Both objects live
        // in this thread, so the call is direct and the reply can be checked on the next line.
        // Renaming the slot would break this at run time, not when compiling.
        QMetaObject::invokeMethod(relay.messenger(a.id), "didReceiveMessage", Q_ARG(QString, QStringLiteral("[1,")));
        QCOMPARE(a.replies.size(), 2);
        QVERIFY(a.replies.last().isEmpty());
    }

    void setMediaBitrate_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("v=0\r\ns=-\r\n");
        // The simplest case: the bandwidth line goes directly below the media line, ahead of the
        // attributes.
        QTest::newRow("after the media line") << head + "m=video 9 RTP 96\r\na=mid:0\r\n" << "8192"
                                              << head + "m=video 9 RTP 96\r\nb=AS:8192\r\na=mid:0\r\n";
        // SDP fixes the order of lines within a media section: title, connection, bandwidth, then
        // attributes. The new line therefore has to skip "i=" and "c=" first.
        QTest::newRow("after i= and c=") << head + "m=video 9 RTP 96\r\ni=x\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n" << "2500"
                                         << head + "m=video 9 RTP 96\r\ni=x\r\nc=IN IP4 0.0.0.0\r\nb=AS:2500\r\na=mid:0\r\n";
        // The old line goes whatever its kind, here TIAS, so that the section does not end up with
        // two limits.
        QTest::newRow("replaces a bandwidth line") << head + "m=video 9 RTP 96\r\nc=IN IP4 0.0.0.0\r\nb=TIAS:1\r\na=x\r\n" << "2500"
                                                   << head + "m=video 9 RTP 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:2500\r\na=x\r\n";
        // The audio section before it and the second video section after it both stay as they are.
        QTest::newRow("first video section only") << head + "m=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nm=video 9 RTP 97\r\n" << "10"
                                                  << head + "m=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nb=AS:10\r\nm=video 9 RTP 97\r\n";
        QTest::newRow("no video section: unchanged") << head + "m=audio 9 RTP 111\n\n" << "10" << head + "m=audio 9 RTP 111\n\n";
        // The text is taken apart at "\n" and empty pieces are dropped, but a piece holding just
        // "\r" is not empty and stays. The new line brings its own "\r", even among lines that
        // have none.
        QTest::newRow("empty lines go, \\r-only lines stay") << "v=0\n\n\r\nm=video 9\na=x\n" << "7"
                                                             << "v=0\n\r\nm=video 9\nb=AS:7\r\na=x\n";
        // As built: at the end, the previous line keeps no "\r" of its own.
        QTest::newRow("at the end") << "v=0\nm=video 9" << "7" << "v=0\nm=video 9\nb=AS:7\r\n";
        QTest::newRow("media is case-sensitive") << "m=VIDEO 9\r\n" << "7" << "m=VIDEO 9\r\n";
    }
    void setMediaBitrate()
    {
        QFETCH(QString, sdp);
        QFETCH(QString, bitrate);
        QFETCH(QString, expected);
        QCOMPARE(TLSdpModificationMacros::setMediaBitrate(sdp, QStringLiteral("video"), bitrate), expected);
    }

    // Qt Test calls this after each test, and after each row of a test with data, when the locals
    // of that run are already destroyed.
    void cleanup() { settle(); }

private:
    // Sends the row's request from peer A after both peers have a session and a handle: what the
    // policy allows reaches the gateway, anything else is answered with an error, logged, and
    // never reaches the gateway.
    static void checkFiltered(JanusRelayFilter::Policy policy)
    {
        // QFETCH reads the current row of the running test, so it works in this shared function as
        // well, provided both "_data" slots declare these four columns with the same names and
        // types. A failed check returns from here only, so the calling slots do nothing
        // afterwards.
        QFETCH(QString, janus);
        QFETCH(QString, target);
        QFETCH(QVariantMap, extra);
        QFETCH(bool, allowed);

        FakeGateway gateway;
        TLJanusRelay relay(gateway.url());
        relay.setPolicy(policy);
        // Only the viewer's rules are tied to one room. The bridge runs without, so its rows also
        // show that it needs none.
        if (policy == JanusRelayFilter::Policy::Viewer)
            relay.setRoom(hubRoom);
        Peer a(relay, QStringLiteral("laptop-a-oc"));
        Peer b(relay, QStringLiteral("laptop-b-oc"));
        QVariant sessionA, handleA, sessionB, handleB;
        QVERIFY(a.open(gateway, &sessionA, &handleA));
        QVERIFY(b.open(gateway, &sessionB, &handleB));
        // The create and attach of both peers have already reached the gateway, so the request
        // under test is measured from here.
        const int before = gateway.requestCount();

        QVariantMap request {{QStringLiteral("janus"), janus}, {QStringLiteral("transaction"), QStringLiteral("t1")}};
        const bool own = target == QLatin1String("own");
        // "own" and "mixed" name A's session, "other" names B's. Since both peers are open, the
        // foreign ids are ones the gateway really gave out, and a refusal cannot come from their
        // being unknown to everyone.
        request.insert(QStringLiteral("session_id"), own || target == QLatin1String("mixed") ? sessionA : sessionB);
        // These three act on a handle; the other requests in the rows address a session at most.
        // For "mixed" the handle is B's, beside A's session.
        if (janus == QLatin1String("trickle") || janus == QLatin1String("message") || janus == QLatin1String("detach"))
            request.insert(QStringLiteral("handle_id"), own ? handleA : handleB);
        // Comes last so that a row can replace what was set above, such as the transaction, or
        // take it out with a null value.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) {
            if (it.value().isNull())
                request.remove(it.key());
            else
                request.insert(it.key(), it.value());
        }

        LogCapture log;
        a.send(request);
        if (allowed) {
            QTRY_COMPARE_WITH_TIMEOUT(gateway.requestCount(), before + 1, patience);
            // The fake gateway answers an attach itself; nothing else is answered.
            QCOMPARE(a.errorCode(QStringLiteral("t1")), 0);
        } else {
            // Rows that replace or remove the transaction have no reply under "t1", and
            // errorCode() then gives 0. For those, the check of the last reply below is the one
            // that counts.
            QCOMPARE(a.errorCode(QStringLiteral("t1")), extra.contains(QStringLiteral("transaction")) ? 0 : 403);
            // Refused in the gateway's error form, with no text longer than a transaction in it.
            QCOMPARE(a.replies.last().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 403);
            QVERIFY(QJsonDocument::fromVariant(a.replies.last()).toJson().size() < 1024);
            QVERIFY(log.lines().filter(QStringLiteral("refused a gateway request from laptop-a-oc")).size() == 1);
            // A request let through by mistake would need the event loop to reach the gateway.
            // Without this pause the count below would be right in either case.
            QTest::qWait(50);
            QCOMPARE(gateway.requestCount(), before);
        }
    }
};

ORBICASTER_TEST_MAIN(tst_JanusRelay, QCoreApplication)
#include "tst_janusrelay.moc"
