// Two WebRTC managers in one process, one on the side that makes offers (the laptop) and one on
// the answering side (the hub), over real peer connections on the test network. Their signalling
// travels through a small in-process transport that wraps every message in an envelope, as a
// real transport does, and hands it to the other manager's handleSignalMessage one event-loop
// turn later.

#include "DeviceHandler.h"
#include "FileManager.h"
#include "LogCapture.h"
#include "MessageEnvelope.h"
#include "PeerConnectionStatsCollector.h"
#include "QtMessageCapture.h"
#include "RejectedSectionAnswer.h"
#include "RemoteDescriptionCheck.h"
#include "SampleOffer.h"
#include "SharedPeerConnectionFactory.h"
#include "SyntheticVideoSource.h"
#include "TLDataChannel.h"
#include "TLMediaStreamPrivate.h"
#include "TLPeerConnectionPrivate.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"
#include "TLWebSocketServer.h"
#include "TestEnvironment.h"
#include "TestVideoSurface.h"
#include "WebRTCDeviceObject.h"
#include "WebRTCFrameProvider.h"
#include "WebSocketClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTimer>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

#include <api/jsep.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>

namespace {

const QString laptopId = QStringLiteral("laptop-oc");
const QString hubId = QStringLiteral("hub");
constexpr int negotiationTimeoutMs = 15000;

bool isProbe(const QByteArray &buffer)
{
    return QJsonDocument::fromJson(buffer).object().value(QStringLiteral("check")).toString()
           == QLatin1String("OutOfBandNegotiatedCheck");
}

QString signalType(const QVariantMap &msg)
{
    return msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type")).toString();
}

QString iceUfrag(const QString &sdp)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("a=ice-ufrag:(\\S+)")).match(sdp);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool signallingStable(const QSharedPointer<TLPeerConnection> &pc)
{
    auto *native = qobject_cast<TLPeerConnectionPrivate *>(pc.data());
    return native && native->nativeConnection()
           && native->nativeConnection()->signaling_state() == webrtc::PeerConnectionInterface::kStable;
}

// What one manager tells its owner.
struct Inbox
{
    QList<QByteArray> data;
    QList<QSharedPointer<TLMediaStream>> addedStreams;
    QList<QSharedPointer<TLMediaStream>> removedStreams;
    QStringList connected;
    QStringList disconnected;

    // Everything but the channel probes.
    QList<QByteArray> messages() const
    {
        QList<QByteArray> result;
        for (const QByteArray &buffer : data) {
            if (!isProbe(buffer))
                result.append(buffer);
        }
        return result;
    }
    int probes() const { return int(std::count_if(data.begin(), data.end(), isProbe)); }
};

// The two managers and the transport between them. The laptop side holds its peer connection to
// the hub; the hub side serves the laptop through handleSignalMessage, as the hub role does.
class Link : public QObject
{
public:
    // May hold a message back (return true); it is then the test's to deliver.
    using Filter = std::function<bool(const QVariantMap &msg)>;

    Link()
        : laptop(TLWebRTCManager::create())
        , hub(TLWebRTCManager::create())
    {
        follow(laptop, laptopInbox);
        follow(hub, hubInbox);
        connect(laptop.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &to) {
                    QCOMPARE(to, hubId);
                    laptopSent.append(msg);
                    if (!(laptopFilter && laptopFilter(msg)))
                        deliverToHub(msg);
                });
        connect(hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](const QVariantMap &msg, const QString &to) {
                    QCOMPARE(to, laptopId);
                    hubSent.append(msg);
                    if (!(hubFilter && hubFilter(msg)))
                        deliverToLaptop(msg);
                });
        // The hub asks the laptop to renegotiate; the laptop's session does it.
        connect(hub.data(), &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this,
                [this](const QString &id) {
                    QCOMPARE(id, laptopId);
                    ++renegotiationRequests;
                    if (laptopPeer)
                        laptopPeer->requestRenegotiation(false);
                });
    }

    ~Link() override
    {
        if (laptopPeer)
            laptop->removePeerConnection(hubId);
        if (hubPeer())
            hub->removePeerConnection(laptopId);
    }

    // The laptop makes its first offer.
    QSharedPointer<TLPeerConnection> start()
    {
        laptopPeer = laptop->peerConnection(hubId, false, true);
        laptopPeer->requestRenegotiation(false);
        return laptopPeer;
    }

    QSharedPointer<TLPeerConnection> hubPeer() const { return hub->peerConnection(laptopId, false, false); }

    static TLPeerConnectionPrivate *native(const QSharedPointer<TLPeerConnection> &pc)
    {
        return qobject_cast<TLPeerConnectionPrivate *>(pc.data());
    }

    // Both sides heard the other's probe on the pre-negotiated channel, and each has the
    // in-band channel the other announced.
    bool channelsUp() const
    {
        const QSharedPointer<TLPeerConnection> hubSide = hubPeer();
        return laptopPeer && hubSide && laptopInbox.probes() > 0 && hubInbox.probes() > 0
               && native(laptopPeer)->negotiatedDataChannel()->isReady()
               && native(hubSide)->negotiatedDataChannel()->isReady() && native(laptopPeer)->announcedDataChannel()
               && native(hubSide)->announcedDataChannel() && native(laptopPeer)->announcedDataChannel()->isReady()
               && native(hubSide)->announcedDataChannel()->isReady();
    }

    // Both sides connected with no offer left open: the state stays Connected through a later
    // exchange, so the signalling itself is asked as well.
    bool stable() const
    {
        const QSharedPointer<TLPeerConnection> hubSide = hubPeer();
        const auto settled = [](const QSharedPointer<TLPeerConnection> &pc) {
            return pc->connectionState() == TLPeerConnection::Connected && signallingStable(pc);
        };
        return laptopPeer && hubSide && settled(laptopPeer) && settled(hubSide);
    }

    void deliverToHub(const QVariantMap &msg)
    {
        QVariantMap envelope = msg;
        envelope.insert(MessageEnvelope::metaKey, QVariantMap{{QStringLiteral("identifier"), laptopId},
                                                              {QStringLiteral("displayName"), QStringLiteral("Laptop")}});
        QPointer<Link> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, envelope] {
                if (self)
                    self->hub->handleSignalMessage(envelope);
            },
            Qt::QueuedConnection);
    }

    void deliverToLaptop(const QVariantMap &msg)
    {
        QVariantMap envelope = msg;
        envelope.insert(MessageEnvelope::metaKey, QVariantMap{{QStringLiteral("identifier"), hubId}});
        QPointer<Link> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, envelope] {
                if (self)
                    self->laptop->handleSignalMessage(envelope);
            },
            Qt::QueuedConnection);
    }

    int count(const QList<QVariantMap> &sent, const QString &type) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [&type](const QVariantMap &m) { return signalType(m) == type; }));
    }

    QSharedPointer<TLWebRTCManager> laptop;
    QSharedPointer<TLWebRTCManager> hub;
    QSharedPointer<TLPeerConnection> laptopPeer;
    Inbox laptopInbox;
    Inbox hubInbox;
    QList<QVariantMap> laptopSent;
    QList<QVariantMap> hubSent;
    Filter laptopFilter;
    Filter hubFilter;
    int renegotiationRequests = 0;

private:
    void follow(const QSharedPointer<TLWebRTCManager> &manager, Inbox &inbox)
    {
        connect(manager.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [&inbox](const QByteArray &buffer, const QString &) { inbox.data.append(buffer); });
        connect(manager.data(), &TLWebRTCManager::streamAddWithClientIdentifier, this,
                [&inbox](const QSharedPointer<TLMediaStream> &stream, const QString &) { inbox.addedStreams.append(stream); });
        connect(manager.data(), &TLWebRTCManager::streamRemoveWithClientIdentifier, this,
                [&inbox](const QSharedPointer<TLMediaStream> &stream, const QString &) {
                    inbox.removedStreams.append(stream);
                });
        connect(manager.data(), &TLWebRTCManager::peerConnectionConnected, this,
                [&inbox](const QString &id) { inbox.connected.append(id); });
        connect(manager.data(), &TLWebRTCManager::peerConnectionDisconnected, this,
                [&inbox](const QString &id) { inbox.disconnected.append(id); });
    }
};

class FrameCounter : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        QMutexLocker locker(&m_mutex);
        ++m_frames;
        m_largest = m_largest.expandedTo(QSize(frame->width, frame->height));
    }
    int frames() const
    {
        QMutexLocker locker(&m_mutex);
        return m_frames;
    }
    // The encoder may scale a stream down when the machine is busy, never above the source.
    QSize largestSize() const
    {
        QMutexLocker locker(&m_mutex);
        return m_largest;
    }

private:
    mutable QMutex m_mutex;
    int m_frames = 0;
    QSize m_largest{0, 0};
};

// The answer without its last media section: one the library refuses however it is read.
QString withoutLastSection(const QString &sdp)
{
    const int last = sdp.lastIndexOf(QLatin1String("\r\nm="));
    return last < 0 ? sdp : sdp.left(last + 2);
}

// The ICE user fragment of the remote description a connection settled on.
QString settledRemoteUfrag(const QSharedPointer<TLPeerConnection> &pc)
{
    auto *native = qobject_cast<TLPeerConnectionPrivate *>(pc.data());
    if (!native || !native->nativeConnection())
        return QString();
    std::string sdp;
    const auto connection = native->nativeConnection();
    connection->signaling_thread()->BlockingCall([&connection, &sdp] {
        if (const webrtc::SessionDescriptionInterface *remote = connection->current_remote_description())
            remote->ToString(&sdp);
    });
    return iceUfrag(QString::fromStdString(sdp));
}

// The ICE user fragment of the last description of the type ("offer", "answer") among those sent.
QString lastUfrag(const QList<QVariantMap> &sent, const QString &type)
{
    for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
        if (signalType(*it) == type)
            return iceUfrag(it->value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString());
    }
    return QString();
}

QtMessageHandler testLogHandler = nullptr;

// QtTest's own output keeps warnings and worse: the trace of one negotiation runs to hundreds of
// lines, and QtTest stops printing after 2000 (the capture still sees every line).
void warningsOnly(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && testLogHandler)
        testLogHandler(type, context, message);
}

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using SampleOffer::offerWith;

}

class TestWebRTCManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No ICE servers: host candidates on the test network's addresses only.
        QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
        QSettings().sync();
        testLogHandler = qInstallMessageHandler(warningsOnly);
        m_log.reset(new QtMessageCapture);
    }

    void cleanup()
    {
        flushDeferredDeletes();
        m_log->clear();
    }

    void offerAnswerAndCandidatesBringBothDataChannelsUp()
    {
        Link link;
        QSignalSpy hubConnected(link.hub.data(), &TLWebRTCManager::peerConnectionConnected);
        link.start();

        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!link.laptopInbox.connected.isEmpty() && !link.hubInbox.connected.isEmpty(), negotiationTimeoutMs);
        QCOMPARE(hubConnected.first().first().toString(), laptopId);

        // One offer, one answer, candidates both ways; the hub side answers and never offers.
        QCOMPARE(link.count(link.laptopSent, QStringLiteral("offer")), 1);
        QCOMPARE(link.count(link.hubSent, QStringLiteral("answer")), 1);
        QCOMPARE(link.count(link.hubSent, QStringLiteral("offer")), 0);
        QVERIFY(link.count(link.laptopSent, QStringLiteral("candidate")) > 0);
        QVERIFY(link.count(link.hubSent, QStringLiteral("candidate")) > 0);
        for (const QVariantMap &msg : qAsConst(link.laptopSent)) {
            const QVariantMap inner = msg.value(QStringLiteral("signalMessage")).toMap();
            if (signalType(msg) == QLatin1String("candidate"))
                QVERIFY(inner.contains(QStringLiteral("id")) && inner.contains(QStringLiteral("label"))
                        && inner.value(QStringLiteral("candidate")).toString().startsWith(QLatin1String("candidate:")));
        }

        // The hub side knows the laptop by the envelope's identifier and display name.
        QCOMPARE(link.hubPeer()->displayName(), QStringLiteral("Laptop"));
        QVERIFY(Link::native(link.hubPeer())->isReceiving());

        // Each side's in-band channel reached the other under the agreed label.
        QCOMPARE(QByteArray::fromStdString(Link::native(link.hubPeer())->announcedDataChannel()->nativeChannel()->label()),
                 QByteArray("data_channel"));
        QCOMPARE(Link::native(link.laptopPeer)->negotiatedDataChannel()->nativeChannel()->id(),
                 TLDataChannel::NegotiatedChannelId);
        QCOMPARE(link.laptopInbox.data.first(), TLDataChannel::negotiationCheckMessage());
    }

    void messagesTravelBothWays()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);

        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        const QByteArray text = QByteArrayLiteral("{\n    \"request\": \"needSupportedFeatures\"\n}\n");
        // Starts like a file chunk but is one byte short of the magic: an ordinary message.
        const QByteArray almostChunk = QByteArray("\xFF\xFF", 2) + QByteArrayLiteral("zkdec");
        const QByteArray chunk = QByteArray("\xFF\xFF", 2) + QByteArrayLiteral("zkdeck") + QByteArray(64, '\0');

        link.laptopPeer->sendData(text, QString());
        link.laptopPeer->sendData(chunk, QString());
        link.laptopPeer->sendData(binary, QStringLiteral("label never travels"));
        link.laptopPeer->sendData(almostChunk, QString());
        link.hubPeer()->sendData(binary, QString());
        link.hubPeer()->sendData(text, QString());

        // A chunk goes to file transfer, and the owner hears only that one arrived.
        const QList<QByteArray> toHub{text, QByteArrayLiteral("{\"request\":\"receivingFile\"}"), binary, almostChunk};
        const QList<QByteArray> toLaptop{binary, text};
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), toHub, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.messages(), toLaptop, negotiationTimeoutMs);
        // This one's header is all zeros: file transfer refuses it.
        QVERIFY(m_log->count(QStringLiteral("File task error")) == 1);
    }

    // Whether the other side is there is told by ICE and by what comes from it, not by the
    // signalling state: a side that went away leaves the exchange settled, but ICE notices.
    void iceStateAndTrafficTellThatTheOtherSideIsThere()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        const QSharedPointer<TLPeerConnection> hubSide = link.hubPeer();
        QTRY_VERIFY_WITH_TIMEOUT(link.laptopPeer->isIceConnected() && hubSide->isIceConnected(), negotiationTimeoutMs);
        QVERIFY(link.laptopPeer->msSinceHeard() >= 0);

        // A message is a sign at once.
        QSignalSpy heard(hubSide.data(), &TLPeerConnection::heardFromPeer);
        QTest::qWait(600);
        QElapsedTimer sinceSent;
        sinceSent.start();
        link.laptopPeer->sendData("still here", QString());
        QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), negotiationTimeoutMs);
        const qint64 heardAgo = hubSide->msSinceHeard();
        QVERIFY2(heardAgo <= sinceSent.elapsed(), qPrintable(QString::number(heardAgo)));

        // Media alone is one too, as the statistics see it.
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 1, negotiationTimeoutMs);
        heard.clear();
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 2, 3 * PeerConnectionStatsCollector::intervalMs + 2000);

        // The laptop goes without a word: the hub's signalling stays settled, ICE does not.
        QSignalSpy iceStates(hubSide.data(), &TLPeerConnection::iceStateChanged);
        source->stop();
        link.laptop->removePeerConnection(hubId);
        link.laptopPeer.reset();
        QCOMPARE(hubSide->connectionState(), TLPeerConnection::Connected);
        QTRY_VERIFY_WITH_TIMEOUT(!hubSide->isIceConnected(), 3 * negotiationTimeoutMs);
        QVERIFY(!iceStates.isEmpty());
        QVERIFY(hubSide->iceState() == TLPeerConnection::IceDisconnected
                || hubSide->iceState() == TLPeerConnection::IceFailed
                || hubSide->iceState() == TLPeerConnection::IceClosed);
    }

    void renegotiationKeepsTheDataChannel_data()
    {
        QTest::addColumn<bool>("iceRestart");
        QTest::addColumn<bool>("askedByHub");
        QTest::newRow("laptop renegotiates") << false << false;
        QTest::newRow("laptop restarts ICE") << true << false;
        QTest::newRow("hub asks the laptop") << false << true;
    }

    void renegotiationKeepsTheDataChannel()
    {
        QFETCH(bool, iceRestart);
        QFETCH(bool, askedByHub);
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        const QString firstUfrag = iceUfrag(link.laptopSent.first().value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString());
        // A session whose transport carries is not connecting again because an offer is out.
        const QSharedPointer<TLPeerConnection> hubSide = link.hubPeer();
        QSignalSpy laptopStates(link.laptopPeer.data(), &TLPeerConnection::connectionStateChanged);
        QSignalSpy hubStates(hubSide.data(), &TLPeerConnection::connectionStateChanged);
        QSignalSpy laptopIce(link.laptopPeer.data(), &TLPeerConnection::iceStateChanged);
        QSignalSpy hubIce(hubSide.data(), &TLPeerConnection::iceStateChanged);

        if (askedByHub)
            link.hubPeer()->requestRenegotiation(false);
        else
            link.laptopPeer->requestRenegotiation(iceRestart);

        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.hubSent, QStringLiteral("answer")), 2, negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QCOMPARE(link.count(link.laptopSent, QStringLiteral("offer")), 2);
        QCOMPARE(link.count(link.hubSent, QStringLiteral("offer")), 0);
        QCOMPARE(link.renegotiationRequests, askedByHub ? 1 : 0);

        QVariantMap secondOffer;
        for (const QVariantMap &msg : qAsConst(link.laptopSent)) {
            if (signalType(msg) == QLatin1String("offer"))
                secondOffer = msg.value(QStringLiteral("signalMessage")).toMap();
        }
        const QString secondUfrag = iceUfrag(secondOffer.value(QStringLiteral("sdp")).toString());
        QVERIFY(!firstUfrag.isEmpty());
        QCOMPARE(secondUfrag != firstUfrag, iceRestart);

        link.laptopPeer->sendData("after renegotiation", QString());
        link.hubPeer()->sendData("after renegotiation too", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"after renegotiation"}, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.messages(), QList<QByteArray>{"after renegotiation too"},
                                  negotiationTimeoutMs);

        // A request while the laptop's offer is still out waits for the answer and is not lost.
        const int offersBefore = link.count(link.laptopSent, QStringLiteral("offer"));
        link.laptopFilter = [](const QVariantMap &msg) { return signalType(msg) == QLatin1String("offer"); };
        link.laptopPeer->requestRenegotiation(false);
        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.laptopSent, QStringLiteral("offer")), offersBefore + 1, negotiationTimeoutMs);
        QVERIFY(!signallingStable(link.laptopPeer));
        if (link.laptopPeer->isIceConnected())
            QCOMPARE(link.laptopPeer->connectionState(), TLPeerConnection::Connected);
        link.laptopFilter = nullptr;
        link.laptopPeer->requestRenegotiation(false); // re-sends the outstanding offer
        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.laptopSent, QStringLiteral("offer")), offersBefore + 2, negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.count(link.laptopSent, QStringLiteral("offer")) == offersBefore + 3
                                     && link.stable() && link.count(link.hubSent, QStringLiteral("answer")) >= 4,
                                 negotiationTimeoutMs);
        // An ICE restart may take the transport down for a moment; only then may either side say
        // it is connecting.
        const auto connecting = [](const QSignalSpy &states) {
            return std::any_of(states.begin(), states.end(), [](const QList<QVariant> &args) {
                return args.at(0).value<TLPeerConnection::ConnectionState>() == TLPeerConnection::Connecting;
            });
        };
        if (laptopIce.isEmpty())
            QVERIFY2(!connecting(laptopStates), "the laptop said connecting during a renegotiation");
        if (hubIce.isEmpty())
            QVERIFY2(!connecting(hubStates), "the hub said connecting during a renegotiation");
    }

    // The laptop sends its waiting offer again, and both copies reach the hub one right behind the
    // other, as after a cut of the network: the hub answers once, keeps its peer connection, and
    // the data channel carries on.
    void offerThatComesTwiceIsAnsweredOnce()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp() && link.stable(), negotiationTimeoutMs);
        const QSharedPointer<TLPeerConnection> hubSide = link.hubPeer();
        const int answers = link.count(link.hubSent, QStringLiteral("answer"));
        link.laptopFilter = [&link](const QVariantMap &msg) {
            if (signalType(msg) != QLatin1String("offer"))
                return false;
            link.deliverToHub(msg);
            link.deliverToHub(msg);
            return true;
        };
        link.laptopPeer->requestRenegotiation(true);
        QTRY_VERIFY_WITH_TIMEOUT(link.count(link.hubSent, QStringLiteral("answer")) > answers && link.stable(),
                                 negotiationTimeoutMs);
        link.laptopFilter = nullptr;

        link.laptopPeer->sendData("after the offer that came twice", QString());
        hubSide->sendData("answered once", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"after the offer that came twice"},
                                  negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.messages(), QList<QByteArray>{"answered once"}, negotiationTimeoutMs);
        QCOMPARE(link.hubPeer(), hubSide);
        QCOMPARE(link.count(link.hubSent, QStringLiteral("answer")), answers + 1);
    }

    void videoStreamIsAddedAndRemoved()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);

        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        source->start();
        const QSharedPointer<TLMediaStreamPrivate> local = SyntheticVideoSource::createStream(source, QStringLiteral("screen-1"));
        QVERIFY(local);
        link.laptopPeer->addStream(local);
        QCOMPARE(link.laptopPeer->localStream(), QSharedPointer<TLMediaStream>(local));

        // Adding a stream needs an offer; the laptop makes it by itself.
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 1, negotiationTimeoutMs);
        const QSharedPointer<TLMediaStream> remote = link.hubInbox.addedStreams.first();
        QCOMPARE(static_cast<TLMediaStreamPrivate *>(remote.data())->streamId(), QStringLiteral("screen-1"));
        QCOMPARE(link.hubPeer()->remoteStreams().size(), size_t(1));

        FrameCounter frames;
        remote->addVideoSink(&frames);
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= 10, negotiationTimeoutMs);
        QCOMPARE(frames.largestSize(), QSize(320, 240));

        // The data channel carries on beside the media.
        link.laptopPeer->sendData("with video", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"with video"}, negotiationTimeoutMs);

        link.laptopPeer->removeStream();
        QVERIFY(!link.laptopPeer->localStream());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.removedStreams.size(), 1, negotiationTimeoutMs);
        QCOMPARE(link.hubInbox.removedStreams.first(), remote);
        QVERIFY(link.hubPeer()->remoteStreams().empty());
        remote->removeVideoSink(&frames);

        // The stream can come back, and another one takes its place in one step, even while the
        // exchange that brought it back is still open.
        auto streamId = [](const QSharedPointer<TLMediaStream> &stream) {
            return static_cast<TLMediaStreamPrivate *>(stream.data())->streamId();
        };
        // The removal's own exchange must be over first: its answer, still on its way, would
        // otherwise be the one held below, and the laptop would never make the next offer.
        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.hubSent, QStringLiteral("answer")),
                                  link.count(link.laptopSent, QStringLiteral("offer")), negotiationTimeoutMs);
        QList<QVariantMap> heldAnswers;
        link.hubFilter = [&heldAnswers](const QVariantMap &msg) {
            if (signalType(msg) != QLatin1String("answer"))
                return false;
            heldAnswers.append(msg);
            return true;
        };
        link.laptopPeer->addStream(local);
        QTRY_COMPARE_WITH_TIMEOUT(heldAnswers.size(), 1, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 2, negotiationTimeoutMs);
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-2")));
        link.hubFilter = nullptr;
        link.deliverToLaptop(heldAnswers.takeFirst());
        QTRY_VERIFY2_WITH_TIMEOUT(link.hubInbox.addedStreams.size() == 3 && link.hubInbox.removedStreams.size() == 2,
                                  qPrintable(QStringLiteral("added %1, removed %2, offers %3, answers %4")
                                                 .arg(link.hubInbox.addedStreams.size())
                                                 .arg(link.hubInbox.removedStreams.size())
                                                 .arg(link.count(link.laptopSent, QStringLiteral("offer")))
                                                 .arg(link.count(link.hubSent, QStringLiteral("answer")))),
                                  negotiationTimeoutMs);
        QCOMPARE(streamId(link.hubInbox.removedStreams.at(1)), QStringLiteral("screen-1"));
        QCOMPARE(streamId(link.hubInbox.addedStreams.at(2)), QStringLiteral("screen-2"));
        QCOMPARE(link.hubPeer()->remoteStreams().size(), size_t(1));
        link.laptopPeer->removeStream();
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.removedStreams.size(), 3, negotiationTimeoutMs);
        QVERIFY(link.hubPeer()->remoteStreams().empty());
        source->stop();
    }

    // After a cast stops, the laptop's offer rejects the video section; a hub of another make
    // answers it with that section still in its BUNDLE group, with a port and "a=inactive". The
    // section is read as rejected: the exchange settles, the data channel carries on both ways,
    // and the next cast reaches the hub.
    void answerKeepingARejectedSectionIsReadAsRejected()
    {
        LogCapture log;
        Link link;
        QStringList kept;
        link.hubFilter = [&link, &kept](const QVariantMap &msg) {
            if (signalType(msg) != QLatin1String("answer"))
                return false;
            QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            QStringList mids;
            signal.insert(QStringLiteral("sdp"), RejectedSectionAnswer::keepInBundle(signal.value(QStringLiteral("sdp")).toString(), &mids));
            kept += mids;
            QVariantMap rewritten = msg;
            rewritten.insert(QStringLiteral("signalMessage"), signal);
            link.deliverToLaptop(rewritten);
            return true;
        };
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 1, negotiationTimeoutMs);
        QVERIFY(kept.isEmpty());

        link.laptopPeer->removeStream();
        QTRY_VERIFY_WITH_TIMEOUT(!kept.isEmpty(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.removedStreams.size(), 1, negotiationTimeoutMs);
        link.laptopPeer->sendData("after the stop", QString());
        link.hubPeer()->sendData("after the stop too", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"after the stop"}, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.messages(), QList<QByteArray>{"after the stop too"}, negotiationTimeoutMs);

        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-2")));
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 2, negotiationTimeoutMs);
        FrameCounter frames;
        link.hubInbox.addedStreams.last()->addVideoSink(&frames);
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= 10, negotiationTimeoutMs);
        link.hubInbox.addedStreams.last()->removeVideoSink(&frames);
        QVERIFY2(log.lines().filter(QStringLiteral("refused")).isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        source->stop();
    }

    // An answer to an ICE restart under a cast that is refused, by the library however it is
    // read (here one that lost a media section) or by this side's own checks before the library
    // sees it: the program's log says why, the offer is rolled back, and the cast and the data
    // channel carry on. The offer is made again, less and less often while the hub answers the
    // same way, and the first answer that is right is taken. The owner hears of each.
    void refusedAnswerIsRolledBackAndAskedAgainSlowly_data()
    {
        // How the answer is spoilt, and why it is refused (empty: the library's own reason).
        QTest::addColumn<QString>("spoilt");
        QTest::addColumn<QString>("because");
        QTest::newRow("refused by the library") << "section" << QString();
        QTest::newRow("a media section this side cannot handle")
            << "media" << "a media section this side cannot handle: m=text 9 UDP/TLS/RTP/SAVPF 98";
        QTest::newRow("an answer that cannot be parsed") << "parse" << "it cannot be parsed: ";
    }

    void refusedAnswerIsRolledBackAndAskedAgainSlowly()
    {
        QFETCH(QString, spoilt);
        QFETCH(QString, because);
        LogCapture log;
        Link link;
        bool refuse = false;
        link.hubFilter = [&link, &refuse, spoilt](const QVariantMap &msg) {
            if (!refuse || signalType(msg) != QLatin1String("answer"))
                return false;
            QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            const QString sdp = signal.value(QStringLiteral("sdp")).toString();
            if (spoilt == QLatin1String("section"))
                signal.insert(QStringLiteral("sdp"), withoutLastSection(sdp));
            else if (spoilt == QLatin1String("media"))
                signal.insert(QStringLiteral("sdp"), sdp + QStringLiteral("m=text 9 UDP/TLS/RTP/SAVPF 98\r\n"));
            else
                signal.insert(QStringLiteral("sdp"), QStringLiteral("x") + sdp.mid(1));
            QVariantMap rewritten = msg;
            rewritten.insert(QStringLiteral("signalMessage"), signal);
            link.deliverToLaptop(rewritten);
            return true;
        };
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 1, negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        FrameCounter frames;
        link.hubInbox.addedStreams.first()->addVideoSink(&frames);
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= 10, negotiationTimeoutMs);
        const QString ufrag = lastUfrag(link.laptopSent, QStringLiteral("offer"));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> offerTimes;
        link.laptopFilter = [&clock, &offerTimes](const QVariantMap &msg) {
            if (signalType(msg) == QLatin1String("offer"))
                offerTimes.append(clock.elapsed());
            return false;
        };

        QSignalSpy refused(link.laptopPeer.data(), &TLPeerConnection::answerRefused);
        QSignalSpy taken(link.laptopPeer.data(), &TLPeerConnection::answerTaken);
        refuse = true;
        link.laptopPeer->requestRenegotiation(true);
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("refused the answer")).isEmpty(), negotiationTimeoutMs);
        QString reason = because;
        if (reason.isEmpty()) {
            // The library's own reason, as the media layer's trace has it.
            const QStringList failures = m_log->lines().filter(QStringLiteral("set remote session description failed: "));
            QVERIFY(!failures.isEmpty());
            reason = failures.first().section(QStringLiteral("set remote session description failed: "), 1);
            QVERIFY(!reason.isEmpty());
            QVERIFY2(log.lines().filter(QStringLiteral("refused the answer")).first().endsWith(reason),
                     qPrintable(log.lines().join(QLatin1Char('\n'))));
        } else {
            QVERIFY2(log.lines().filter(QStringLiteral("refused the answer")).first().contains(reason),
                     qPrintable(log.lines().join(QLatin1Char('\n'))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, negotiationTimeoutMs);
        QVERIFY(refused.first().at(0).toString().contains(reason));

        // Settled again on the exchange before, which still carries the cast and the data.
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QVERIFY(link.laptopPeer->isIceConnected());
        const int framesThen = frames.frames();
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= framesThen + 10, negotiationTimeoutMs);
        link.laptopPeer->sendData("after the refusal", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"after the refusal"}, negotiationTimeoutMs);

        // Asked again, each time after a longer pause: 1 s, 2 s, 4 s.
        QTRY_VERIFY_WITH_TIMEOUT(offerTimes.size() >= 4, 3 * negotiationTimeoutMs);
        const QString gaps = QStringLiteral("offers at %1 ms").arg([&offerTimes] {
            QStringList times;
            for (qint64 at : offerTimes)
                times.append(QString::number(at));
            return times.join(QStringLiteral(", "));
        }());
        for (int i = 1; i < 4; ++i)
            QVERIFY2(offerTimes.at(i) - offerTimes.at(i - 1) >= (TLPeerConnectionPrivate::refusedAnswerRetryFirstMs << (i - 1)) * 9 / 10,
                     qPrintable(gaps));
        // Settled again after each one; each offer refused once (the offers counted include any
        // sent again while waiting for the answer).
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QVERIFY2(refused.count() >= 4 && refused.count() <= offerTimes.size(), qPrintable(gaps));
        QCOMPARE(taken.count(), 0);

        refuse = false;
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("the answer was taken after")).isEmpty(),
                                 2 * TLPeerConnectionPrivate::refusedAnswerRetryMostMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QCOMPARE(taken.count(), 1);
        QVERIFY(lastUfrag(link.laptopSent, QStringLiteral("offer")) != ufrag);
        const int framesAfter = frames.frames();
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= framesAfter + 10, negotiationTimeoutMs);
        link.hubInbox.addedStreams.first()->removeVideoSink(&frames);
        source->stop();
    }

    // An offer the hub leaves unanswered goes again after a whole wait. An offer asked for late
    // in the wait for that copy's answer (a lost heartbeat, the route back) sends the open offer
    // once more and gives its answer a whole wait again: the offer is given up only a whole wait
    // after its last copy, and however often it is asked for, it goes a bounded number of times.
    void everyCopyOfAnOfferGetsAWholeWait()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        constexpr int wait = TLPeerConnection::offerAnswerWaitMs;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> offersAt;
        qint64 givenUpAt = -1;
        link.laptopFilter = [&](const QVariantMap &msg) {
            if (signalType(msg) == QLatin1String("offer") && givenUpAt < 0)
                offersAt.append(clock.elapsed());
            return false;
        };
        // Every answer is lost on its way back.
        link.hubFilter = [](const QVariantMap &msg) { return signalType(msg) == QLatin1String("answer"); };
        QSignalSpy unanswered(link.laptopPeer.data(), &TLPeerConnection::offerUnanswered);
        connect(link.laptopPeer.data(), &TLPeerConnection::offerUnanswered, &link, [&] {
            if (givenUpAt < 0)
                givenUpAt = clock.elapsed();
        });
        const auto times = [&] {
            QStringList at;
            for (qint64 ms : qAsConst(offersAt))
                at.append(QString::number(ms));
            return QStringLiteral("offers at %1 ms, given up at %2 ms").arg(at.join(QStringLiteral(", "))).arg(givenUpAt);
        };

        link.laptopPeer->requestRenegotiation(false);
        QTRY_COMPARE_WITH_TIMEOUT(offersAt.size(), 2, wait + negotiationTimeoutMs);
        QTest::qWait(wait * 3 / 4);
        QVERIFY2(givenUpAt < 0, qPrintable(times()));
        link.laptopPeer->requestRenegotiation(false);
        QTRY_COMPARE_WITH_TIMEOUT(offersAt.size(), 3, negotiationTimeoutMs);
        // The bound: asked for once more, it does not go again.
        link.laptopPeer->requestRenegotiation(false);
        QTRY_VERIFY_WITH_TIMEOUT(givenUpAt >= 0, wait + negotiationTimeoutMs);
        QCOMPARE(unanswered.count(), 1);
        QVERIFY2(offersAt.size() == TLPeerConnection::offerSendsMost, qPrintable(times()));
        // Each copy the same offer; the wait's own copy only after a whole wait (less the time a
        // description takes to be written out), the give-up a whole wait after the last copy.
        QVERIFY2(offersAt.at(1) - offersAt.at(0) >= wait * 19 / 20, qPrintable(times()));
        QVERIFY2(givenUpAt - offersAt.at(2) >= wait * 19 / 20, qPrintable(times()));
        QStringList offers;
        for (const QVariantMap &msg : qAsConst(link.laptopSent)) {
            if (signalType(msg) == QLatin1String("offer"))
                offers.append(msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString());
        }
        QVERIFY(offers.size() >= 3);
        QCOMPARE(offers.at(offers.size() - 3), offers.at(offers.size() - 1));
    }

    // The hub's answer to an earlier offer (one that went twice, and whose second answer comes
    // late) arrives while our next offer waits for its own. Its sections differ from the next
    // offer's: it is left, neither taken nor counted as a refusal, and the offer settles on its
    // own answer. Its sections match, and both offers restarted ICE: it cannot be told apart and
    // is taken, but when the next offer's own answer follows with the hub's new credentials, ICE
    // is restarted, and the laptop ends up holding the credentials the hub uses.
    void lateAnswerToAnEarlierOfferSettlesNothing_data()
    {
        QTest::addColumn<bool>("restartsIce");
        QTest::newRow("the next offer brings a section") << false;
        QTest::newRow("both offers restart ICE") << true;
    }

    void lateAnswerToAnEarlierOfferSettlesNothing()
    {
        QFETCH(bool, restartsIce);
        LogCapture log;
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QList<QVariantMap> held;
        link.hubFilter = [&held](const QVariantMap &msg) {
            if (signalType(msg) != QLatin1String("answer"))
                return false;
            held.append(msg);
            return true;
        };
        QSignalSpy refused(link.laptopPeer.data(), &TLPeerConnection::answerRefused);
        QSignalSpy taken(link.laptopPeer.data(), &TLPeerConnection::answerTaken);

        // The first offer goes twice: the next offer is asked for while it waits, which sends the
        // open one again; the next follows once the first has its answer.
        const int offersFirst = link.count(link.laptopSent, QStringLiteral("offer"));
        link.laptopPeer->requestRenegotiation(restartsIce);
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, negotiationTimeoutMs);
        rtc::scoped_refptr<SyntheticVideoSource> source;
        if (restartsIce) {
            link.laptopPeer->requestRenegotiation(true);
        } else {
            source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
            source->start();
            link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.laptopSent, QStringLiteral("offer")), offersFirst + 2,
                                  negotiationTimeoutMs);
        const QVariantMap earlier = held.takeFirst();
        link.deliverToLaptop(earlier);
        QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 1, negotiationTimeoutMs);

        // The next offer's own answer, told from any answer to the copy by what it settles.
        const auto sdpOf = [](const QVariantMap &msg) {
            return msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString();
        };
        const auto ownAnswer = [&]() -> QVariantMap {
            for (const QVariantMap &msg : qAsConst(held)) {
                if (iceUfrag(sdpOf(msg)) != iceUfrag(sdpOf(earlier))
                    || sdpOf(msg).contains(QLatin1String("m=video")) != sdpOf(earlier).contains(QLatin1String("m=video")))
                    return msg;
            }
            return {};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!ownAnswer().isEmpty(), negotiationTimeoutMs);
        const QVariantMap own = ownAnswer();
        const int offersBefore = link.count(link.laptopSent, QStringLiteral("offer"));
        link.hubFilter = nullptr;
        link.deliverToLaptop(earlier);
        link.deliverToLaptop(own);

        if (restartsIce) {
            QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("answered an earlier one")).isEmpty(),
                                     negotiationTimeoutMs);
            // Restarted once more, settled on the hub's own answer this time.
            QTRY_COMPARE_WITH_TIMEOUT(link.count(link.laptopSent, QStringLiteral("offer")), offersBefore + 1,
                                      negotiationTimeoutMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("cannot be the one to our open offer")).isEmpty(),
                                     negotiationTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 2, negotiationTimeoutMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        QCOMPARE(refused.count(), 0);
        QVERIFY(!Link::native(link.laptopPeer)->isClosed());
        QTRY_COMPARE_WITH_TIMEOUT(settledRemoteUfrag(link.laptopPeer), lastUfrag(link.hubSent, QStringLiteral("answer")),
                                  negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.laptopPeer->isIceConnected(), negotiationTimeoutMs);
        link.laptopPeer->sendData("after the late answer", QString());
        QTRY_VERIFY_WITH_TIMEOUT(link.hubInbox.messages().contains("after the late answer"), negotiationTimeoutMs);
        if (source)
            source->stop();
    }

    // The session ends while a file from the hub still arrives (the connection closes after it)
    // and an offer of ours waits for its answer: from then on no offer is waited for or made. It
    // is not sent again, not given up (no rollback, no new offer that would go nowhere), and the
    // file keeps arriving until it is complete.
    void noOfferIsWaitedForOnceTheSessionEnded()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        auto *laptopSide = Link::native(link.laptopPeer);
        QSignalSpy received(link.laptop.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy lost(link.laptop.data(), &TLWebRTCManager::lostFileWithClientIdentifier);
        QSignalSpy unanswered(link.laptopPeer.data(), &TLPeerConnection::offerUnanswered);
        QSignalSpy closed(laptopSide, &TLPeerConnectionPrivate::closedAfterReceiving);
        const QPointer<TLPeerConnectionPrivate> watched(laptopSide);

        // A file from the hub has begun to arrive.
        const QUuid id = QUuid::createUuid();
        const QByteArray content(3 * int(FileManager::chunkPayloadSize), 'f');
        const qint64 count = FileManager::chunkCountFor(content.size());
        const auto chunk = [&](qint64 index) {
            return FileManager::buildChunk(id, index, count, QStringLiteral("arriving.bin"),
                                           content.mid(int(index * FileManager::chunkPayloadSize),
                                                       int(FileManager::chunkPayloadSize)));
        };
        link.hubPeer()->sendData(chunk(0), QString());
        QTRY_COMPARE_WITH_TIMEOUT(laptopSide->fileManager()->receivingCount(), 1, negotiationTimeoutMs);

        // An offer is out, its answer lost; then the session ends.
        const int answersBefore = link.count(link.hubSent, QStringLiteral("answer"));
        link.hubFilter = [](const QVariantMap &msg) { return signalType(msg) == QLatin1String("answer"); };
        link.laptopPeer->requestRenegotiation(false);
        QTRY_COMPARE_WITH_TIMEOUT(link.count(link.hubSent, QStringLiteral("answer")), answersBefore + 1,
                                  negotiationTimeoutMs);
        const int offersThen = link.count(link.laptopSent, QStringLiteral("offer"));
        laptopSide->closeAfterReceiving(60000, 90000);
        QVERIFY(laptopSide->isClosingAfterReceiving());

        // Past the wait, its copy's wait and the pause after a given-up offer.
        QTest::qWait(2 * TLPeerConnection::offerAnswerWaitMs + TLPeerConnection::refusedAnswerRetryFirstMs + 1500);
        QCOMPARE(unanswered.count(), 0);
        QCOMPARE(link.count(link.laptopSent, QStringLiteral("offer")), offersThen);
        QVERIFY(!watched.isNull() && watched->isClosingAfterReceiving());
        QCOMPARE(lost.count(), 0);

        // The rest of the file comes, and the connection closes with it complete.
        for (qint64 index = 1; index < count; ++index)
            link.hubPeer()->sendData(chunk(index), QString());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, negotiationTimeoutMs);
        QCOMPARE(lost.count(), 0);
    }

    // An answer the library refuses only while it applies it to its transports (here one that
    // leaves the DTLS roles open) leaves the library refusing every later description, the
    // rollback included: the connection says so and closes, and its owner is told, so that a new
    // one can take its place.
    void answerRefusedWhileAppliedClosesTheConnection()
    {
        LogCapture log;
        Link link;
        bool refuse = false;
        link.hubFilter = [&link, &refuse](const QVariantMap &msg) {
            if (!refuse || signalType(msg) != QLatin1String("answer"))
                return false;
            QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            signal.insert(QStringLiteral("sdp"), signal.value(QStringLiteral("sdp")).toString().replace(
                                                     QRegularExpression(QStringLiteral("a=setup:\\w+")),
                                                     QStringLiteral("a=setup:actpass")));
            QVariantMap rewritten = msg;
            rewritten.insert(QStringLiteral("signalMessage"), signal);
            link.deliverToLaptop(rewritten);
            return true;
        };
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);

        refuse = true;
        link.laptopPeer->requestRenegotiation(false);
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("refused the answer")).isEmpty(), negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.disconnected, QStringList{hubId}, negotiationTimeoutMs);
        QVERIFY2(!log.lines().filter(QStringLiteral("can no longer negotiate and closes")).isEmpty(),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(Link::native(link.laptopPeer)->isClosed());
        QVERIFY(!link.laptop->peerConnection(hubId, false, false));
    }

    // A sent stream's capture is asked for from addStream on, while the answer is still out
    // (the library's encoder attaches only after it), and no longer once the stream is removed
    // or the connection closes.
    void sentStreamIsCapturedFromAddStreamOn()
    {
        Link link;
        link.hubFilter = [](const QVariantMap &msg) { return signalType(msg) == QLatin1String("answer"); };
        link.start();
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        const QSharedPointer<TLMediaStreamPrivate> local = SyntheticVideoSource::createStream(source, QStringLiteral("screen-1"));
        QVERIFY(local);

        link.laptopPeer->addStream(local);
        QCOMPARE(local->videoSinkCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(link.count(link.hubSent, QStringLiteral("answer")) >= 1, negotiationTimeoutMs);
        QCOMPARE(local->videoSinkCount(), 1);
        link.laptopPeer->removeStream();
        QCOMPARE(local->videoSinkCount(), 0);

        link.laptopPeer->addStream(local);
        QCOMPARE(local->videoSinkCount(), 1);
        Link::native(link.laptopPeer)->close();
        QCOMPARE(local->videoSinkCount(), 0);
    }

    // The hub side turns the laptop's stream into a feed: the registered device hands out a
    // provider whose surface gets the decoded frames, whole.
    void remoteStreamBecomesAFeed()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);

        auto source = rtc::make_ref_counted<SyntheticVideoSource>(321, 243, 30);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("camera-1")));
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.addedStreams.size(), 1, negotiationTimeoutMs);

        DeviceHandler registry;
        WebRTCDeviceObject device;
        device.name = laptopId;
        device.setStream(link.hubInbox.addedStreams.first());
        registry.addDeviceObject(&device);
        DeviceObject *found = registry.deviceObjectForIdentifier(laptopId);
        QCOMPARE(found, &device);

        TestVideoSurface surface;
        QScopedPointer<DeviceFrameProvider> provider(found->createFrameProvider());
        QVERIFY(provider);
        provider->setVideoSurface(&surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface.presented >= 5, negotiationTimeoutMs);
        const QSize size = surface.lastFrame.size();
        QVERIFY(size.width() % 2 == 0 && size.height() % 2 == 0);
        QCOMPARE(surface.mappedBytes, size.width() * size.height() * 3 / 2);
        QCOMPARE(surface.planes.size(), 3);
        QCOMPARE(surface.planes.at(0).size(), size.width() * size.height());

        provider.reset();
        registry.removeDeviceObject(&device);
        link.laptopPeer->removeStream();
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.removedStreams.size(), 1, negotiationTimeoutMs);
        source->stop();
    }

    void statisticsAreLoggedAsRates()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        link.laptopPeer->sendData(QByteArray(20000, 'x'), QString());

        // Every four seconds per peer connection: two connections, two reports each.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(QStringLiteral("------- Peer connection stats ----")) >= 4, 20000);
        const QRegularExpression transportLine(
            QStringLiteral("^transport \\S+ bitrate sent=\\d+k?bps received=\\d+k?bps$"));
        QVERIFY(!m_log->lines().filter(transportLine).isEmpty());
    }

    void candidatesBeforeTheirDescriptionAreKept_data()
    {
        QTest::addColumn<bool>("atHub");
        QTest::newRow("laptop gets candidates before the answer") << false;
        QTest::newRow("hub gets candidates before the offer") << true;
    }

    void candidatesBeforeTheirDescriptionAreKept()
    {
        QFETCH(bool, atHub);
        Link link;
        QList<QVariantMap> held;
        int passedCandidates = 0;
        const QString heldType = atHub ? QStringLiteral("offer") : QStringLiteral("answer");
        Link::Filter holdDescription = [&](const QVariantMap &msg) {
            if (signalType(msg) == heldType) {
                held.append(msg);
                return true;
            }
            if (!held.isEmpty() && signalType(msg) == QLatin1String("candidate"))
                ++passedCandidates;
            return false;
        };
        if (atHub) {
            // The hub made its connection ahead, as a hub does that expects the laptop.
            link.hub->peerConnection(laptopId, true, true);
            link.laptopFilter = holdDescription;
        } else {
            link.hubFilter = holdDescription;
        }
        link.start();

        QTRY_VERIFY_WITH_TIMEOUT(passedCandidates > 0, negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(QStringLiteral("holding candidate until the remote description arrives")) > 0, negotiationTimeoutMs);
        QVERIFY(!link.channelsUp());

        if (atHub)
            link.deliverToHub(held.takeFirst());
        else
            link.deliverToLaptop(held.takeFirst());
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(QStringLiteral("candidate(s) that came before the description")) > 0, negotiationTimeoutMs);
        QCOMPARE(m_log->count(QStringLiteral("Failed to apply the received candidate")), 0);
    }

    void badSignallingIsRejected_data()
    {
        QTest::addColumn<bool>("toHub");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QVariant>("signal");
        QTest::addColumn<QString>("logged");

        const QVariantMap goodCandidate{{QStringLiteral("type"), QStringLiteral("candidate")},
                                        {QStringLiteral("id"), QStringLiteral("0")},
                                        {QStringLiteral("label"), 0},
                                        {QStringLiteral("candidate"),
                                         QStringLiteral("candidate:1 1 udp 2122260223 10.231.0.1 40000 typ host")}};
        auto without = [&](const QString &key) {
            QVariantMap map = goodCandidate;
            map.remove(key);
            return QVariant(map);
        };
        auto with = [&](const QVariantMap &changes) {
            QVariantMap map = goodCandidate;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                map.insert(it.key(), it.value());
            return QVariant(map);
        };
        auto description = [](const QString &type, const QVariant &sdp) {
            QVariantMap map{{QStringLiteral("type"), type}};
            if (sdp.isValid())
                map.insert(QStringLiteral("sdp"), sdp);
            return QVariant(map);
        };
        const QString bareSdp = QStringLiteral("v=0\r\no=- 1 1 IN IP4 10.231.0.1\r\ns=-\r\nt=0 0\r\n");

        QTest::newRow("no type") << true << laptopId << QVariant(QVariantMap{}) << "Unknown SDP type: ";
        QTest::newRow("unknown type") << false << hubId << QVariant(QVariantMap{{QStringLiteral("type"), QStringLiteral("bye")}})
                                      << "Unknown SDP type: bye";
        QTest::newRow("signal message not a map") << true << laptopId << QVariant(QStringLiteral("offer"))
                                                  << "Unknown SDP type: ";
        QTest::newRow("offer without sdp") << true << laptopId << description(QStringLiteral("offer"), QVariant())
                                           << "Can't parse received session description message.";
        QTest::newRow("answer with sdp not a text") << false << hubId
                                                    << description(QStringLiteral("answer"), QVariantMap{{"v", 0}})
                                                    << "Can't parse received session description message.";
        QTest::newRow("malformed sdp") << true << laptopId
                                       << description(QStringLiteral("offer"), QStringLiteral("v=0\r\nnot sdp at all\r\n"))
                                       << "SdpParseError was:";
        QTest::newRow("offer the connection cannot take") << true << laptopId << description(QStringLiteral("offer"), bareSdp)
                                                          << "set remote session description failed";
        QTest::newRow("answer while stable") << false << hubId << description(QStringLiteral("answer"), bareSdp)
                                             << "wrong state to use it";
        QTest::newRow("candidate without id") << true << laptopId << without(QStringLiteral("id"))
                                              << "Can't parse received message.";
        QTest::newRow("candidate without label") << false << hubId << without(QStringLiteral("label"))
                                                 << "Can't parse received message.";
        QTest::newRow("candidate label not a number") << true << laptopId << with({{QStringLiteral("label"), QStringLiteral("x")}})
                                                      << "Can't parse received message.";
        QTest::newRow("candidate without candidate") << true << laptopId << without(QStringLiteral("candidate"))
                                                     << "Can't parse received message.";
        QTest::newRow("malformed candidate") << false << hubId
                                             << with({{QStringLiteral("candidate"), QStringLiteral("candidate:nonsense")}})
                                             << "Can't parse received candidate message. SdpParseError was:";
        QTest::newRow("candidate for no media section") << true << laptopId << with({{QStringLiteral("id"), QStringLiteral("nosuch")}, {QStringLiteral("label"), 7}})
                                                        << "Failed to apply the received candidate";
        // Nobody to serve: the manager makes no connection for these.
        QTest::newRow("no identifier") << true << QString() << QVariant(goodCandidate) << "names no client";
        QTest::newRow("unknown client, not an offer") << true << QStringLiteral("stranger") << QVariant(goodCandidate)
                                                      << "for unknown client stranger";
        QTest::newRow("unknown client, answer") << true << QStringLiteral("stranger")
                                                << description(QStringLiteral("answer"), bareSdp)
                                                << "for unknown client stranger";
    }

    void badSignallingIsRejected()
    {
        QFETCH(bool, toHub);
        QFETCH(QString, identifier);
        QFETCH(QVariant, signal);
        QFETCH(QString, logged);

        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(link.stable(), negotiationTimeoutMs);
        auto descriptionsSent = [&link] {
            return link.count(link.laptopSent, QStringLiteral("offer")) + link.count(link.hubSent, QStringLiteral("answer"));
        };
        const int sentBefore = descriptionsSent();
        m_log->clear();

        QVariantMap envelope{{QStringLiteral("signalMessage"), signal}};
        if (!identifier.isNull())
            envelope.insert(MessageEnvelope::metaKey, QVariantMap{{QStringLiteral("identifier"), identifier}});
        const QSharedPointer<TLWebRTCManager> manager = toHub ? link.hub : link.laptop;
        const QSharedPointer<TLPeerConnection> used = manager->handleSignalMessage(envelope);

        const bool known = identifier == laptopId || identifier == hubId;
        QCOMPARE(bool(used), known);
        if (!known) {
            QVERIFY(!manager->peerConnection(identifier, false, false));
            QVERIFY(!manager->peerConnection(QString(), false, false));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(m_log->count(logged) > 0, qPrintable(m_log->lines().join(QLatin1Char('\n'))), negotiationTimeoutMs);

        // Nothing answered it, and the connection still carries data both ways.
        QTest::qWait(100);
        QCOMPARE(descriptionsSent(), sentBefore);
        link.laptopPeer->sendData("still here", QString());
        link.hubPeer()->sendData("still here too", QString());
        QTRY_COMPARE_WITH_TIMEOUT(link.hubInbox.messages(), QList<QByteArray>{"still here"}, negotiationTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(link.laptopInbox.messages(), QList<QByteArray>{"still here too"}, negotiationTimeoutMs);
    }

    // Every remote description is checked before it reaches the library: a media section it
    // cannot handle is refused with a log line and answers nothing (the library would take
    // the process down writing the answer out, or already while parsing), and the same client's
    // next sound offer is answered as usual.
    void mediaSectionsTheLibraryCannotHandleAreRefused_data()
    {
        QTest::addColumn<QString>("mediaLine");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("data channel") << "m=application 9 UDP/DTLS/SCTP webrtc-datachannel" << true;
        QTest::newRow("data channel, DTLS/SCTP") << "m=application 9 DTLS/SCTP webrtc-datachannel" << true;
        QTest::newRow("data channel, TCP") << "m=application 9 TCP/DTLS/SCTP webrtc-datachannel" << true;
        QTest::newRow("data channel, older form") << "m=application 9 DTLS/SCTP 5000" << true;
        QTest::newRow("video") << "m=video 9 UDP/TLS/RTP/SAVPF 96" << true;
        QTest::newRow("video, plain profile") << "m=video 9 RTP/SAVPF 96" << true;

        QTest::newRow("misspelt media") << "m=applncation 9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("short media") << "m=app 9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("other spelling") << "m=applikation 9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("capitalised") << "m=Application 9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("unknown media, port 0") << "m=applncation 0 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("text media") << "m=text 9 UDP/TLS/RTP/SAVPF 98" << false;
        QTest::newRow("message media") << "m=message 9 TCP/MSRP *" << false;
        QTest::newRow("data over plain SCTP") << "m=application 9 SCTP webrtc-datachannel" << false;
        QTest::newRow("data over RTP") << "m=application 9 UDP/TLS/RTP/SAVPF 97" << false;
        QTest::newRow("data, other format") << "m=application 9 UDP/DTLS/SCTP bfcp" << false;
        QTest::newRow("data, two formats") << "m=application 9 UDP/DTLS/SCTP webrtc-datachannel 5000" << false;
        QTest::newRow("data, port format on UDP") << "m=application 9 UDP/DTLS/SCTP 5000" << false;
        QTest::newRow("audio over SCTP") << "m=audio 9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("video over SCTP") << "m=video 9 DTLS/SCTP 5000" << false;
        QTest::newRow("video, unknown protocol") << "m=video 9 FOO/BAR 96" << false;
        QTest::newRow("video, RTP inside a word") << "m=video 9 XRTP/AVP 96" << false;
        QTest::newRow("tab after media") << "m=application\t9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("two spaces") << "m=application  9 UDP/DTLS/SCTP webrtc-datachannel" << false;
        QTest::newRow("no format") << "m=video 9 UDP/TLS/RTP/SAVPF" << false;
    }

    void mediaSectionsTheLibraryCannotHandleAreRefused()
    {
        QFETCH(QString, mediaLine);
        QFETCH(bool, accepted);

        const QString offer = offerWith(mediaLine);
        QCOMPARE(RemoteDescriptionCheck::unsupportedMediaLine(offer).isEmpty(), accepted);

        const QSharedPointer<TLWebRTCManager> hub = TLWebRTCManager::create();
        QStringList answers;
        connect(hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier, hub.data(),
                [&answers](const QVariantMap &msg) {
                    if (signalType(msg) == QLatin1String("answer"))
                        answers.append(msg.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("sdp")).toString());
                });
        const auto send = [&hub](const QString &sdp) {
            hub->handleSignalMessage(
                {{QStringLiteral("signalMessage"),
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), sdp}}},
                 {MessageEnvelope::metaKey, QVariantMap{{QStringLiteral("identifier"), laptopId}}}});
        };

        send(offer);
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, negotiationTimeoutMs);
            QCOMPARE(m_log->count(QStringLiteral("Refused a session description")), 0);
        } else {
            QCOMPARE(m_log->count(QStringLiteral("Refused a session description offer with a media section this side "
                                                 "cannot handle: ") + mediaLine),
                     1);
            QTest::qWait(100);
            QVERIFY(answers.isEmpty());
            send(offerWith(QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel")));
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, negotiationTimeoutMs);
        }
        QCOMPARE(answers.first().count(QLatin1String("\r\nm=")), 2);
        hub->removePeerConnection(laptopId);
    }

    // What the library parsed is checked as well, whatever the text looked like.
    void parsedSectionsAreChecked()
    {
        webrtc::SdpParseError error;
        for (const QString &line : {QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"),
                                    QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96")}) {
            const std::unique_ptr<webrtc::SessionDescriptionInterface> parsed =
                webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offerWith(line).toStdString(), &error);
            QVERIFY2(parsed, error.description.c_str());
            QCOMPARE(RemoteDescriptionCheck::unsupportedSection(*parsed), QString());
        }
        const std::unique_ptr<webrtc::SessionDescriptionInterface> unknown = webrtc::CreateSessionDescription(
            webrtc::SdpType::kOffer,
            offerWith(QStringLiteral("m=applncation 9 UDP/DTLS/SCTP webrtc-datachannel")).toStdString(), &error);
        QVERIFY2(unknown, error.description.c_str());
        QCOMPARE(RemoteDescriptionCheck::unsupportedSection(*unknown), QStringLiteral("section 1: unsupported media"));
    }

    void managerKeepsOneConnectionPerClient()
    {
        const QSharedPointer<TLWebRTCManager> manager = TLWebRTCManager::create();
        QVERIFY(!manager->peerConnection(QStringLiteral("a"), false, false));

        const QSharedPointer<TLPeerConnection> first = manager->peerConnection(QStringLiteral("a"), false, true);
        QVERIFY(first);
        QCOMPARE(first->clientIdentifier(), QStringLiteral("a"));
        QCOMPARE(first->connectionState(), TLPeerConnection::Disconnected);
        m_log->clear();
        QCOMPARE(manager->peerConnection(QStringLiteral("a"), false, true), first);
        // Asked for the receiving side, the sending side that exists is returned unchanged.
        QCOMPARE(manager->peerConnection(QStringLiteral("a"), true, true), first);
        QVERIFY(!Link::native(first)->isReceiving());
        QCOMPARE(m_log->count(QStringLiteral("created new peer connection")), 0);
        // Identifiers are exact.
        QVERIFY(!manager->peerConnection(QStringLiteral("A"), false, false));

        // Removing closes it and announces nothing.
        QSignalSpy disconnected(manager.data(), &TLWebRTCManager::peerConnectionDisconnected);
        manager->removePeerConnection(QStringLiteral("a"));
        manager->removePeerConnection(QStringLiteral("unknown"));
        QVERIFY(Link::native(first)->isClosed());
        QVERIFY(!manager->peerConnection(QStringLiteral("a"), false, false));
        QTest::qWait(200);
        QCOMPARE(disconnected.count(), 0);
        // A closed connection refuses work with a log line.
        first->requestRenegotiation(false);
        QVERIFY(m_log->count(QStringLiteral("is being used after closed")) > 0);
    }

    // The library's close waits for its own threads, which a loaded machine keeps busy: here its
    // network thread is held for a while. Removing a connection returns while it is still held,
    // the calling thread's event loop keeps turning meanwhile, and the close is done once the
    // network thread is free again.
    void closingConnectionDoesNotHoldTheCallingThread()
    {
        const QSharedPointer<TLWebRTCManager> manager = TLWebRTCManager::create();
        QSignalSpy sent(manager.data(), &TLWebRTCManager::signalMessageToClientIdentifier);
        const QSharedPointer<TLPeerConnection> pc = manager->peerConnection(QStringLiteral("slow"), false, true);
        QVERIFY(pc);
        pc->requestRenegotiation(false);
        // The offer is out: its transports and data channels exist, and closing has them to end.
        QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), 30000);
        rtc::Thread *network = SharedPeerConnectionFactory::instance()->networkThread();
        QVERIFY(network);

        struct Hold
        {
            std::atomic<bool> release {false};
            std::atomic<bool> held {false};
            std::atomic<bool> freed {false};
        };
        const auto hold = std::make_shared<Hold>();
        // Let go whatever happens below.
        const auto letGo = qScopeGuard([hold] { hold->release = true; });
        // At most 20 s: a close that waited for it then fails below instead of hanging.
        network->PostTask([hold] {
            hold->held = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!hold->release && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            hold->freed = true;
        });
        // Waited for without turning the event loop: nothing of this thread (the statistics timer)
        // asks the library anything in between.
        QElapsedTimer waited;
        waited.start();
        while (!hold->held && !waited.hasExpired(30000))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(hold->held);

        int turns = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        ticker.start();
        manager->removePeerConnection(QStringLiteral("slow"));
        QVERIFY(Link::native(pc)->isClosed());
        flushDeferredDeletes();
        // The calling thread went on while the close waits for the network thread.
        QTRY_VERIFY_WITH_TIMEOUT(turns >= 5, 30000);
        QVERIFY(!hold->freed);
        hold->release = true;
        SharedPeerConnectionFactory::instance()->awaitClosings();
        QVERIFY(hold->freed);
    }

    void resetClosesEveryConnectionAndTheFactory()
    {
        const QSharedPointer<TLWebRTCManager> manager = TLWebRTCManager::create();
        QList<QSharedPointer<TLPeerConnection>> held;
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            held.append(manager->peerConnection(id, id == QLatin1String("b"), true));

        // Refused while this manager has connections.
        const int device = manager->recordingDevice();
        manager->setRecordingDevice(device + 2);
        QVERIFY(m_log->count(QStringLiteral("Setting recording device while there are active connections.  Call reset first")) == 1);
        QCOMPARE(manager->recordingDevice(), device);

        manager->reset();
        for (const auto &pc : qAsConst(held)) {
            QVERIFY(Link::native(pc)->isClosed());
            QVERIFY(!manager->peerConnection(pc->clientIdentifier(), false, false));
        }
        QVERIFY(!SharedPeerConnectionFactory::instance()->hasFactory());

        // With no connection and no audio module the device can be chosen.
        manager->setRecordingDevice(device + 2);
        QCOMPARE(manager->recordingDevice(), device + 2);
        manager->setRecordingDevice(device);

        // The next connection starts on a fresh factory.
        m_log->clear();
        QVERIFY(manager->peerConnection(QStringLiteral("d"), false, true));
        QCOMPARE(m_log->count(QStringLiteral("Factory: Creating factory")), 1);
        manager->reset();
        manager->reset(); // nothing left: only the factory goes, and it is gone already
    }

    void selfClosingConnectionIsAnnouncedOnce()
    {
        Link link;
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.channelsUp(), negotiationTimeoutMs);

        QList<bool> foundInside;
        connect(link.hub.data(), &TLWebRTCManager::peerConnectionDisconnected, &link, [&](const QString &id) {
            foundInside.append(bool(link.hub->peerConnection(id, false, false)));
        });
        // The hub's connection closes on its own, not through its manager.
        Link::native(link.hubPeer())->close();

        QTRY_COMPARE_WITH_TIMEOUT(foundInside, QList<bool>{true}, negotiationTimeoutMs);
        QCOMPARE(link.hubInbox.disconnected, QStringList{laptopId});
        QVERIFY(!link.hubPeer());
        QTest::qWait(200);
        QCOMPARE(foundInside.size(), 1);
    }

    void signallingThroughWebSocketServer()
    {
        const QString address = qEnvironmentVariable("ORBICASTER_TEST_ADDRESS_A");
        if (address.isEmpty())
            QSKIP("needs the test network (scripts/test.sh)");
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(address), 0));
            port = probe.serverPort();
        }

        // The hub's role: a WebSocket server on its own thread, whose messages feed the hub's
        // manager and whose sends are invoked by name, queued.
        // Deleted from this thread: it waits for its own.
        const QScopedPointer<TLWebSocketServer> owner(new TLWebSocketServer(QStringLiteral("hubkey"), hubId, port));
        TLWebSocketServer *server = owner.data();
        const QSharedPointer<TLWebRTCManager> hub = TLWebRTCManager::create();
        connect(server, &TLWebSocketServer::handleMessage, hub.data(),
                [&hub](const QVariantMap &message) { hub->handleSignalMessage(message); });
        connect(hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier, hub.data(),
                [server](const QVariantMap &msg, const QString &to) {
                    QMetaObject::invokeMethod(server, "sendRequest", Qt::QueuedConnection,
                                              Q_ARG(QString, QStringLiteral("webRTCMessage")), Q_ARG(QVariantMap, msg),
                                              Q_ARG(QString, to));
                });
        QList<QByteArray> hubData;
        connect(hub.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, hub.data(),
                [&hubData](const QByteArray &buffer) {
                    if (!isProbe(buffer))
                        hubData.append(buffer);
                });
        QTRY_VERIFY_WITH_TIMEOUT(server->isListening(), 10000);

        // The laptop's role: a WebSocket client feeding the laptop's manager.
        WebSocketClient client(address, port);
        client.setIdentifier(laptopId);
        QSignalSpy clientConnected(&client, &WebSocketClient::connectionCompleted);
        const QSharedPointer<TLWebRTCManager> laptop = TLWebRTCManager::create();
        connect(&client, &WebSocketClient::handleMessage, laptop.data(), [&laptop](const QVariantMap &message) {
            QVariantMap envelope = message;
            QVariantMap meta = envelope.value(MessageEnvelope::metaKey).toMap();
            meta.insert(QStringLiteral("identifier"), hubId);
            envelope.insert(MessageEnvelope::metaKey, meta);
            laptop->handleSignalMessage(envelope);
        });
        connect(laptop.data(), &TLWebRTCManager::signalMessageToClientIdentifier, &client,
                [&client](const QVariantMap &msg) { client.sendRequest(QStringLiteral("webRTCMessage"), msg); });
        QList<QByteArray> laptopData;
        connect(laptop.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, laptop.data(),
                [&laptopData](const QByteArray &buffer) {
                    if (!isProbe(buffer))
                        laptopData.append(buffer);
                });
        QTRY_VERIFY_WITH_TIMEOUT(clientConnected.count() == 1, 10000);

        const QSharedPointer<TLPeerConnection> laptopPeer = laptop->peerConnection(hubId, false, true);
        laptopPeer->requestRenegotiation(false);
        QTRY_VERIFY_WITH_TIMEOUT(hub->peerConnection(laptopId, false, false)
                                     && hub->peerConnection(laptopId, false, false)->connectionState()
                                            == TLPeerConnection::Connected
                                     && laptopPeer->connectionState() == TLPeerConnection::Connected,
                                 negotiationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(Link::native(laptopPeer)->negotiatedDataChannel()->isReady(), negotiationTimeoutMs);

        laptopPeer->sendData("over the hub's socket", QString());
        QTRY_COMPARE_WITH_TIMEOUT(hubData, QList<QByteArray>{"over the hub's socket"}, negotiationTimeoutMs);
        hub->peerConnection(laptopId, false, false)->sendData("and back", QString());
        QTRY_COMPARE_WITH_TIMEOUT(laptopData, QList<QByteArray>{"and back"}, negotiationTimeoutMs);

        laptop->reset();
        hub->reset();
    }

private:
    QScopedPointer<QtMessageCapture> m_log;
};

ORBICASTER_TEST_MAIN(TestWebRTCManager, QCoreApplication)

#include "tst_webrtcmanager.moc"
