// The hub conference on a scripted gateway: its pinned room, and the viewers that make it show
// the hub's screen.

#include "CaptureInfo.h"
#include "JanusTestSupport.h"
#include "TLJanusVideoConferenceManager.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using Manager = SyntheticDevices<TLAbstractJanusManager>;

constexpr qlonglong session = 555;
constexpr qlonglong mainHandle = 31;
constexpr qlonglong room = 4321;
const QString hubIdentifier = QStringLiteral("hub-host");

QVariantMap participant(qlonglong id, const QString &display = QString())
{
    QVariantMap entry {{QStringLiteral("id"), id}};
    if (!display.isEmpty())
        entry.insert(QStringLiteral("display"), display);
    return entry;
}

DeviceDescription hubScreen()
{
    DeviceDescription device(new CaptureInfo(QStringLiteral("0"), QStringLiteral("Screen 1"), CaptureInfo::Desktop));
    device.host = hubIdentifier;
    return device;
}

}

class TestJanusConference : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerWebRTCMetaTypes(); }

    // The room is made with the conference's pin and joined with it; until the gateway answered,
    // the conference names no room (room 0 would tell laptops to make rooms of their own).
    // Then: viewers are the room's members that publish nothing and have a name; the first one
    // makes the hub show its screen once, without audio, however many come and go after it, and
    // the last one leaving takes it down again. The hub's own handles never count.
    void pinnedRoomAndViewers()
    {
        auto *manager = new Manager(hubIdentifier, QString(), 0);
        TLJanusVideoConferenceManager conference(hubScreen());
        ScriptedGateway gateway(manager);
        conference.startWith(manager);
        QVERIFY(conference.room().isNull());
        QCOMPARE(conference.pin().size(), TLJanusVideoConferenceManager::pinLength);
        QCOMPARE(conference.property("pin").toString(), conference.pin());
        QCOMPARE(conference.screenCaptureDeviceName(), hubScreen().toJson());

        // Another conference draws another pin.
        TLJanusVideoConferenceManager other(hubScreen());
        other.startWith(new Manager(hubIdentifier, QString(), 0));
        QVERIFY(other.pin() != conference.pin());

        QSignalSpy roomSpy(&conference, &TLJanusVideoConferenceManager::didUpdateRoomSignal);
        gateway.startSession(session);
        gateway.attach(mainHandle);
        const QVariantMap create = gateway.takeRequest(QStringLiteral("create"));
        QCOMPARE(ScriptedGateway::body(create).value(QStringLiteral("pin")).toString(), conference.pin());
        QVERIFY(conference.room().isNull());
        gateway.answerPlugin(create, QStringLiteral("success"),
                             {{QStringLiteral("videoroom"), QStringLiteral("created")}, {QStringLiteral("room"), room}});
        QCOMPARE(roomSpy.count(), 1);
        QCOMPARE(conference.room().toLongLong(), room);
        QCOMPARE(conference.property("room").toLongLong(), room);
        const QVariantMap join = gateway.takeRequest(QStringLiteral("join"));
        QCOMPARE(ScriptedGateway::body(join).value(QStringLiteral("pin")).toString(), conference.pin());
        gateway.answerPlugin(join, QStringLiteral("event"),
                             {{QStringLiteral("videoroom"), QStringLiteral("joined")},
                              {QStringLiteral("id"), 21},
                              {QStringLiteral("publishers"), QVariantList()}});
        gateway.sent.clear();

        const auto publishes = [&] { return gateway.requests().count(QStringLiteral("attach")); };
        const auto event = [&](const QString &kind, const QVariant &value) {
            gateway.roomEvent(mainHandle, {{QStringLiteral("videoroom"), QStringLiteral("event")}, {kind, value}});
        };
        const QString joining = QStringLiteral("joining");
        const QString leaving = QStringLiteral("leaving");

        // Nameless, or the hub itself: no viewer.
        event(joining, participant(40));
        event(joining, participant(45, hubIdentifier));
        QCOMPARE(conference.viewerCount(), 0);
        QVERIFY(!conference.isStarted());
        QCOMPARE(publishes(), 0);

        event(joining, participant(41, QStringLiteral("laptop-1")));
        QCOMPARE(conference.viewerCount(), 1);
        QVERIFY(conference.isStarted());
        QCOMPARE(publishes(), 1);
        QCOMPARE(manager->publishedDevices(), QList<DeviceDescription> {hubScreen()});
        // Viewers publish nothing: the hub subscribes to nobody in its room.
        QVERIFY(!manager->listenToAllPublishers());

        event(joining, participant(42, QStringLiteral("laptop-2")));
        event(leaving, 41);
        QCOMPARE(conference.viewerCount(), 1);
        event(joining, participant(43, QStringLiteral("laptop-3")));
        QCOMPARE(conference.viewerCount(), 2);
        QCOMPARE(publishes(), 1);

        event(leaving, 42);
        event(leaving, 43);
        QCOMPARE(conference.viewerCount(), 0);
        QVERIFY(!conference.isStarted());
        QVERIFY(manager->publishedDevices().isEmpty());

        // A new first viewer shows the screen again.
        event(joining, participant(44, QStringLiteral("laptop-4")));
        QCOMPARE(publishes(), 2);
        QCOMPARE(manager->publishedDevices().size(), 1);
    }

    // Without a gateway address there is no conference: no client, no room, no pin.
    void noAddressNoConference()
    {
        TLJanusVideoConferenceManager conference(hubScreen());
        conference.start();
        QVERIFY(!conference.manager());
        QVERIFY(conference.room().isNull());
        QVERIFY(conference.janusAddress().isEmpty());
        QVERIFY(conference.pin().isEmpty());
    }
};

ORBICASTER_TEST_MAIN(TestJanusConference, QCoreApplication)
#include "tst_janusconference.moc"
