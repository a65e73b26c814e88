// The video-room client against a scripted gateway: the exact requests it sends and their
// transactions, how it reads the gateway's replies and events, and the peer connections it makes
// for them (real ones, on the test network).

#include "CaptureInfo.h"
#include "DeviceHandler.h"
#include "JanusTestSupport.h"
#include "JsonHelpers.h"
#include "LogCapture.h"
#include "TLCommon.h"
#include "TLJanusVideoRoomHandler.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"
#include "WebRTCDeviceObject.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

using Manager = SyntheticDevices<TLAbstractJanusManager>;

// Ids the scripted gateway gives out. They differ from one another, so a message that carries the
// wrong kind of id fails a comparison. Numbers read back from sent messages are compared as
// double, the form a JSON number takes.
constexpr qlonglong session = 987;
constexpr qlonglong mainHandle = 11;
constexpr qlonglong room = 1234;
const QString identifier = QStringLiteral("hub-a");

QVariantMap data(const QVariantMap &message)
{
    return message.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap();
}

// One entry as the room's events carry it, used both in "publishers" lists and for "joining". The
// display is a device's JSON where the entry stands for a published device, and a plain machine
// name where it stands for a participant.
QVariantMap publisherEntry(qlonglong id, const QString &display)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("display"), display}};
}

// Builds a description that claims to come from the given host. Constructing one from a
// CaptureInfo would fill in this machine's identifier, so it starts from an empty JSON object
// instead. Tests that publish pass TLCommon::ocIdentifier() to get a local device; the others pass
// an invented host. hostDisplayName stays empty.
DeviceDescription remoteDevice(const QString &host, const QString &capture = QStringLiteral("Screen 1"))
{
    DeviceDescription device = DeviceDescription::fromJson(QStringLiteral("{}"));
    // The capture travels as JSON text inside the name. Reading the description back rebuilds the
    // capture from it, as deviceDescriptionReading checks.
    device.name = CaptureInfo(QStringLiteral("0"), capture, CaptureInfo::Desktop).toJson();
    device.displayName = capture;
    device.host = host;
    return device;
}

// A manager whose main handle has joined the given room.
struct JoinedManager
{
    // Plays the gateway's side of the whole start: session, attach, a room create if needed, then
    // the join. Each step answers a request that the step before provoked, so the order cannot
    // change.
    explicit JoinedManager(const QVariant &roomId = room)
        : manager(identifier, QStringLiteral("second"), roomId)
        , gateway(&manager)
    {
        gateway.startSession(session);
        gateway.attach(mainHandle);
        // Room 0 means that the gateway has to make one. A create then sits between attach and
        // join, and the join is not sent until that create has been answered.
        if (roomId == QVariant(0)) {
            gateway.answerPlugin(gateway.takeRequest(QStringLiteral("create")), QStringLiteral("success"),
                                 {{QStringLiteral("videoroom"), QStringLiteral("created")},
                                  {QStringLiteral("room"), room}});
        }
        // 21 becomes the manager's own participant id, which later tests use to tell its own entry
        // from others. The join also provokes requests of its own, so the record is cleared
        // afterwards and a test sees just what it causes itself.
        gateway.joined(21);
        gateway.sent.clear();
    }
    // The manager has to be declared before the gateway: the gateway is built with its address,
    // and members are destroyed in reverse order, so the manager outlives it.
    Manager manager;
    ScriptedGateway gateway;
};

}

// Most tests follow one pattern: call the manager or deliver a gateway message, read what landed
// in gateway.sent, answer it, and look again. take and takeRequest remove a request from that
// record, so a later check of requests() covers just what is left. Each test with a manager builds
// its own, so handles and room lists do not carry over from one test to the next.
class TestJanusManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots. QSignalSpy can record signal arguments only if their types
    // are known to Qt's meta-type system, so the registration must come before any spy is made.
    void initTestCase()
    {
        registerWebRTCMetaTypes();
    }

    // The description's JSON form, and reading it back without taking this machine's host.
    void deviceDescriptionJson()
    {
        CaptureInfo *capture = new CaptureInfo(QStringLiteral("0"), QStringLiteral("Screen 1"), CaptureInfo::Desktop);
        const DeviceDescription device(capture);
        QCOMPARE(device.host, TLCommon::ocIdentifier());
        // The host strings may hold characters that JSON escapes, so each is serialised as a
        // one-element list and the brackets are cut off: ["pc"] becomes "pc", quotes included. The
        // keys are expected in alphabetical order, and the capture's JSON is escaped because it is
        // a string within a string.
        const QString expected =
            QStringLiteral("{\"displayName\":\"Screen 1\",\"host\":%1,\"hostDisplayName\":%2,"
                           "\"name\":\"{\\\"id\\\":\\\"0\\\",\\\"name\\\":\\\"Screen 1\\\",\\\"type\\\":\\\"Desktop\\\"}\"}")
                .arg(toJsonString(QVariantList {device.host}).mid(1).chopped(1),
                     toJsonString(QVariantList {device.hostDisplayName}).mid(1).chopped(1));
        QCOMPARE(device.toJson(), expected);

        // The round trip yields an equal description with a CaptureInfo of its own: the pointers
        // differ while id and name agree.
        const DeviceDescription back = DeviceDescription::fromJson(device.toJson());
        QVERIFY(back == device);
        QVERIFY(back.capture && back.capture != device.capture);
        QCOMPARE(back.capture->captureID(), QStringLiteral("0"));
        QCOMPARE(back.capture->name(), QStringLiteral("Screen 1"));

        // An empty displayName is left out of the JSON rather than written as an empty string, and
        // it is still empty after reading. The foreign host has to survive as well; replacing it
        // with this machine's would turn a remote device into a local one.
        DeviceDescription elsewhere = remoteDevice(QStringLiteral("other-host"));
        elsewhere.displayName.clear();
        QVERIFY(!elsewhere.toJson().contains(QStringLiteral("displayName")));
        const DeviceDescription read = DeviceDescription::fromJson(elsewhere.toJson());
        QCOMPARE(read.host, QStringLiteral("other-host"));
        QVERIFY(read.displayName.isEmpty());
        QVERIFY(read != remoteDevice(QStringLiteral("third-host")));
        // Equality ignores both display names, so a renamed device or machine is still the same
        // device. The host does count, as the comparison with third-host shows.
        DeviceDescription renamed = read;
        renamed.displayName = QStringLiteral("another name");
        renamed.hostDisplayName = QStringLiteral("another machine");
        QVERIFY(renamed == read);
        QCOMPARE(DeviceDescription::fromJson(QStringLiteral("")).toJson(), QStringLiteral("{}"));
    }

    void deviceDescriptionReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("capture");
        QTest::newRow("empty object") << "{}" << "" << "" << false;
        QTest::newRow("not JSON") << "no json" << "" << "" << false;
        // Text that ends in >> is taken whole as the name and leaves the host empty, although it
        // starts with a valid object. Other unreadable text, as in the row before, gives an empty
        // name.
        QTest::newRow("ends with >>") << "{\"name\":\"x\",\"host\":\"h\"}>>" << "{\"name\":\"x\",\"host\":\"h\"}>>" << ""
                                      << false;
        // An array in the name is valid JSON but no capture: the text stays as the name and no
        // CaptureInfo is made. The next row shows that an object with just an id is enough for
        // one, and that the name keeps its text even then.
        QTest::newRow("name holds an array") << "{\"name\":\"[1,2]\",\"host\":\"h\"}" << "[1,2]" << "h" << false;
        QTest::newRow("name holds a capture") << "{\"name\":\"{\\\"id\\\":\\\"7\\\"}\",\"host\":\"h\"}"
                                              << "{\"id\":\"7\"}" << "h" << true;
        QTest::newRow("plain name") << "{\"name\":\"cam\"}" << "cam" << "" << false;
    }

    void deviceDescriptionReading()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(bool, capture);
        const DeviceDescription device = DeviceDescription::fromJson(text);
        QCOMPARE(device.name, name);
        QCOMPARE(device.host, host);
        // Holds for each row: a description that was read never gets this machine's display name
        // filled in.
        QVERIFY(device.hostDisplayName.isEmpty());
        QCOMPARE(bool(device.capture), capture);
    }

    void transactionText()
    {
        // The three parts route a reply that echoes the transaction: uuid names the manager,
        // transactionId the handler within it, and request what was asked. Several tests below
        // take sent transactions apart to check these parts one by one.
        const JanusTransaction transaction(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("join"));
        QCOMPARE(transaction.toString(), QStringLiteral("{\"request\":\"join\",\"transactionId\":\"t\",\"uuid\":\"u\"}"));
        const JanusTransaction back = JanusTransaction::fromString(transaction.toString());
        QCOMPARE(back.uuid, QStringLiteral("u"));
        QCOMPARE(back.transactionId, QStringLiteral("t"));
        QCOMPARE(back.request, QStringLiteral("join"));
        // Text that is empty, not JSON, or JSON but not an object gives a transaction with all
        // parts empty instead of a partly filled one.
        for (const QString &text : {QString(), QStringLiteral("not json"), QStringLiteral("[1]")}) {
            const JanusTransaction blank = JanusTransaction::fromString(text);
            QVERIFY(blank.uuid.isEmpty() && blank.transactionId.isEmpty() && blank.request.isEmpty());
        }
    }

    // Room 0: session, attach, create, join, in that order and with these bodies; the participant
    // list only once joined; the keepalive every 5 s.
    void sessionCreatesAndJoinsARoom()
    {
        Manager manager(identifier, QStringLiteral("second"), QVariant(0));
        ScriptedGateway gateway(&manager);
        QSignalSpy roomSpy(&manager, &TLAbstractJanusManager::didUpdateRoomSignal);
        QSignalSpy joinSpy(&manager, &TLAbstractJanusManager::didUpdateMainVideoRoomJoinId);

        // The session create goes out before there is a session or a handler. It therefore has no
        // session_id, and its transaction carries the manager's uuid but an empty transactionId.
        manager.createSession();
        QCOMPARE(gateway.sent.size(), 1);
        const QVariantMap create = gateway.take();
        QCOMPARE(create.keys(), (QStringList {"janus", "transaction"}));
        QCOMPARE(create.value("janus").toString(), QStringLiteral("create"));
        QCOMPARE(ScriptedGateway::transaction(create).uuid, manager.uuid());
        QCOMPARE(ScriptedGateway::transaction(create).request, QStringLiteral("createSession"));
        QVERIFY(ScriptedGateway::transaction(create).transactionId.isEmpty());

        gateway.answer(create, {{"janus", "success"}, {"data", QVariantMap {{"id", session}}}});
        QCOMPARE(manager.sessionId(), QVariant(session));
        // A second answer to the same create makes no second session.
        gateway.answer(create, {{"janus", "success"}, {"data", QVariantMap {{"id", session + 1}}}});
        // One handler and one attach after two answers: the first used up the pending create, so
        // session 988 in the second is dropped. Otherwise there would be two main handles.
        QCOMPARE(manager.handlers().size(), 1);
        QCOMPARE(gateway.requests(), QStringList {"attach"});

        const QVariantMap attach = gateway.take();
        // The transaction is compared with itself here so that the whole map can be checked for
        // missing or extra keys. Its parts are checked separately below, because the handler's
        // transactionId is not known in advance.
        QCOMPARE(attach, overTheWire({{"janus", "attach"},
                                      {"session_id", session},
                                      {"plugin", "janus.plugin.videoroom"},
                                      {"transaction", attach.value("transaction")}}));
        const JanusTransaction attachTransaction = ScriptedGateway::transaction(attach);
        QCOMPARE(attachTransaction.request, QStringLiteral("attachToVideoRoomPlugin"));
        QCOMPARE(attachTransaction.transactionId, manager.mainHandler()->transactionId());
        QCOMPARE(manager.mainHandler()->name(), identifier);

        gateway.answer(attach, {{"janus", "success"}, {"data", QVariantMap {{"id", mainHandle}}}});
        // With room 0 the create has no "room" key, so the gateway picks the id and reports it in
        // its answer. Compare lostRoomIsMadeAgainUnderItsId, where the known id is sent along.
        const QVariantMap roomCreate = gateway.take();
        QCOMPARE(ScriptedGateway::body(roomCreate),
                 overTheWire({{"request", "create"},
                              {"bitrate", 10000000},
                              {"fir_freq", 1},
                              {"publishers", 1000},
                              {"permanent", false},
                              {"notify_joining", true},
                              {"audiolevel_event", true}}));
        QCOMPARE(roomCreate.value("handle_id"), QVariant(double(mainHandle)));
        QCOMPARE(ScriptedGateway::transaction(roomCreate).request, QStringLiteral("create"));
        QVERIFY(gateway.sent.isEmpty());

        // A create is answered directly with "success", while the join further down is answered
        // with an "event". The manager has to read plugin data from both forms.
        gateway.answerPlugin(roomCreate, "success", {{"videoroom", "created"}, {"room", room}});
        QCOMPARE(roomSpy.count(), 1);
        QCOMPARE(manager.room(), QVariant(room));
        // Nothing but the join: the participant list waits for the join's answer.
        QCOMPARE(gateway.requests(), QStringList {"join"});
        const QVariantMap join = gateway.take();
        QCOMPARE(ScriptedGateway::body(join),
                 overTheWire({{"request", "join"}, {"room", room}, {"ptype", "publisher"}, {"display", identifier}}));
        QVERIFY(!manager.mainVideoRoomJoinId().isValid());

        gateway.answerPlugin(join, "event", {{"videoroom", "joined"}, {"id", 21}, {"publishers", QVariantList {}}});
        QCOMPARE(joinSpy.count(), 1);
        QCOMPARE(manager.mainVideoRoomJoinId(), QVariant(21));
        const QVariantMap list = gateway.takeRequest("listparticipants");
        QCOMPARE(ScriptedGateway::body(list), overTheWire({{"request", "listparticipants"}, {"room", room}}));
        // Unlike the attach, the list request carries no handler transactionId, so its answer
        // cannot be matched to a handler by that id.
        QVERIFY(ScriptedGateway::transaction(list).transactionId.isEmpty());

        // The keepalive timer is found as a child of the manager, which works while the manager
        // has a single QTimer child. Invoking timeout by name with a direct connection runs the
        // handler at once, so the test need not wait five seconds.
        auto *keepAlive = manager.findChild<QTimer *>();
        QVERIFY(keepAlive && keepAlive->isActive());
        QCOMPARE(keepAlive->interval(), 5000);
        gateway.sent.clear();
        QMetaObject::invokeMethod(keepAlive, "timeout", Qt::DirectConnection);
        QCOMPARE(gateway.sent.size(), 1);
        const QVariantMap alive = gateway.take();
        QCOMPARE(alive.value("janus").toString(), QStringLiteral("keepalive"));
        QCOMPARE(alive.value("session_id"), QVariant(double(session)));
        QCOMPARE(ScriptedGateway::transaction(alive).request, QStringLiteral("keepalive"));

        // close ends the session on the gateway and stops the keepalive.
        manager.close();
        QCOMPARE(gateway.requests(), QStringList {"destroy"});
        QCOMPARE(gateway.take().value("session_id"), QVariant(double(session)));
        // The timer may either be gone or merely stopped after close; both satisfy the check. The
        // second close finds no session and so sends no second destroy.
        QVERIFY(!manager.findChild<QTimer *>() || !manager.findChild<QTimer *>()->isActive());
        manager.close();
        QVERIFY(gateway.sent.isEmpty());
    }

    // The counterpart to room 0: with a room id given, the join follows the attach at once and no
    // create is sent.
    void givenRoomIsJoinedWithoutCreate()
    {
        Manager manager(identifier, QString(), QVariant(room));
        ScriptedGateway gateway(&manager);
        gateway.startSession(session);
        gateway.attach(mainHandle);
        QCOMPARE(gateway.requests(), (QStringList {"join"}));
    }

    // Messages of other clients, of handles this manager does not hold, and of sessions it does
    // not have change nothing.
    void dispatchFiltersForeignTraffic()
    {
        Manager manager(identifier, QString(), QVariant(room));
        ScriptedGateway gateway(&manager);
        manager.createSession();
        QVariantMap create = gateway.take();
        // This transaction names the same request as the manager's own and differs in the uuid,
        // which proves that the uuid decides. The manager's real answer is still accepted
        // afterwards, so the foreign one did not use up the pending create.
        const QString foreign = JanusTransaction(QUuid::createUuid().toString(), QString(), "createSession").toString();
        gateway.deliver({{"janus", "success"}, {"transaction", foreign}, {"data", QVariantMap {{"id", 5}}}});
        QVERIFY(manager.handlers().isEmpty());
        gateway.answer(create, {{"janus", "success"}, {"data", QVariantMap {{"id", session}}}});
        gateway.attach(mainHandle);
        gateway.joined(21);
        gateway.sent.clear();

        // A hangup without transaction is ours; one from an unknown handle is not.
        gateway.deliver({{"janus", "hangup"}, {"sender", 999}});
        QVERIFY(gateway.sent.isEmpty());
        // Without a transaction, the sender handle is what ties the message to this manager. A
        // hangup on the main handle makes it ask for the participant list again, so that request
        // shows the message got through, while sender 999 causes nothing.
        gateway.deliver({{"janus", "hangup"}, {"sender", mainHandle}});
        QCOMPARE(gateway.requests(), QStringList {"listparticipants"});
    }

    void lostSession_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<qlonglong>("sessionId");
        QTest::addColumn<bool>("newSession");
        // A new session needs both the right code and the right session: the manager holds 987, so
        // code 458 for 988 is ignored, and so is code 457 for 987.
        QTest::newRow("458 for this session") << 458 << session << true;
        QTest::newRow("458 for another session") << 458 << session + 1 << false;
        QTest::newRow("457 for this session") << 457 << session << false;
    }

    void lostSession()
    {
        QFETCH(int, code);
        QFETCH(qlonglong, sessionId);
        QFETCH(bool, newSession);
        JoinedManager joined;
        // This error has no transaction, because it answers no particular request; the session_id
        // alone links it to the manager.
        joined.gateway.deliver({{"janus", "error"},
                                {"session_id", sessionId},
                                {"error", QVariantMap {{"code", code}, {"reason", "No such session"}}}});
        // requests() shows a session create and a room create alike as "create". The room was
        // given and no room error was delivered, so here it can only be the new session.
        QCOMPARE(joined.gateway.requests().contains("create"), newSession);
        // The lost session is not destroyed: the gateway no longer has it.
        QVERIFY(!joined.gateway.requests().contains("destroy"));
    }

    // Devices listed before the join or published in a lost session are published once the new
    // main handle is in the room; until then they count as listed, not published.
    void devicesArePublishedAgainInANewSession()
    {
        Manager manager(identifier, QString(), QVariant(room));
        ScriptedGateway gateway(&manager);
        const DeviceDescription device = remoteDevice(TLCommon::ocIdentifier());
        // Publishing without a session just notes the device. The second call, made while the join
        // is still pending, sends nothing either, and after the join there is one attach for the
        // device, not two.
        manager.publishDevice(device, false);
        QVERIFY(gateway.sent.isEmpty());
        gateway.startSession(session);
        gateway.attach(mainHandle);
        manager.publishDevice(device, false);
        QCOMPARE(gateway.requests(), QStringList {"join"});
        gateway.joined(21);
        QCOMPARE(gateway.requests(), (QStringList {"listparticipants", "attach"}));
        QVERIFY(!manager.isDevicePublished(device));
        gateway.takeRequest("listparticipants");
        // The device gets its own handle, 30, and its own join, answered with id 31. A device
        // counts as published from that second join on, not from the main handle's.
        gateway.attach(30);
        gateway.joined(31);
        QVERIFY(manager.isDevicePublished(device));

        gateway.sent.clear();
        // Losing the session drops all handlers, the device's included, but keeps the list of
        // devices to publish. That list is what the new session works from.
        gateway.deliver({{"janus", "error"}, {"session_id", session}, {"error", QVariantMap {{"code", 458}}}});
        QCOMPARE(manager.publishedDevices(), QList<DeviceDescription> {device});
        QVERIFY(!manager.isDevicePublished(device));
        QCOMPARE(manager.handlers().size(), 0);
        gateway.answer(gateway.takeRequest("create"),
                       {{"janus", "success"}, {"data", QVariantMap {{"id", session + 1}}}});
        // The new main handle is 111 instead of 11 and the new session 988 instead of 987, so any
        // id left over from the lost session would show up. The device's attach is checked for the
        // new session id at the end.
        gateway.attach(mainHandle + 100);
        QCOMPARE(gateway.requests(), QStringList {"join"});
        gateway.joined(22);
        QCOMPARE(gateway.requests(), (QStringList {"listparticipants", "attach"}));
        QCOMPARE(gateway.sent.last().value("session_id"), QVariant(double(session + 1)));
    }

    // A device handle: its join makes one sending peer connection keyed by its handle id, whose
    // offer goes out as "configure" with the device as display; unpublishing sends "unpublish".
    void publishingADevice()
    {
        JoinedManager joined;
        Manager &manager = joined.manager;
        ScriptedGateway &gateway = joined.gateway;
        const DeviceDescription device = remoteDevice(TLCommon::ocIdentifier());
        manager.publishDevice(device, false);
        // Publishing the same device twice must not attach a second handle. The two handlers
        // counted below are the main one and the device's.
        manager.publishDevice(device, false);
        QCOMPARE(manager.publishedDevices().size(), 1);
        QCOMPARE(gateway.requests(), QStringList {"attach"});
        QCOMPARE(manager.handlers().size(), 2);
        gateway.attach(40);
        const QVariantMap join = gateway.takeRequest("join");
        // The device handle joins under the machine's identifier; the device's own JSON is not
        // shown as display until the configure. That is why the manager has to recognise its own
        // handles among the room's entries.
        QCOMPARE(ScriptedGateway::body(join).value("display").toString(), identifier);
        gateway.answerPlugin(join, "event", {{"videoroom", "joined"}, {"id", 41}});
        QCOMPARE(manager.streamsMade, 1);
        QCOMPARE(manager.lastAudio, false);
        // The key is the handle id as text. The second argument is false for sending connections
        // and true for listening ones. With false as the third the call is a mere lookup that
        // yields null if there is none; listenerMedia passes true there to make one.
        QVERIFY(manager.webRTCManager()->peerConnection(QStringLiteral("40"), false, false));

        // WebRTC creates the offer asynchronously, so the test has to run the event loop until the
        // configure appears.
        QTRY_VERIFY_WITH_TIMEOUT(gateway.requests().contains("configure"), 10000);
        const QVariantMap configure = gateway.takeRequest("configure");
        QCOMPARE(configure.value("handle_id"), QVariant(40.0));
        QCOMPARE(configure.value("session_id"), QVariant(double(session)));
        // Media signalling is sent with the handler's transactionId but no request name. The
        // "start" row of gatewayErrors relies on this form when it builds such a transaction by
        // hand.
        const JanusTransaction transaction = ScriptedGateway::transaction(configure);
        QVERIFY(transaction.request.isEmpty());
        QVERIFY(!transaction.transactionId.isEmpty());
        // The "id" is the gateway handle, 40, and not 41, the participant id from the join.
        QCOMPARE(ScriptedGateway::body(configure), overTheWire({{"request", "configure"},
                                                                 {"room", room},
                                                                 {"ptype", "publisher"},
                                                                 {"id", 40},
                                                                 {"display", device.toJson()},
                                                                 {"video", true},
                                                                 {"audio", true},
                                                                 {"restart", true}}));
        QCOMPARE(configure.value("jsep").toMap().value("type").toString(), QStringLiteral("offer"));
        QVERIFY(configure.value("jsep").toMap().value("sdp").toString().contains("m=video"));

        gateway.sent.clear();
        // Unpublishing takes effect locally at once: the peer connection and the handler are gone
        // without waiting for the gateway's answer.
        manager.unpublishDevice(device);
        QCOMPARE(gateway.requests(), QStringList {"unpublish"});
        QCOMPARE(ScriptedGateway::body(gateway.take()), overTheWire({{"request", "unpublish"}, {"room", room}, {"id", 40}}));
        QVERIFY(!manager.webRTCManager()->peerConnection(QStringLiteral("40"), false, false));
        QCOMPARE(manager.handlers().size(), 1);

        // Unpublished before the gateway attached it: nothing to tell the gateway.
        manager.publishDevice(device, true);
        // The attach is dropped from the record unanswered, so the handler never learns a handle
        // id. Without one there is no handle to send an unpublish for, and only local state has to
        // be cleaned up.
        gateway.sent.clear();
        manager.unpublishDevice(device);
        QVERIFY(gateway.sent.isEmpty());
        QVERIFY(manager.publishedDevices().isEmpty());
        QCOMPARE(manager.handlers().size(), 1);
    }

    void mediaFailures_data()
    {
        QTest::addColumn<QList<bool>>("reports");
        QTest::addColumn<int>("reattachments");
        // Two reports in a row that no media arrives make the handler leave and attach again. With
        // four, the second and the fourth each trigger it, because the count starts over after the
        // first reattachment.
        QTest::newRow("two failures") << QList<bool> {false, false} << 1;
        // The new attachment starts counting afresh.
        QTest::newRow("three failures") << QList<bool> {false, false, false} << 1;
        QTest::newRow("four failures") << QList<bool> {false, false, false, false} << 2;
        // A good report in between resets the count: false, true, false never has two failures in
        // a row, so nothing is reattached.
        QTest::newRow("failure, recovery, failure") << QList<bool> {false, true, false} << 0;
    }

    void mediaFailures()
    {
        QFETCH(QList<bool>, reports);
        QFETCH(int, reattachments);
        JoinedManager joined;
        const DeviceDescription device = remoteDevice(TLCommon::ocIdentifier());
        joined.manager.publishDevice(device, false);
        joined.gateway.attach(40);
        joined.gateway.joined(41);
        // The device's handler is the last one because the main handler was added before it. It is
        // the same object after a reattachment; what changes is its transactionId, so an answer to
        // the earlier attach carries an id that no longer matches.
        TLJanusVideoRoomHandler *handler = joined.manager.handlers().last();
        const QString firstTransaction = handler->transactionId();
        joined.gateway.sent.clear();
        for (bool receiving : reports)
            joined.gateway.deliver({{"janus", "media"}, {"sender", 40}, {"type", "video"}, {"receiving", receiving}});
        QCOMPARE(joined.gateway.requests().count("attach"), reattachments);
        QCOMPARE(joined.gateway.requests().count("leave"), reattachments);
        QCOMPARE(handler->transactionId() != firstTransaction, reattachments > 0);
        // The main handle (feed 0) never hears of a listener's media.
        joined.gateway.deliver({{"janus", "media"}, {"sender", mainHandle}, {"receiving", false}});
    }

    void roomErrors_data()
    {
        QTest::addColumn<QVariant>("roomId");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<bool>("failed");
        // The last two columns exclude each other in these rows: either the manager gives up and
        // emits requestFailed with nothing sent, or it recovers silently by sending the listed
        // requests. A new code that should be recovered from needs its requests in "next" and
        // false in "failed".
        QTest::newRow("create refused") << QVariant(0) << "create" << 499 << QStringList {} << true;
        QTest::newRow("join refused") << QVariant(room) << "join" << 433 << QStringList {} << true;
        QTest::newRow("already joined: attach again") << QVariant(room) << "join" << 425 << QStringList {"leave", "attach"}
                                                      << false;
        QTest::newRow("room lost: make it again") << QVariant(room) << "join" << 426 << QStringList {"create"} << false;
    }

    void roomErrors()
    {
        QFETCH(QVariant, roomId);
        QFETCH(QString, request);
        QFETCH(int, code);
        QFETCH(QStringList, next);
        QFETCH(bool, failed);
        Manager manager(identifier, QString(), roomId);
        ScriptedGateway gateway(&manager);
        gateway.startSession(session);
        gateway.attach(mainHandle);
        QSignalSpy failures(&manager, &TLAbstractJanusManager::requestFailed);
        QSignalSpy joins(&manager, &TLAbstractJanusManager::didUpdateMainVideoRoomJoinId);
        // The error comes as plugin data inside an ordinary reply, in the form that belongs to the
        // request: "success" for a create, "event" for a join. Errors in the gateway's own form
        // are covered by gatewayErrors.
        gateway.answerPlugin(gateway.takeRequest(request), request == "create" ? "success" : "event",
                             {{"videoroom", "event"}, {"error_code", code}, {"error", "refused"}});
        QCOMPARE(gateway.requests(), next);
        QCOMPARE(failures.count(), failed ? 1 : 0);
        QCOMPARE(joins.count(), 0);
        // A refused join must leave the handler not joined, and the room id has to remain, since
        // making the room again or joining it later needs it.
        QVERIFY(!manager.mainHandler()->isJoined());
        QVERIFY(!manager.room().isNull());
    }

    void gatewayErrors_data()
    {
        // "request" picks the stage at which the refusal comes, and "reported" is the name
        // expected in requestFailed. An empty name still expects the signal; "-" expects none.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reported");
        QTest::newRow("session refused by the relay") << "create" << 403 << "createSession";
        QTest::newRow("gateway unreachable") << "create" << 490 << "createSession";
        QTest::newRow("attach refused") << "attach" << 403 << "attach";
        QTest::newRow("joined too big for the way back") << "join" << 413 << "join";
        // A subscription is sent as a join by a listener handle, so its refusal is reported as
        // "join", just like the main handle's.
        QTest::newRow("subscription refused") << "subscribe" << 413 << "join";
        QTest::newRow("the gateway's answer to the subscription refused") << "start" << 403 << "";
        // Nothing waits on these.
        QTest::newRow("leave refused") << "leave" << 403 << "-";
        QTest::newRow("participant list too big") << "listparticipants" << 413 << "-";
    }

    // The gateway's own error form (as a relay or the hub sends it in a reply's place, with the
    // request's transaction and no plugin data) ends the wait of whoever sent the request: the
    // manager says which request failed. A lost session is made again instead (lostSession).
    void gatewayErrors()
    {
        QFETCH(QString, request);
        QFETCH(int, code);
        QFETCH(QString, reported);
        JoinedManager joined;
        Manager &manager = joined.manager;
        ScriptedGateway &gateway = joined.gateway;
        QSignalSpy failures(&manager, &TLAbstractJanusManager::requestFailed);
        // Copies the session and transaction of the refused request, which makes the error count
        // as its answer. The check that the request was found returns from the lambda only, so the
        // test body carries on after a failure there.
        const auto refuse = [&](const QVariantMap &sent) {
            QVERIFY2(!sent.isEmpty(), qPrintable(request));
            gateway.deliver({{"janus", "error"},
                             {"session_id", sent.value("session_id")},
                             {"transaction", sent.value("transaction")},
                             {"error", QVariantMap {{"code", code}, {"reason", "refused here"}}}});
        };

        if (request == "create") {
            manager.createSession();
            refuse(gateway.takeRequest("create"));
            // The pending mark has to go when the create is refused; left standing, it would say
            // that a session is still on its way.
            QVERIFY(!manager.isSessionCreatePending());
        } else if (request == "attach" || request == "join") {
            // The joined manager starts over with a new session, so that the attach or join to be
            // refused is a fresh one. For the join, the attach is answered first with a new handle
            // id, which makes the manager send it.
            manager.createSession();
            gateway.answer(gateway.takeRequest("create"), {{"janus", "success"}, {"data", QVariantMap {{"id", session + 1}}}});
            if (request == "join")
                gateway.attach(mainHandle + 1);
            refuse(gateway.takeRequest(request));
            QVERIFY(!manager.mainHandler()->isJoined());
        } else if (request == "subscribe" || request == "start") {
            // The hub's screen: a listener attaches for it and joins its feed.
            const DeviceDescription screen = remoteDevice(QStringLiteral("hub-host"));
            // Listening alone attaches nothing, as the device is not yet known as a publisher. The
            // room event that announces it under id 31 is what provokes the listener's attach.
            manager.listenToDevice(screen);
            gateway.roomEvent(mainHandle, {{"publishers", QVariantList {publisherEntry(31, screen.toJson())}}});
            gateway.attach(41);
            if (request == "subscribe") {
                refuse(gateway.takeRequest("join"));
            } else {
                // The listener's media signalling goes without a request name of its own.
                const QVariantMap join = gateway.takeRequest("join");
                TLJanusVideoRoomHandler *listener = manager.handlers().last();
                // No media was negotiated here, so there is no sent message to refuse. The
                // transaction is put together from the manager's uuid, the listener's
                // transactionId and an empty request, as real media signalling carries it.
                refuse({{"session_id", session},
                        {"transaction", JanusTransaction(manager.uuid(), listener->transactionId(), QString()).toString()}});
                Q_UNUSED(join);
            }
        } else if (request == "leave") {
            manager.mainHandler()->leave();
            refuse(gateway.takeRequest("leave"));
        } else {
            manager.mainHandler()->requestParticipants();
            refuse(gateway.takeRequest("listparticipants"));
        }

        // Nothing waits for an answer to a leave or a participant list, so their refusal is
        // silent. It must not be taken for a lost session either, which would show as a create.
        if (reported == "-") {
            QCOMPARE(failures.count(), 0);
            QVERIFY(!gateway.requests().contains("create"));
            return;
        }
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().at(0).toString(), reported);
        QCOMPARE(failures.first().at(1).toInt(), code);
        QCOMPARE(failures.first().at(2).toString(), QStringLiteral("refused here"));
        // Nothing is tried again behind the caller's back.
        QVERIFY(!gateway.requests().contains("create"));
        QVERIFY(!gateway.requests().contains("attach"));
    }

    // After a gateway restart the first member makes the room again under its id; whoever comes
    // second is told it exists and joins.
    void lostRoomIsMadeAgainUnderItsId()
    {
        Manager manager(identifier, QString(), QVariant(room));
        ScriptedGateway gateway(&manager);
        gateway.startSession(session);
        gateway.attach(mainHandle);
        gateway.answerPlugin(gateway.takeRequest("join"), "event", {{"error_code", 426}, {"error", "No such room"}});
        const QVariantMap create = gateway.takeRequest("create");
        // Here the create does name the room, so that other members who still hold id 1234 find it
        // again.
        QCOMPARE(ScriptedGateway::body(create).value("room"), QVariant(double(room)));
        // Code 427 means that another member was faster. As the room then exists, it counts as
        // success and leads to the join, not to requestFailed.
        gateway.answerPlugin(create, "success", {{"error_code", 427}, {"error", "Room exists"}});
        QCOMPARE(gateway.requests(), QStringList {"join"});
        // A late second answer to that create is nobody's.
        gateway.answerPlugin(create, "success", {{"videoroom", "created"}, {"room", room + 1}});
        QCOMPARE(manager.room(), QVariant(room));
        QCOMPARE(gateway.requests(), QStringList {"join"});
    }

    // The room's lists: own entries left out, publishers received when wanted, and whoever
    // leaves, is kicked, unpublishes or drops out of the list takes its listener along.
    void participantsAndPublishers()
    {
        JoinedManager joined;
        Manager &manager = joined.manager;
        ScriptedGateway &gateway = joined.gateway;
        const DeviceDescription wanted = remoteDevice(QStringLiteral("hub-b"));
        const DeviceDescription other = remoteDevice(QStringLiteral("hub-c"));
        // The wish is recorded and the participant list requested; no listener is attached until
        // the answer shows a publisher for this device.
        manager.listenToDevice(wanted);
        const QVariantMap list = gateway.takeRequest("listparticipants");
        QSignalSpy updates(&manager, &TLAbstractJanusManager::didUpdateParticipantsSignal);
        auto participant = [](qlonglong id, const QString &display, bool publisher) {
            return QVariantMap {{"id", id}, {"display", display}, {"publisher", publisher}};
        };
        gateway.answerPlugin(list, "success",
                             {{"videoroom", "participants"},
                              {"participants", QVariantList {participant(21, identifier, false),
                                                             participant(50, "hub-b", false),
                                                             participant(51, wanted.toJson(), true),
                                                             participant(52, other.toJson(), true)}}});
        QCOMPARE(updates.count(), 1);
        // Four entries come in and three remain: number 21 is the manager's own. Of those three,
        // 51 and 52 are marked as publishers; 50 is a machine that sends nothing.
        QCOMPARE(manager.participants().size(), 3);
        QCOMPARE(manager.publishers().size(), 2);
        // Only the wanted device is received: one listener handle, joining as a subscriber.
        QCOMPARE(manager.handlers().size(), 2);
        const QVariantMap attach = gateway.takeRequest("attach");
        gateway.answer(attach, {{"janus", "success"}, {"data", QVariantMap {{"id", 60}}}});
        const QVariantMap join = gateway.takeRequest("join");
        // A listener joins as "subscriber" and names the publisher by "feed", which is the id from
        // the list, 51. It sends no display, and the handle id, 60, is not part of the body.
        QCOMPARE(ScriptedGateway::body(join), overTheWire({{"request", "join"}, {"room", room}, {"ptype", "subscriber"}, {"feed", 51}}));

        // Known publishers are not added twice; a new wanted one is received.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"publishers", QVariantList {publisherEntry(51, wanted.toJson())}}});
        QCOMPARE(manager.publishers().size(), 2);
        QCOMPARE(manager.handlers().size(), 2);
        // This device is already known as publisher 52, so its listener is made at once, without
        // waiting for another list.
        manager.listenToDevice(other);
        QCOMPARE(manager.handlers().size(), 3);

        // Another machine joins and leaves; the wanted publisher is kicked out with its feed.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"joining", publisherEntry(53, "hub-d")}});
        QCOMPARE(manager.participants().size(), 4);
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"leaving", 53}});
        QCOMPARE(manager.participants().size(), 3);
        // Here "leaving" holds the text "ok" instead of an id: the gateway confirms the handle's
        // own leave. It must not remove anybody from the list.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"leaving", "ok"}});
        QCOMPARE(manager.participants().size(), 3);
        // A kick removes the participant, the publisher and the listener together. Left are
        // participants 50 and 52, publisher 52, and two handlers: the main one and the listener
        // for 52.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"kicked", 51}});
        QCOMPARE(manager.participants().size(), 2);
        QCOMPARE(manager.publishers().size(), 1);
        QCOMPARE(manager.handlers().size(), 2);

        // The other publisher unpublishes; its listener goes, its participant stays.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"unpublished", 52}});
        QCOMPARE(manager.publishers().size(), 0);
        QCOMPARE(manager.handlers().size(), 1);
        QCOMPARE(manager.participants().size(), 2);

        // A publisher that drops out of the next list is no longer received.
        manager.setListenToAllPublishers(true);
        gateway.answerPlugin(gateway.takeRequest("listparticipants"), "success",
                             {{"participants", QVariantList {participant(54, "not json", true)}}});
        QCOMPARE(manager.handlers().size(), 2);
        manager.setListenToAllPublishers(true);
        gateway.answerPlugin(gateway.takeRequest("listparticipants"), "success", {{"participants", QVariantList {}}});
        QCOMPARE(manager.handlers().size(), 1);
        QVERIFY(manager.publishers().isEmpty());
        // Stopping a device that is not listened to changes nothing.
        manager.stopListeningToDevice(remoteDevice("nobody"));
        // The devices to listen to are kept apart from the publishers at hand: the count stays at
        // three while publishers() is empty, so a device that comes back can be received again.
        QCOMPARE(manager.listenedDevices().size(), 3);

        // The lists are the session's: a new session starts without them and lists the room
        // once it is in.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"joining", publisherEntry(55, "hub-e")}});
        // A "publishers" event adds to the publishers but not to the participants, which is why
        // each list holds one entry here: 55 as participant, 56 as publisher.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"publishers", QVariantList {publisherEntry(56, "hub-f")}}});
        QCOMPARE(manager.participants().size(), 1);
        QCOMPARE(manager.publishers().size(), 1);
        gateway.startSession(session + 1);
        QVERIFY(manager.participants().isEmpty());
        QVERIFY(manager.publishers().isEmpty());
    }

    // An entry under the manager's identifier is its own; when managers share the identifier
    // (the clients of one gateway bridge), it is its own only when it carries the id one of its
    // handles joined with, or while one of its publishing handles has not joined yet.
    void entriesOfAnotherManagerWithTheSameIdentifier()
    {
        const auto entry = [](qlonglong id) {
            return QVariantMap {{"id", id}, {"display", identifier}, {"publisher", false}};
        };
        {
            // Without sharing, the display alone decides: both 21 and 22 carry the identifier, so
            // both are taken for the manager's own and left out.
            JoinedManager joined;
            joined.manager.setListenToAllPublishers(true);
            joined.gateway.answerPlugin(joined.gateway.takeRequest("listparticipants"), "success",
                                        {{"videoroom", "participants"}, {"participants", QVariantList {entry(21), entry(22)}}});
            QCOMPARE(joined.manager.participants().size(), 0);
        }
        JoinedManager joined;
        Manager &manager = joined.manager;
        ScriptedGateway &gateway = joined.gateway;
        manager.setIdentifierShared(true);
        manager.setListenToAllPublishers(true);
        gateway.answerPlugin(gateway.takeRequest("listparticipants"), "success",
                             {{"videoroom", "participants"}, {"participants", QVariantList {entry(21), entry(22)}}});
        // With sharing, the id decides as well: 21 is what the main handle joined with, so it is
        // dropped, and 22 belongs to another manager. No handle is on its way in, so the newcomer
        // 23 is kept too.
        QCOMPARE(manager.participants().size(), 1);
        QCOMPARE(manager.participants().constFirst().id, QVariant(22LL));
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"joining", entry(23)}});
        QCOMPARE(manager.participants().size(), 2);

        // A device handle on its way in: an entry under the identifier may be that handle, or
        // another manager's; a list taken meanwhile keeps neither.
        manager.publishDevice(remoteDevice(QStringLiteral("own")), false);
        gateway.attach(30);
        // The device's join is taken but left unanswered, which holds the handle in the state
        // where its id is unknown. Until the answer further down, entry 24 could be this very
        // handle.
        const QVariantMap deviceJoin = gateway.takeRequest("join");
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"joining", entry(24)}});
        QCOMPARE(manager.participants().size(), 2);
        manager.mainHandler()->requestParticipants();
        gateway.answerPlugin(gateway.takeRequest("listparticipants"), "success",
                             {{"videoroom", "participants"}, {"participants", QVariantList {entry(22), entry(24)}}});
        // The list replaces what was known, and both entries carry the ambiguous identifier, so
        // even 22, known a moment ago, disappears for now.
        QCOMPARE(manager.participants().size(), 0);
        // Once the handle is in, its id tells them apart: the room is listed again, and the
        // other managers' entries are back.
        gateway.sent.clear();
        gateway.answerPlugin(deviceJoin, "event",
                             {{"videoroom", "joined"}, {"id", 31}, {"publishers", QVariantList {}}});
        gateway.answerPlugin(gateway.takeRequest("listparticipants"), "success",
                             {{"videoroom", "participants"},
                              {"participants", QVariantList {entry(22), entry(24), entry(31)}}});
        // Ids 21 and 31 are now the manager's own, so 31 is dropped while 22 and 24 return in the
        // order of the list.
        QCOMPARE(manager.participants().size(), 2);
        QCOMPARE(manager.participants().at(1).id, QVariant(24LL));
    }

    // A gateway offer for a listener: it reaches a peer connection keyed by the publisher's
    // display (an "event" with "jsep" goes nowhere else), whose answer goes out as "start" and
    // whose candidates as "trickle"; the stream becomes a device object that goes with the feed.
    void listenerMedia()
    {
        JoinedManager joined;
        Manager &manager = joined.manager;
        ScriptedGateway &gateway = joined.gateway;
        const DeviceDescription wanted = remoteDevice(QStringLiteral("hub-b"));
        manager.listenToDevice(wanted);
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"publishers", QVariantList {publisherEntry(51, wanted.toJson())}}});
        gateway.attach(60);
        const QVariantMap join = gateway.takeRequest("join");

        // The publisher's side: a peer connection of our own that sends a synthetic picture.
        QSharedPointer<TLWebRTCManager> publisherSide = TLWebRTCManager::create();
        QList<QVariantMap> fromPublisher;
        connect(publisherSide.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [&](QVariantMap msg, QString) { fromPublisher.append(msg.value("signalMessage").toMap()); });
        QSharedPointer<TLPeerConnection> sender = publisherSide->peerConnection("publisher", false, true);
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
        source->start();
        sender->addStream(SyntheticVideoSource::createStream(source, "remote"));
        sender->requestRenegotiation(false);
        // The first message has to be the offer. Just that one is taken out; candidates that
        // follow it stay in the list for the loop below.
        QTRY_VERIFY_WITH_TIMEOUT(!fromPublisher.isEmpty() && fromPublisher.first().value("type") == "offer", 10000);
        const QVariantMap offer = fromPublisher.takeFirst();

        QSignalSpy added(&manager, &TLAbstractJanusManager::addDeviceObject);
        QSignalSpy removed(&manager, &TLAbstractJanusManager::removeDeviceObject);
        // The event deliberately carries both a description and a publisher entry, 71. If its
        // plugin data were read as well, publishers() would hold two entries instead of one.
        QVariantMap withJsep = overTheWire({{"janus", "event"},
                                            {"sender", 60},
                                            {"transaction", join.value("transaction")},
                                            {"jsep", offer},
                                            {"plugindata", QVariantMap {{"data", QVariantMap {{"publishers", QVariantList {publisherEntry(71, other().toJson())}}}}}}});
        manager.handleJanusMessage(withJsep);
        // Only the media side saw it: no publisher was added from its plugin data.
        QCOMPARE(manager.publishers().size(), 1);
        QVERIFY(manager.webRTCManager()->peerConnection(wanted.toJson(), true, false));

        QTRY_VERIFY_WITH_TIMEOUT(gateway.requests().contains("start"), 10000);
        const QVariantMap start = gateway.takeRequest("start");
        QCOMPARE(ScriptedGateway::body(start), overTheWire({{"request", "start"}, {"room", room}}));
        QCOMPARE(start.value("handle_id"), QVariant(60.0));
        QCOMPARE(start.value("jsep").toMap().value("type").toString(), QStringLiteral("answer"));
        sender->handleSignalMessage(start.value("jsep").toMap());

        // Candidates go both ways until the stream has arrived and the manager's candidates went out.
        int trickles = 0;
        // Connecting takes an unknown number of exchanges, so the loop pumps messages both ways
        // and lets the event loop run for 50 ms each round. It ends once both conditions hold or
        // after 20 seconds; in the latter case the checks behind it fail.
        QElapsedTimer waited;
        waited.start();
        while ((added.isEmpty() || trickles == 0) && waited.elapsed() < 20000) {
            for (const QVariantMap &trickle : gateway.sent) {
                if (trickle.value("janus") != "trickle")
                    continue;
                const QVariantMap candidate = trickle.value("candidate").toMap();
                QVERIFY(candidate.contains("sdpMid") && candidate.contains("sdpMLineIndex"));
                ++trickles;
                // The same candidate has different key names on the two sides: the gateway's
                // sdpMid and sdpMLineIndex are "id" and "label" in the peer connection's own
                // messages. Candidates from the publisher side already have the latter form and
                // are passed on as they are.
                sender->handleSignalMessage({{"type", "candidate"},
                                             {"id", candidate.value("sdpMid")},
                                             {"label", candidate.value("sdpMLineIndex")},
                                             {"candidate", candidate.value("candidate")}});
            }
            gateway.sent.clear();
            for (const QVariantMap &candidate : fromPublisher) {
                if (candidate.value("type") == "candidate")
                    manager.webRTCManager()->peerConnection(wanted.toJson(), true, false)->handleSignalMessage(candidate);
            }
            fromPublisher.clear();
            QTest::qWait(50);
        }
        QVERIFY(trickles > 0);
        QCOMPARE(added.count(), 1);
        // A QPointer, because the manager deletes this object once the feed ends; it then turns
        // null, which the end of the test waits for.
        QPointer<DeviceObject> device = added.first().first().value<DeviceObject *>();
        QVERIFY(device);
        QCOMPARE(device->name, wanted.toJson());
        QVERIFY(qobject_cast<WebRTCDeviceObject *>(device)->stream());
        // The object is also registered with the shared DeviceHandler under the publisher's
        // display. That registry is outside the manager, so the entry has to be removed with the
        // feed, as checked below.
        QCOMPARE(DeviceHandler::Shared()->deviceObjectForIdentifier(wanted.toJson()), device.data());

        // A stream event for a peer connection that is gone is ignored.
        manager.OnStreamAddWithClientIdentifier(qobject_cast<WebRTCDeviceObject *>(device)->stream(), "gone");
        QCOMPARE(added.count(), 1);

        // The end of the feed undoes all of it: the signal is sent and the peer connection closed
        // at once, while the device object may be deleted only when the event loop runs, hence the
        // waiting check.
        gateway.roomEvent(mainHandle, {{"videoroom", "event"}, {"unpublished", 51}});
        QCOMPARE(removed.count(), 1);
        QVERIFY(!manager.webRTCManager()->peerConnection(wanted.toJson(), true, false));
        QTRY_VERIFY(!device);
        QVERIFY(!DeviceHandler::Shared()->deviceObjectForIdentifier(wanted.toJson()));
        source->stop();
    }

    // The gateway's input is checked, not asserted: a bad description is logged and dropped.
    void badJsepIsDropped()
    {
        JoinedManager joined;
        LogCapture log;
        // The first message is an offer without sdp, the second an answer for a handle that has no
        // peer connection. Neither may cause a request, an assertion report or a new peer
        // connection; the log line checked below belongs to the first.
        joined.gateway.deliver({{"janus", "event"}, {"sender", mainHandle}, {"jsep", QVariantMap {{"type", "offer"}}}});
        joined.gateway.deliver({{"janus", "event"}, {"sender", mainHandle}, {"jsep", QVariantMap {{"type", "answer"}, {"sdp", "v=0"}}}});
        QVERIFY(joined.gateway.sent.isEmpty());
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("without sdp")));
        QVERIFY(ApplicationLogging::instance()->lastAssertReportPath().isEmpty());
        QVERIFY(!joined.manager.webRTCManager()->peerConnection(QString::number(mainHandle), true, false));
    }

private:
    // The device of publisher 71 in listenerMedia, which must not end up in the list. In
    // participantsAndPublishers a local variable of the same name hides this function.
    static DeviceDescription other() { return remoteDevice(QStringLiteral("hub-e")); }
};

// A QCoreApplication supplies the event loop that the timers and waiting checks need. The moc file
// is included at the end because the Q_OBJECT class is defined in this source file and not in a
// header.
ORBICASTER_TEST_MAIN(TestJanusManager, QCoreApplication)
#include "tst_janusmanager.moc"
