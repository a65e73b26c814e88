// The hub role's rule for letting clients go, on its own: which admitted clients (and which peer
// connections nobody admitted) are due for release, from what the endpoints and the peer
// connections say, and the once-a-second report of them.

#include "TLHubClientRegistry.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Short, so that the silence of a broker client runs out within a test.
constexpr int silence = 1000;
}

class tst_HubClientRegistry : public QObject
{
    Q_OBJECT

private:
    QSet<QString> sockets;
    QSet<QString> connectedPeers;
    QStringList peers;

    std::unique_ptr<TLHubClientRegistry> makeRegistry()
    {
        TLHubClientRegistry::Probes probes;
        probes.socketOpen = [this](const QString &identifier) { return sockets.contains(identifier); };
        probes.peerConnected = [this](const QString &identifier) { return connectedPeers.contains(identifier); };
        probes.peerIdentifiers = [this] { return peers; };
        return std::make_unique<TLHubClientRegistry>(probes, silence);
    }

private Q_SLOTS:
    void init()
    {
        sockets.clear();
        connectedPeers.clear();
        peers.clear();
    }

    void releaseRule_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<bool>("socketOpen");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("peerConnected");
        QTest::addColumn<bool>("castWithdrawn");
        QTest::addColumn<bool>("due");
        const int ws = int(TLHubClientRegistry::Route::WebSocket);
        const int broker = int(TLHubClientRegistry::Route::Broker);
        const int local = int(TLHubClientRegistry::Route::Local);
        QTest::newRow("socket closed, peer down") << ws << false << false << false << false << true;
        QTest::newRow("socket closed, peer up") << ws << false << false << true << false << false;
        QTest::newRow("socket closed, peer up, cast withdrawn") << ws << false << false << true << true << true;
        QTest::newRow("socket open, peer down") << ws << true << true << false << false << false;
        QTest::newRow("socket open, cast withdrawn") << ws << true << true << true << true << false;
        QTest::newRow("broker, heard lately, peer down") << broker << false << false << false << false << false;
        QTest::newRow("broker, silent, peer down") << broker << false << true << false << false << true;
        QTest::newRow("broker, silent, peer up") << broker << false << true << true << false << false;
        QTest::newRow("broker, silent, peer up, cast withdrawn") << broker << false << true << true << true << true;
        QTest::newRow("in process, silent, peer down") << local << false << true << false << false << true;
    }

    void releaseRule()
    {
        QFETCH(int, route);
        QFETCH(bool, socketOpen);
        QFETCH(bool, silent);
        QFETCH(bool, peerConnected);
        QFETCH(bool, castWithdrawn);
        QFETCH(bool, due);
        const auto registry = makeRegistry();
        const QString id = QStringLiteral("laptop");
        registry->admit(id, TLHubClientRegistry::Route(route));
        QVERIFY(registry->isAdmittedOver(id, TLHubClientRegistry::Route(route)));
        if (socketOpen)
            sockets.insert(id);
        if (peerConnected)
            connectedPeers.insert(id);
        if (castWithdrawn)
            registry->noteCastWithdrawn(id);
        if (silent)
            QTest::qWait(silence + 50);
        QCOMPARE(registry->isDueForRelease(id), due);
        QCOMPARE(registry->dueForRelease(), due ? QStringList {id} : QStringList());
    }

    // Anything heard from a broker client starts its silence again; only its own route counts
    // for signalling heard about it.
    void hearingKeepsABrokerClient()
    {
        const auto registry = makeRegistry();
        const QString id = QStringLiteral("laptop");
        registry->admit(id, TLHubClientRegistry::Route::Broker);
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(silence * 2 / 5);
            registry->heard(id);
        }
        QVERIFY(!registry->isGone(id));
        QTest::qWait(silence * 2 / 5);
        registry->heardOver(id, TLHubClientRegistry::Route::WebSocket);
        QTest::qWait(silence * 3 / 5 + 50);
        QVERIFY(registry->isGone(id));
        registry->heardOver(id, TLHubClientRegistry::Route::Broker);
        QVERIFY(!registry->isGone(id));
    }

    // The registry reports what is due, once a second, until the owner forgets it; a peer
    // connection that nobody admitted counts as gone. A client admitted again starts afresh.
    void reportsUntilForgotten()
    {
        const auto registry = makeRegistry();
        QSignalSpy due(registry.get(), &TLHubClientRegistry::releaseDue);
        const QString left = QStringLiteral("left");
        const QString stays = QStringLiteral("stays");
        const QString stray = QStringLiteral("stray");
        registry->admit(left, TLHubClientRegistry::Route::WebSocket);
        registry->admit(stays, TLHubClientRegistry::Route::WebSocket);
        sockets.insert(stays);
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
        registry->noteCastWithdrawn(stays);
        sockets.remove(stays);
        connectedPeers.insert(stays);
        QVERIFY(registry->isDueForRelease(stays));
        registry->admit(stays, TLHubClientRegistry::Route::Broker);
        QVERIFY(!registry->isDueForRelease(stays));
        QCOMPARE(registry->route(stays), TLHubClientRegistry::Route::Broker);
        QCOMPARE(registry->route(left), TLHubClientRegistry::Route::Local);
    }
};

ORBICASTER_TEST_MAIN(tst_HubClientRegistry, QCoreApplication)
#include "tst_hubclientregistry.moc"
