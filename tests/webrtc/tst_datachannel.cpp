// Data channels over a real pair of native peer connections in this process: send order across
// the channel's opening with senders on several threads, the pre-negotiated channel's probe and
// readiness, what a received message looks like, back-pressure reports, a wrapper destroyed
// while messages stream in, and the other side's message size limit between two peer connections
// of the media layer. Needs the test network namespace (ICE uses its test interface).

#include "FileManager.h"
#include "ManagerPair.h"
#include "MessageEnvelope.h"
#include "NativePeerPair.h"
#include "QtMessageCapture.h"
#include "SharedPeerConnectionFactory.h"
#include "TLDataChannel.h"
#include "TLPeerConnectionPrivate.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr int Slow = 30000;

// The far end without a wrapper: records what arrives on a native channel.
class NativeRecorder : public webrtc::DataChannelObserver
{
public:
    explicit NativeRecorder(rtc::scoped_refptr<webrtc::DataChannelInterface> channel)
        : channel(std::move(channel))
    {
        this->channel->RegisterObserver(this);
    }
    ~NativeRecorder() override { channel->UnregisterObserver(); }

    void OnStateChange() override {}
    void OnMessage(const webrtc::DataBuffer &buffer) override
    {
        QMutexLocker locker(&mutex);
        messages.append({buffer.binary, QByteArray(buffer.data.cdata<char>(), int(buffer.data.size()))});
    }
    int count()
    {
        QMutexLocker locker(&mutex);
        return messages.size();
    }
    QPair<bool, QByteArray> at(int index)
    {
        QMutexLocker locker(&mutex);
        return messages.at(index);
    }

    rtc::scoped_refptr<webrtc::DataChannelInterface> channel;
    QMutex mutex;
    QList<QPair<bool, QByteArray>> messages;
};

bool isOpen(const rtc::scoped_refptr<webrtc::DataChannelInterface> &channel)
{
    return channel && channel->state() == webrtc::DataChannelInterface::kOpen;
}

bool sendNative(const rtc::scoped_refptr<webrtc::DataChannelInterface> &channel, const QByteArray &bytes, bool binary)
{
    return channel->Send(webrtc::DataBuffer(rtc::CopyOnWriteBuffer(bytes.constData(), size_t(bytes.size())), binary));
}

// Waits for the answerer to hear of the offerer's in-band channel; null when it never does.
rtc::scoped_refptr<webrtc::DataChannelInterface> announcedChannel(NativePeerPair &pair)
{
    QList<rtc::scoped_refptr<webrtc::DataChannelInterface>> channels;
    const bool announced = QTest::qWaitFor([&] {
        channels += pair.takeAnnouncedChannels(NativePeerPair::Answerer);
        return !channels.isEmpty();
    }, Slow);
    return announced ? channels.first() : nullptr;
}

// The pair of managers with what reaches the laptop over the channel kept.
class Link : public ManagerPair
{
public:
    explicit Link(OfferRewrite rewriteOffer)
        : ManagerPair(QStringLiteral("laptop"), QStringLiteral("hub"), std::move(rewriteOffer))
    {
        connect(laptop.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](const QByteArray &buffer, const QString &) { atLaptop.append(buffer); });
    }

    bool open() { return ManagerPair::open(Slow); }

    QList<QByteArray> atLaptop;
};

}

class TestDataChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // One line per send from several threads would bury the test's own output.
        QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=false"));
        QVERIFY(SharedPeerConnectionFactory::instance()->peerConnectionFactory());
    }

    // Senders on four threads and on the wrapper's own thread, while the channel opens: each
    // sender's messages arrive complete and in its order, whether they were queued before the
    // opening, flushed by it, or sent on the open channel.
    void sendOrderHoldsAcrossOpeningWithSeveralSenderThreads()
    {
        NativePeerPair pair;
        QVERIFY(pair.isValid());
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        QVERIFY(sender.hasChannel());
        QVERIFY(!sender.isNegotiated());
        QVERIFY(!sender.isReady());

        // Every sender starts before the negotiation and goes on until it has sent a good number
        // of messages on the open channel, so each has messages on both sides of the opening.
        constexpr int threadCount = 4;
        constexpr int afterOpening = 150;
        const auto native = sender.nativeChannel();
        std::atomic<int> begun{0};
        auto sendUntilWellPastOpening = [&native, &sender, &begun](const QByteArray &prefix) {
            int sent = 0;
            for (int open = 0; open < afterOpening; ++sent) {
                sender.send(prefix + ':' + QByteArray::number(sent));
                if (sent == 0)
                    ++begun;
                if (isOpen(native))
                    ++open;
                else
                    QThread::usleep(200);
                if (QThread::currentThread() == sender.thread())
                    QCoreApplication::processEvents();
            }
            return sent;
        };
        std::atomic<bool> go{false};
        QHash<QByteArray, int> sentBy;
        QMutex sentMutex;
        QList<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.append(QThread::create([&, t] {
                while (!go.load())
                    QThread::yieldCurrentThread();
                const QByteArray prefix = "t" + QByteArray::number(t);
                const int sent = sendUntilWellPastOpening(prefix);
                QMutexLocker locker(&sentMutex);
                sentBy.insert(prefix, sent);
            }));
            threads.last()->start();
        }

        // The negotiation starts once every thread has sent, however late a loaded machine runs
        // them: each has a message before the opening.
        go = true;
        const bool allBegun = QTest::qWaitFor([&begun] { return begun.load() == threadCount; }, Slow);
        pair.negotiate();
        const int sentHere = sendUntilWellPastOpening("m");
        {
            QMutexLocker locker(&sentMutex);
            sentBy.insert("m", sentHere);
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(Slow));
            delete thread;
        }
        QVERIFY(allBegun);
        int total = 0;
        for (int sent : sentBy) {
            QVERIFY(sent > afterOpening); // some went before the opening
            total += sent;
        }

        const auto remote = announcedChannel(pair);
        QVERIFY(remote);
        TLDataChannel receiver(remote, QStringLiteral("peer"));
        QList<QByteArray> received;
        bool allOnOwnThread = true;
        connect(&receiver, &TLDataChannel::message, this, [&](const QByteArray &bytes) {
            received.append(bytes);
            allOnOwnThread = allOnOwnThread && QThread::currentThread() == receiver.thread();
        });
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), total, Slow);
        QVERIFY(allOnOwnThread);
        QVERIFY(sender.isReady());
        QCOMPARE(sender.pendingCount(), 0);

        QHash<QByteArray, int> next;
        for (const QByteArray &bytes : received) {
            const QList<QByteArray> parts = bytes.split(':');
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts.at(1).toInt(), next.value(parts.at(0)));
            next[parts.at(0)] = parts.at(1).toInt() + 1;
        }
        QCOMPARE(next, sentBy);
    }

    // The opening posts the flush of queued data to the wrapper's thread. Here that thread is busy
    // (no event loop turn) while the channel opens and then sends once more: the new message must
    // not overtake the queued ones.
    void queuedDataLeavesBeforeALaterSendOnTheWrapperThread()
    {
        NativePeerPair pair;
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        for (int i = 0; i < 5; ++i)
            sender.send("queued:" + QByteArray::number(i));
        QCOMPARE(sender.pendingCount(), 5);

        pair.negotiate();
        const auto native = sender.nativeChannel();
        QDeadlineTimer deadline(Slow);
        while (!isOpen(native) && !deadline.hasExpired())
            QThread::msleep(2);
        QVERIFY(isOpen(native));
        sender.send("late");

        const auto remote = announcedChannel(pair);
        QVERIFY(remote);
        NativeRecorder recorder(remote);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 6, Slow);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(recorder.at(i).second, "queued:" + QByteArray::number(i));
        QCOMPARE(recorder.at(5).second, QByteArray("late"));
    }

    void negotiatedChannelsProbeFirstThenQueuedSendsInOrder()
    {
        NativePeerPair pair;
        TLDataChannel local(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"),
                            TLDataChannel::NegotiatedChannelId);
        TLDataChannel remote(pair.connection(NativePeerPair::Answerer), QStringLiteral("peer"),
                             TLDataChannel::NegotiatedChannelId);
        QVERIFY(local.isNegotiated() && remote.isNegotiated());
        QCOMPARE(local.nativeChannel()->id(), TLDataChannel::NegotiatedChannelId);
        QCOMPARE(local.pendingCount(), 1); // the probe, waiting for the opening
        QVERIFY(!local.isReady());

        local.send("one", QStringLiteral("first"));
        local.send("two");
        local.send("three");
        QList<QByteArray> atRemote;
        connect(&remote, &TLDataChannel::message, this, [&](const QByteArray &bytes) { atRemote.append(bytes); });
        pair.negotiate();

        QTRY_COMPARE_WITH_TIMEOUT(atRemote.size(), 4, Slow);
        QCOMPARE(atRemote.at(0), TLDataChannel::negotiationCheckMessage());
        QCOMPARE(atRemote.mid(1), (QList<QByteArray>{"one", "two", "three"}));
        QCOMPARE(QString::fromUtf8(atRemote.at(0)),
                 QStringLiteral("{\n    \"check\": \"OutOfBandNegotiatedCheck\"\n}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(local.isReady(), Slow);
        QVERIFY(remote.isReady());
    }

    // The other end made the same pre-negotiated channel natively and stays silent: open is not
    // enough, only something arriving proves the other side is there.
    void negotiatedChannelIsReadyOnlyOnceSomethingArrives()
    {
        NativePeerPair pair;
        TLDataChannel local(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"),
                            TLDataChannel::NegotiatedChannelId);
        webrtc::DataChannelInit init;
        init.negotiated = true;
        init.id = TLDataChannel::NegotiatedChannelId;
        auto created = pair.connection(NativePeerPair::Answerer)->CreateDataChannelOrError("data_channel", &init);
        QVERIFY(created.ok());
        NativeRecorder silent(created.MoveValue());
        QList<QByteArray> atLocal;
        connect(&local, &TLDataChannel::message, this, [&](const QByteArray &bytes) { atLocal.append(bytes); });
        pair.negotiate();

        QTRY_VERIFY_WITH_TIMEOUT(isOpen(local.nativeChannel()), Slow);
        QTRY_COMPARE_WITH_TIMEOUT(silent.count(), 1, Slow); // our probe went out
        QVERIFY(!local.isReady());

        // Text and binary messages with the same bytes look the same to the owner.
        QVERIFY(sendNative(silent.channel, "same", false));
        QVERIFY(sendNative(silent.channel, "same", true));
        QTRY_COMPARE_WITH_TIMEOUT(atLocal.size(), 2, Slow);
        QCOMPARE(atLocal.at(0), QByteArray("same"));
        QCOMPARE(atLocal.at(1), QByteArray("same"));
        QVERIFY(local.isReady());

        // Everything leaves as binary, an empty message included.
        local.send(QByteArray());
        local.send("{\"request\":\"x\"}");
        QTRY_COMPARE_WITH_TIMEOUT(silent.count(), 3, Slow);
        QCOMPARE(silent.at(1), qMakePair(true, QByteArray()));
        QCOMPARE(silent.at(2), qMakePair(true, QByteArray("{\"request\":\"x\"}")));
    }

    void bufferedAmountIsReportedOnTheSignallingThread()
    {
        NativePeerPair pair;
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        QMutex mutex;
        QList<qlonglong> amounts;
        bool onSignallingThread = true;
        rtc::Thread *signal = SharedPeerConnectionFactory::instance()->signalingThread();
        connect(&sender, &TLDataChannel::bufferAmountChange, this, [&](qlonglong amount) {
            QMutexLocker locker(&mutex);
            amounts.append(amount);
            onSignallingThread = onSignallingThread && signal->IsCurrent();
        }, Qt::DirectConnection);
        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(sender.nativeChannel()), Slow);
        const auto remote = announcedChannel(pair);
        QVERIFY(remote);
        NativeRecorder sink(remote);

        const QByteArray chunk(63488, 'x');
        for (int i = 0; i < 48; ++i)
            sender.send(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 48, Slow);
        // The value is what the channel still holds, not what it just sent: once drained, 0.
        QTRY_VERIFY_WITH_TIMEOUT(!amounts.isEmpty() && amounts.last() == 0, Slow);
        QMutexLocker locker(&mutex);
        QVERIFY(onSignallingThread);
    }

    void messagesLargerThanTheOtherSideTakesAreDropped_data()
    {
        QTest::addColumn<QString>("advertised"); // the offer's a=max-message-size; empty: none
        QTest::addColumn<qint64>("limit");
        QTest::newRow("no attribute") << QString() << qint64(65536);
        QTest::newRow("the library's own") << QStringLiteral("262144") << qint64(262144);
        QTest::newRow("smaller") << QStringLiteral("100000") << qint64(100000);
        QTest::newRow("tiny") << QStringLiteral("1000") << qint64(1000);
        QTest::newRow("more than the library sends") << QStringLiteral("1048576") << qint64(262144);
        QTest::newRow("0: any size") << QStringLiteral("0") << qint64(262144);
    }

    // The hub sends a message of exactly the laptop's limit, one a byte larger and a small one:
    // the first and the last arrive, the one between is dropped with a log line, and the channel
    // stays open (the library would close it on a message it cannot send).
    void messagesLargerThanTheOtherSideTakesAreDropped()
    {
        QFETCH(QString, advertised);
        QFETCH(qint64, limit);
        static const QRegularExpression attribute(QStringLiteral("a=max-message-size:\\d+\r\n"));
        Link link([&advertised](const QString &sdp) {
            QString rewritten = sdp;
            rewritten.remove(attribute);
            if (!advertised.isEmpty())
                rewritten.replace(QStringLiteral("a=sctp-port:"),
                                  QStringLiteral("a=max-message-size:%1\r\na=sctp-port:").arg(advertised));
            return rewritten;
        });
        QVERIFY(link.open());
        const QSharedPointer<TLPeerConnection> hub = link.hubPeer();
        QCOMPARE(hub->maxMessageSize(), limit);
        // The hub's answer names the smaller of the offer's limit and its own.
        QCOMPARE(link.laptopPeer->maxMessageSize(), limit);

        QtMessageCapture log(QStringLiteral("dropped a message"));
        const QByteArray fits(int(limit), 'f');
        hub->sendData(fits, QString());
        hub->sendData(QByteArray(int(limit) + 1, 'x'), QString());
        hub->sendData("after", QString());
        QTRY_VERIFY_WITH_TIMEOUT(link.atLaptop.contains("after"), Slow);
        QList<QByteArray> received;
        for (const QByteArray &bytes : qAsConst(link.atLaptop)) {
            if (bytes != TLDataChannel::negotiationCheckMessage())
                received.append(bytes);
        }
        QCOMPARE(received.size(), 2);
        QVERIFY(received.first() == fits);
        QCOMPARE(log.count(QStringLiteral("dropped a message of %1 bytes").arg(limit + 1)), 1);

        auto *native = qobject_cast<TLPeerConnectionPrivate *>(hub.data());
        QCOMPARE(native->negotiatedDataChannel()->nativeChannel()->state(), webrtc::DataChannelInterface::kOpen);
        QCOMPARE(native->negotiatedDataChannel()->maxMessageSize(), limit);

        // The largest file chunk, a full payload with a file name as long as a name may be, fits
        // the smallest limit a description without the attribute leaves.
        const QByteArray chunk = FileManager::buildChunk(QUuid::createUuid(), 0, 1, QString(255, QLatin1Char('n')),
                                                         QByteArray(int(FileManager::chunkPayloadSize), 'c'));
        QVERIFY(chunk.size() <= TLDataChannel::DefaultMaxMessageSize);
    }

    void closedChannelQueuesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed here before it opened, with messages waiting") << "before opening";
        QTest::newRow("closed here while open") << "closed";
        QTest::newRow("closed by the library on a message it cannot send") << "refused";
    }

    // A channel that is closing or closed never opens again: what waited in it, and whatever is
    // sent on it afterwards, comes back to the owner instead of waiting for ever, and the owner
    // hears once that the channel is gone.
    void closedChannelQueuesNothing()
    {
        QFETCH(QString, how);
        NativePeerPair pair;
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        QSignalSpy refused(&sender, &TLDataChannel::messageRefused);
        QSignalSpy closed(&sender, &TLDataChannel::closed);
        QList<QByteArray> expected;
        if (how == QLatin1String("before opening")) {
            expected = {"one", "two"};
            sender.send("one");
            sender.send("two");
            QCOMPARE(sender.pendingCount(), 2);
            sender.nativeChannel()->Close();
        } else {
            pair.negotiate();
            QTRY_VERIFY_WITH_TIMEOUT(isOpen(sender.nativeChannel()), Slow);
            if (how == QLatin1String("closed")) {
                sender.nativeChannel()->Close();
            } else {
                // Past the wrapper's own guard: the library closes the channel on it.
                sender.setMaxMessageSize(1 << 20);
                sender.send(QByteArray(int(TLDataChannel::LargestSentMessageSize) + 1, 'x'));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, Slow);
        QCOMPARE(sender.nativeChannel()->state() == webrtc::DataChannelInterface::kOpen, false);

        sender.send("after", QStringLiteral("label"));
        expected.append("after");
        QCOMPARE(sender.pendingCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(refused.count() >= expected.size(), Slow);
        QList<QByteArray> back;
        for (const QList<QVariant> &args : qAsConst(refused))
            back.append(args.at(0).toByteArray());
        // The oversized message itself went to the library, which dropped it.
        QCOMPARE(back, expected);
        QCOMPARE(closed.count(), 1);
    }

    void closingChannelSendsWhatItTook_data()
    {
        QTest::addColumn<bool>("connectionCloses");
        QTest::newRow("the channel closes") << false;
        QTest::newRow("the connection closes under it") << true;
    }

    // Messages the library took are counted as they are taken. A channel closed while the library
    // still holds some of them sends them all first: the sent bytes reach the taken ones, and the
    // wrapper says it has ended only then, after it said it takes nothing more. A connection that
    // closes under the channel drops what was held. Either way the sent bytes bound what the
    // other side got.
    void closingChannelSendsWhatItTook()
    {
        QFETCH(bool, connectionCloses);
        NativePeerPair pair;
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(sender.nativeChannel()), Slow);
        const auto remote = announcedChannel(pair);
        QVERIFY(remote);
        NativeRecorder recorder(remote);
        QSignalSpy accepted(&sender, &TLDataChannel::messageAccepted);
        QStringList heard;
        connect(&sender, &TLDataChannel::closed, this, [&heard] { heard.append(QStringLiteral("closed")); });
        connect(&sender, &TLDataChannel::ended, this, [&heard] { heard.append(QStringLiteral("ended")); });

        const QByteArray message(60000, 'm');
        constexpr int count = 64;
        for (int i = 0; i < count; ++i)
            sender.send(message);
        // Sent in this thread on an open channel: taken at once, in order.
        QCOMPARE(accepted.count(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(accepted[i][1].toLongLong(), qint64(i + 1) * message.size());
        QCOMPARE(sender.acceptedBytes(), qint64(count) * message.size());
        QVERIFY(sender.isCarrying());

        if (connectionCloses)
            pair.connection(NativePeerPair::Offerer)->Close();
        else
            sender.nativeChannel()->Close();
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList {QStringLiteral("closed"), QStringLiteral("ended")}), Slow);
        QVERIFY(!sender.isCarrying());
        const qint64 sent = sender.sentBytes();
        if (connectionCloses)
            QVERIFY(sent <= sender.acceptedBytes());
        else
            QCOMPARE(sent, sender.acceptedBytes());
        QVERIFY(qint64(recorder.count()) * message.size() <= sent);
        QCOMPARE(accepted.count(), count);
    }

    // The other end keeps sending while the wrapper goes away: the library must never call into
    // the destroyed wrapper, and nothing queued for it may run afterwards.
    void wrapperDestroyedWhileMessagesStreamIn()
    {
        NativePeerPair pair;
        TLDataChannel sender(pair.connection(NativePeerPair::Offerer), QStringLiteral("peer"), 0);
        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(sender.nativeChannel()), Slow);
        const auto remote = announcedChannel(pair);
        QVERIFY(remote);

        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        const auto native = sender.nativeChannel();
        std::thread flood([&] {
            while (!stop.load() && sent.load() < 200000) {
                if (native->buffered_amount() > 1 << 20) {
                    std::this_thread::yield();
                    continue;
                }
                sendNative(native, "tick", true);
                ++sent;
            }
        });

        for (int round = 0; round < 20; ++round) {
            auto *receiver = new TLDataChannel(remote, QStringLiteral("peer"));
            int got = 0;
            connect(receiver, &TLDataChannel::message, this, [&got] { ++got; });
            QTRY_VERIFY_WITH_TIMEOUT(got > 0, Slow);
            delete receiver;
            // Messages already posted to the destroyed wrapper must be dropped, not delivered.
            QTest::qWait(5);
        }
        stop = true;
        flood.join();
        QVERIFY(sent.load() > 0);
    }
};

ORBICASTER_TEST_MAIN(TestDataChannel, QCoreApplication)

#include "tst_datachannel.moc"
