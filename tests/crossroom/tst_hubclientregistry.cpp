// The hub role's rule for letting clients go, on its own: which admitted clients (and which peer
// connections nobody admitted) are due for release, from what the endpoints and the peer
// connections say, and the once-a-second report of them.

#include "TLHubClientRegistry.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Short, so that the time-out runs out within a test.
constexpr int timeout = 1000;

using Ice = TLHubClientRegistry::Ice;
using Route = TLHubClientRegistry::Route;

// When something happened: not at all, before the time-out (long ago), or just now.
enum When { Never, LongAgo, Lately };
// What became of the client's cast.
enum Cast { Casting, Withdrawn, CastAgain };
}

Q_DECLARE_METATYPE(Ice)
Q_DECLARE_METATYPE(Route)

class tst_HubClientRegistry : public QObject
{
    Q_OBJECT

private:
    QSet<QString> sockets;
    QHash<QString, TLHubClientRegistry::Peer> peerStates;
    QStringList peers;

    std::unique_ptr<TLHubClientRegistry> makeRegistry()
    {
        TLHubClientRegistry::Probes probes;
        probes.socketOpen = [this](const QString &identifier) { return sockets.contains(identifier); };
        probes.peer = [this](const QString &identifier) { return peerStates.value(identifier); };
        probes.peerIdentifiers = [this] { return peers; };
        return std::make_unique<TLHubClientRegistry>(probes, timeout);
    }

    void setPeer(const QString &identifier, Ice ice, qint64 msSinceHeard = -1)
    {
        TLHubClientRegistry::Peer peer;
        peer.ice = ice;
        peer.msSinceHeard = msSinceHeard;
        peerStates.insert(identifier, peer);
    }

private Q_SLOTS:
    void init()
    {
        sockets.clear();
        peerStates.clear();
        peers.clear();
    }

    // Signs of life decide: the socket on the WebSocket route; messages, media and ICE on the
    // broker route; ICE (not the settled exchange) for whether the peer connection is down.
    void releaseRule_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("socketOpen");
        // Last envelope or data-channel message of the client.
        QTest::addColumn<int>("message");
        QTest::addColumn<Ice>("ice");
        // Last media (or other traffic) on its peer connection.
        QTest::addColumn<int>("media");
        // The hub's last answer to it (or its peer connection made).
        QTest::addColumn<int>("answered");
        // The last moment its ICE was connected.
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("cast");
        QTest::addColumn<bool>("due");
        const auto row = [](const char *name, Route route, bool socketOpen, When message, Ice ice, When media,
                            When answered, When up, Cast cast, bool due) {
            QTest::newRow(name) << route << socketOpen << int(message) << ice << int(media) << int(answered)
                                << int(up) << int(cast) << due;
        };
        const Route ws = Route::WebSocket;
        const Route broker = Route::Broker;
        row("socket closed, ICE failed", ws, false, Lately, Ice::Failed, Never, Lately, Never, Casting, true);
        row("socket closed, no peer connection", ws, false, Lately, Ice::None, Never, Never, Never, Casting, true);
        row("socket closed, ICE connected", ws, false, LongAgo, Ice::Connected, LongAgo, LongAgo, LongAgo, Casting,
            false);
        row("socket closed, ICE trying since a recent answer", ws, false, Lately, Ice::Trying, Never, Lately, Never,
            Casting, false);
        row("socket closed, ICE never connected since the answer", ws, false, LongAgo, Ice::Trying, Never, LongAgo,
            Never, Casting, true);
        row("socket closed, ICE disconnected a moment ago", ws, false, LongAgo, Ice::Trying, LongAgo, LongAgo, Lately,
            Casting, false);
        row("socket closed, ICE disconnected for the whole time-out", ws, false, LongAgo, Ice::Trying, LongAgo,
            LongAgo, LongAgo, Casting, true);
        row("socket closed, ICE connected, cast withdrawn", ws, false, LongAgo, Ice::Connected, Lately, LongAgo,
            LongAgo, Withdrawn, false);
        row("socket closed, ICE disconnected a moment ago, cast withdrawn", ws, false, LongAgo, Ice::Trying, LongAgo,
            LongAgo, Lately, Withdrawn, true);
        row("socket closed, ICE disconnected a moment ago, cast withdrawn and cast again", ws, false, LongAgo,
            Ice::Trying, LongAgo, LongAgo, Lately, CastAgain, false);
        row("socket open, ICE failed", ws, true, LongAgo, Ice::Failed, Never, LongAgo, Never, Casting, false);
        row("socket open, ICE never connected since the answer", ws, true, LongAgo, Ice::Trying, Never, LongAgo, Never,
            Withdrawn, false);
        row("broker, message lately, ICE failed", broker, false, Lately, Ice::Failed, Never, LongAgo, Never, Casting,
            false);
        row("broker, silent, ICE failed", broker, false, LongAgo, Ice::Failed, LongAgo, LongAgo, LongAgo, Casting,
            true);
        row("broker, silent, no peer connection", broker, false, LongAgo, Ice::None, Never, Never, Never, Casting,
            true);
        row("broker, silent, ICE never connected since the answer", broker, false, LongAgo, Ice::Trying, Never,
            LongAgo, Never, Casting, true);
        row("broker, silent, ICE connected", broker, false, LongAgo, Ice::Connected, LongAgo, LongAgo, LongAgo,
            Casting, false);
        row("broker, silent, ICE connected, cast withdrawn", broker, false, LongAgo, Ice::Connected, LongAgo, LongAgo,
            LongAgo, Withdrawn, false);
        row("broker, silent, media until a moment ago", broker, false, LongAgo, Ice::Trying, Lately, LongAgo, LongAgo,
            Casting, false);
        row("broker, silent, ICE disconnected a moment ago", broker, false, LongAgo, Ice::Trying, LongAgo, LongAgo,
            Lately, Withdrawn, false);
        row("broker, silent, ICE disconnected for the whole time-out", broker, false, LongAgo, Ice::Trying, LongAgo,
            LongAgo, LongAgo, Casting, true);
        row("in process, silent, ICE failed", Route::Local, false, LongAgo, Ice::Failed, Never, LongAgo, Never,
            Casting, true);
        row("in process, silent, ICE connected", Route::Local, false, LongAgo, Ice::Connected, Never, LongAgo, LongAgo,
            Casting, false);
    }

    void releaseRule()
    {
        QFETCH(Route, route);
        QFETCH(bool, socketOpen);
        QFETCH(int, message);
        QFETCH(Ice, ice);
        QFETCH(int, media);
        QFETCH(int, answered);
        QFETCH(int, up);
        QFETCH(int, cast);
        QFETCH(bool, due);
        const auto registry = makeRegistry();
        const QString id = QStringLiteral("laptop");
        registry->admit(id, route);
        QVERIFY(registry->isAdmittedOver(id, route));
        if (socketOpen)
            sockets.insert(id);
        // What happened long ago happens before the time-out runs out.
        const auto happen = [&](When when) {
            if (message == when)
                registry->heard(id);
            if (answered == when)
                registry->notePeerAnswered(id);
            if (up == when)
                registry->notePeerUp(id);
        };
        happen(LongAgo);
        if (cast != Casting)
            registry->noteCastWithdrawn(id);
        QTest::qWait(timeout + 50);
        happen(Lately);
        if (cast == CastAgain)
            registry->noteCastStarted(id);
        setPeer(id, ice, media == Lately ? 0 : media == LongAgo ? timeout + 50 : -1);

        QCOMPARE(registry->isDueForRelease(id), due);
        QCOMPARE(registry->dueForRelease(), due ? QStringList {id} : QStringList());
    }

    // Anything heard from a broker client starts its silence again; only its own route counts
    // for signalling heard about it.
    void hearingKeepsABrokerClient()
    {
        const auto registry = makeRegistry();
        const QString id = QStringLiteral("laptop");
        registry->admit(id, Route::Broker);
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(timeout * 2 / 5);
            registry->heard(id);
        }
        QVERIFY(!registry->isGone(id));
        QTest::qWait(timeout * 2 / 5);
        registry->heardOver(id, Route::WebSocket);
        QTest::qWait(timeout * 3 / 5 + 50);
        QVERIFY(registry->isGone(id));
        registry->heardOver(id, Route::Broker);
        QVERIFY(!registry->isGone(id));
    }

    // The registry reports what is due, once a second, until the owner forgets it; a peer
    // connection that nobody admitted counts as gone. A client admitted again starts afresh, and
    // a peer connection the owner let go of has no time left.
    void reportsUntilForgotten()
    {
        const auto registry = makeRegistry();
        QSignalSpy due(registry.get(), &TLHubClientRegistry::releaseDue);
        const QString left = QStringLiteral("left");
        const QString stays = QStringLiteral("stays");
        const QString stray = QStringLiteral("stray");
        registry->admit(left, Route::WebSocket);
        registry->admit(stays, Route::WebSocket);
        sockets.insert(stays);
        setPeer(left, Ice::Failed);
        setPeer(stays, Ice::Failed);
        setPeer(stray, Ice::Failed);
        peers = QStringList {left, stays, stray};
        QTRY_VERIFY_WITH_TIMEOUT(due.count() >= 2, 5000);
        QSet<QString> reported;
        for (const QList<QVariant> &call : qAsConst(due))
            reported.insert(call.at(0).toString());
        QCOMPARE(reported, (QSet<QString> {left, stray}));

        registry->forget(left);
        peers = QStringList {stays};
        due.clear();
        QTest::qWait(2 * TLHubClientRegistry::sweepIntervalMs + 100);
        QCOMPARE(due.count(), 0);

        // Comes back: admitted as new, with nothing of its earlier withdrawal.
        registry->notePeerAnswered(stays);
        setPeer(stays, Ice::Trying);
        registry->noteCastWithdrawn(stays);
        sockets.remove(stays);
        QVERIFY(registry->isDueForRelease(stays));
        registry->admit(stays, Route::Broker);
        QVERIFY(!registry->isDueForRelease(stays));
        QCOMPARE(registry->route(stays), Route::Broker);
        QCOMPARE(registry->route(left), Route::Local);
        QVERIFY(!registry->isPeerDown(stays));
        registry->forgetPeer(stays);
        QVERIFY(registry->isPeerDown(stays));
    }
};

ORBICASTER_TEST_MAIN(tst_HubClientRegistry, QCoreApplication)
#include "tst_hubclientregistry.moc"
