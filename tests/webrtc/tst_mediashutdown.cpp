// The end of the media layer at quit, in one process: TLWebRTCManager::shutdown closes the peer
// connections of every manager (a connected pair on the test network among them), detaches the
// library's logging from Qt's, and lets no factory be made afterwards. It cannot be undone, so
// it has a process of its own.

#include "MessageEnvelope.h"
#include "QtMessageCapture.h"
#include "SharedPeerConnectionFactory.h"
#include "TLDataChannel.h"
#include "TLPeerConnectionPrivate.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

#include <rtc_base/logging.h>

#include <thread>

namespace {

constexpr int negotiationTimeoutMs = 30000;

TLPeerConnectionPrivate *native(const QSharedPointer<TLPeerConnection> &pc)
{
    return qobject_cast<TLPeerConnectionPrivate *>(pc.data());
}

bool channelUp(const QSharedPointer<TLPeerConnection> &pc)
{
    return pc && native(pc)->negotiatedDataChannel() && native(pc)->negotiatedDataChannel()->isReady();
}

// A line of the library's own, from a thread that Qt knows nothing of, as the library's network
// thread writes its lines.
void logFromLibraryThread(const QString &text)
{
    const std::string line = text.toStdString();
    std::thread([&line] { RTC_LOG(LS_WARNING) << line; }).join();
}

// Hands what one manager emits for the other to it in an envelope naming the sender, one
// event-loop turn later, as a transport does.
void relay(QObject *context, const QSharedPointer<TLWebRTCManager> &from, const QSharedPointer<TLWebRTCManager> &to,
           const QString &fromIdentifier)
{
    QObject::connect(from.data(), &TLWebRTCManager::signalMessageToClientIdentifier, context,
                     [context, to, fromIdentifier](const QVariantMap &msg, const QString &) {
                         QVariantMap envelope = msg;
                         envelope.insert(MessageEnvelope::metaKey,
                                         QVariantMap {{QStringLiteral("identifier"), fromIdentifier}});
                         QMetaObject::invokeMethod(
                             context, [to, envelope] { to->handleSignalMessage(envelope); }, Qt::QueuedConnection);
                     });
}

}

class TestMediaShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ORBICASTER_TEST_ADDRESS_A"))
            QSKIP("needs the test network namespace (scripts/test.sh)");
        // No ICE servers: host candidates on the test network's addresses only.
        QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
        QSettings().sync();
    }

    void shutdownClosesEveryConnectionAndSilencesTheLibrary()
    {
        QtMessageCapture log;
        const QString laptopId = QStringLiteral("laptop-oc");
        const QString hubId = QStringLiteral("hub");
        const QSharedPointer<TLWebRTCManager> laptop = TLWebRTCManager::create();
        const QSharedPointer<TLWebRTCManager> hub = TLWebRTCManager::create();
        // Gone first, with every connection made below.
        QObject wiring;
        relay(&wiring, laptop, hub, laptopId);
        relay(&wiring, hub, laptop, hubId);
        connect(hub.data(), &TLWebRTCManager::requestRenegotiationWithClientIdentifier, &wiring,
                [&laptop, &hubId] {
                    if (const QSharedPointer<TLPeerConnection> pc = laptop->peerConnection(hubId, false, false))
                        pc->requestRenegotiation(false);
                });

        const QSharedPointer<TLPeerConnection> laptopSide = laptop->peerConnection(hubId, false, true);
        laptopSide->requestRenegotiation(false);
        QTRY_VERIFY_WITH_TIMEOUT(channelUp(laptopSide) && channelUp(hub->peerConnection(laptopId, false, false)),
                                 negotiationTimeoutMs);
        const QSharedPointer<TLPeerConnection> hubSide = hub->peerConnection(laptopId, false, false);

        // A third manager whose owner never closes its connection, as a process-wide one at quit.
        const QSharedPointer<TLWebRTCManager> idle = TLWebRTCManager::create();
        const QSharedPointer<TLPeerConnection> idleSide = idle->peerConnection(QStringLiteral("idle"), true, true);
        QVERIFY(!native(idleSide)->isClosed());

        const QString before = QStringLiteral("library line before shutdown");
        logFromLibraryThread(before);
        QCOMPARE(log.count(before), 1);

        TLWebRTCManager::shutdown();

        for (const auto &pc : {laptopSide, hubSide, idleSide})
            QVERIFY2(native(pc)->isClosed(), qPrintable(native(pc)->description()));
        QVERIFY(!laptop->peerConnection(hubId, false, false));
        QVERIFY(!hub->peerConnection(laptopId, false, false));
        QVERIFY(!idle->peerConnection(QStringLiteral("idle"), false, false));

        const QString after = QStringLiteral("library line after shutdown");
        logFromLibraryThread(after);
        QCOMPARE(log.count(after), 0);

        // Nothing comes up again: a late request gets no factory and a connection that is closed.
        SharedPeerConnectionFactory *factory = SharedPeerConnectionFactory::instance();
        QVERIFY(factory->isShutDown());
        QVERIFY(!factory->hasFactory());
        QVERIFY(!factory->peerConnectionFactory());
        const QSharedPointer<TLPeerConnection> late = laptop->peerConnection(QStringLiteral("late"), false, true);
        QVERIFY(late && native(late)->isClosed());
        laptop->removePeerConnection(QStringLiteral("late"));
    }
};

ORBICASTER_TEST_MAIN(TestMediaShutdown, QCoreApplication)

#include "tst_mediashutdown.moc"
