// File transfer over real peer connections on the test network, and the receiving side fed
// directly with hostile and mutated chunks.

#include "ApplicationSettingsManager.h"
#include "FileManager.h"
#include "FileReceivingTask.h"
#include "LogCapture.h"
#include "ManagerPair.h"
#include "MessageEnvelope.h"
#include "QtMessageCapture.h"
#include "SharedPeerConnectionFactory.h"
#include "SyntheticVideoSource.h"
#include "TLDataChannel.h"
#include "TLMediaStreamPrivate.h"
#include "TLPeerConnectionPrivate.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <cstdio>

#include <memory>

namespace {

const QString laptopId = QStringLiteral("laptop-ft");
const QString hubId = QStringLiteral("hub");
constexpr int negotiationTimeoutMs = 15000;
constexpr int transferTimeoutMs = 60000;
constexpr qint64 payloadSize = FileManager::chunkPayloadSize;

QByteArray pattern(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in the received-files folder, names only.
QStringList receivedEntries()
{
    return FileManager::downloadDirectory().entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void clearReceived()
{
    QDir dir = FileManager::downloadDirectory();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

// Valid chunks of one file, as the sender builds them.
QList<QByteArray> chunksOf(const QUuid &id, const QString &name, const QByteArray &content)
{
    QList<QByteArray> chunks;
    const qint64 count = FileManager::chunkCountFor(content.size());
    for (qint64 index = 0; index < count; ++index)
        chunks.append(FileManager::buildChunk(id, index, count, name, content.mid(int(index * payloadSize), int(payloadSize))));
    return chunks;
}

void setInt64(QByteArray &chunk, int offset, qint64 value)
{
    qToBigEndian<qint64>(value, chunk.data() + offset);
}

// The description with its a=max-message-size set to limit.
QString withMessageLimit(const QString &sdp, qint64 limit)
{
    static const QRegularExpression attribute(QStringLiteral("a=max-message-size:\\d+\r\n"));
    QString rewritten = sdp;
    rewritten.remove(attribute);
    return rewritten.replace(QStringLiteral("a=sctp-port:"), QStringLiteral("a=max-message-size:%1\r\na=sctp-port:").arg(limit));
}

class Link : public ManagerPair
{
public:
    // hubLimit: the largest message the hub's answers say it takes; 0 leaves them as they are.
    explicit Link(qint64 hubLimit = 0)
        : ManagerPair(laptopId, hubId, {},
                      hubLimit > 0 ? OfferRewrite([hubLimit](const QString &sdp) { return withMessageLimit(sdp, hubLimit); })
                                   : OfferRewrite())
    {
    }

    bool open() { return ManagerPair::open(negotiationTimeoutMs); }

    FileManager *laptopFiles() const { return qobject_cast<TLPeerConnectionPrivate *>(laptopPeer.data())->fileManager(); }
    rtc::scoped_refptr<webrtc::DataChannelInterface> laptopChannel() const
    {
        return qobject_cast<TLPeerConnectionPrivate *>(laptopPeer.data())->negotiatedDataChannel()->nativeChannel();
    }
};

// A few large files of random bytes, sent from the laptop to the hub and compared on arrival.
class LargeFiles
{
public:
    LargeFiles(int count, qint64 size)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("large %1.bin").arg(i);
            m_content.insert(name, pattern(size, quint32(100 + i)));
            QFile file(m_folder.filePath(name));
            m_written = m_written && file.open(QIODevice::WriteOnly) && file.write(m_content.value(name)) == size;
        }
    }

    bool written() const { return m_written; }

    // All files at once; true when every sender started.
    bool send(Link &link)
    {
        m_received = std::make_unique<QSignalSpy>(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        m_errors = std::make_unique<QSignalSpy>(link.hub.data(), &TLWebRTCManager::peerConnectionError);
        m_sendErrors = std::make_unique<QSignalSpy>(link.laptop.data(), &TLWebRTCManager::peerConnectionError);
        for (const QString &name : m_content.keys())
            link.laptopPeer->sendFile(m_folder.filePath(name), QUuid::createUuid());
        return link.laptopFiles()->sendingCount() == m_content.size();
    }

    // Waits for every file; true when each arrived whole, without an error on either side.
    bool check(Link &link)
    {
        const bool done = QTest::qWaitFor(
            [&] { return m_received->count() == m_content.size() || !m_errors->isEmpty() || !m_sendErrors->isEmpty(); },
            4 * transferTimeoutMs);
        for (const auto *spy : {m_errors.get(), m_sendErrors.get()}) {
            for (const auto &args : *spy)
                qWarning() << "transfer error:" << args.value(1).toString();
        }
        if (!done || !m_errors->isEmpty() || !m_sendErrors->isEmpty())
            return false;
        for (const auto &args : *m_received) {
            if (readAll(args[2].toString()) != m_content.value(args[1].toString())) {
                qWarning() << "content differs:" << args[1].toString();
                return false;
            }
        }
        return QTest::qWaitFor([&] { return link.laptopFiles()->sendingCount() == 0; }, transferTimeoutMs);
    }

    bool sendAndCheck(Link &link) { return send(link) && check(link); }

private:
    QTemporaryDir m_folder;
    QMap<QString, QByteArray> m_content;
    bool m_written = true;
    std::unique_ptr<QSignalSpy> m_received;
    std::unique_ptr<QSignalSpy> m_errors;
    std::unique_ptr<QSignalSpy> m_sendErrors;
};

}

class TestFileTransfer : public QObject
{
    Q_OBJECT

    // The end's scenarios send often enough to stay far within the stall limit, but a machine
    // that holds the test back for longer (seen on two loaded cores) has the file given up by
    // the stall, rightly; such a run shows nothing of what is tested and is made again.
    void runUnlessStalled(void (TestFileTransfer::*scenario)(bool *))
    {
        for (int run = 1;; ++run) {
            bool stalled = false;
            (this->*scenario)(&stalled);
            if (QTest::currentTestFailed() || !stalled)
                return;
            QVERIFY2(run < 3, "the file stalled on three runs in a row");
            qWarning("run %d: the machine held the file back past the stall limit; once more", run);
        }
    }

    // Once the end began, the other side may keep starting files and keep the one under way
    // trickling in: no new transfer starts (each is dropped, and named, without a partial file),
    // and the connection closes when the wait's deadline is over, whatever still comes.
    void endUnderATrickle(bool *stalled)
    {
        Link link;
        QVERIFY(link.open());
        auto *hubSide = qobject_cast<TLPeerConnectionPrivate *>(link.hubPeer().data());
        QVERIFY(hubSide);
        const QPointer<TLPeerConnectionPrivate> watched(hubSide);
        QSignalSpy lost(link.hub.data(), &TLWebRTCManager::lostFileWithClientIdentifier);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QSignalSpy closed(hubSide, &TLPeerConnectionPrivate::closedAfterReceiving);
        QElapsedTimer clock;
        qint64 lastMove = 0;
        connect(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress, &link,
                [&] { lastMove = clock.isValid() ? clock.elapsed() : 0; });
        QtMessageCapture log;

        const QUuid slowId = QUuid::createUuid();
        const QList<QByteArray> slow = chunksOf(slowId, QStringLiteral("slow.bin"), pattern(400 * payloadSize, 10));
        link.laptopPeer->sendData(slow[0], QString());
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));

        constexpr int stallMs = 3000;
        constexpr int deadlineMs = 6000;
        clock.start();
        hubSide->closeAfterReceiving(stallMs, deadlineMs);

        // Far more often than the stall limit: one chunk of the slow file, and a new file begun.
        int next = 1;
        int started = 0;
        QStringList strayFiles;
        QTimer sender;
        connect(&sender, &QTimer::timeout, &link, [&] {
            if (!link.laptopPeer)
                return;
            if (next < slow.size())
                link.laptopPeer->sendData(slow[next++], QString());
            ++started;
            const QList<QByteArray> late = chunksOf(QUuid::createUuid(), QStringLiteral("late %1.bin").arg(started),
                                                    pattern(2 * payloadSize, quint32(started)));
            link.laptopPeer->sendData(late[0], QString());
            link.laptopPeer->sendData(late[1], QString());
            for (const QString &entry : receivedEntries()) {
                if (entry != slowId.toString(QUuid::WithoutBraces) + QStringLiteral(".part") && !strayFiles.contains(entry))
                    strayFiles.append(entry);
            }
        });
        sender.start(100);
        QVERIFY(QTest::qWaitFor([&] { return !closed.isEmpty(); }, deadlineMs + transferTimeoutMs));
        const qint64 closedAfter = clock.elapsed();
        sender.stop();
        if (log.count(QStringLiteral("no file chunk came")) > 0) {
            // Only right when the slow file really stood still for the stall limit (a coarse
            // timer may run out a little early).
            QVERIFY2(closedAfter - lastMove >= stallMs * 9 / 10,
                     qPrintable(QStringLiteral("closed as stalled %1 ms after the last chunk").arg(closedAfter - lastMove)));
            *stalled = true;
            return;
        }
        // Closed by the deadline (a coarse timer may run out a little early), not by a stall.
        QVERIFY2(closedAfter >= deadlineMs * 9 / 10, qPrintable(QStringLiteral("closed after %1 ms").arg(closedAfter)));
        QCOMPARE(log.count(QStringLiteral("the files still arriving 6000 ms after the end are given up")), 1);
        QCOMPARE(log.count(QStringLiteral("no file chunk came")), 0);
        QVERIFY(watched.isNull() || watched->isClosed());
        // The slow file moved all the time, and was still not complete.
        QVERIFY(next > 10);
        QCOMPARE(received.count(), 0);
        QCOMPARE(strayFiles, QStringList());

        QStringList afterEnd;
        for (const auto &args : qAsConst(lost)) {
            if (args[2].value<TLPeerConnection::FileLoss>() == TLPeerConnection::FileAfterEnd)
                afterEnd.append(args[1].toString());
            else
                QCOMPARE(args[1].toString(), QStringLiteral("slow.bin"));
        }
        QCOMPARE(lost.count() - afterEnd.size(), 1);
        // Named as they came, up to the bound; the rest only counted.
        QVERIFY(!afterEnd.isEmpty());
        QCOMPARE(afterEnd.first(), QStringLiteral("late 1.bin"));
        QVERIFY(afterEnd.size() <= FileManager::maxActiveTransfers());
        QCOMPARE(log.count(QStringLiteral("\"late 1.bin\" began to arrive after the session ended")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(receivedEntries(), QStringList(), transferTimeoutMs);
    }

    void endWhileAFileArrives(bool *stalled)
    {
        Link link;
        QVERIFY(link.open());
        LargeFiles files(1, 32 * 1024 * 1024 + 3);
        QVERIFY(files.written());
        QSignalSpy lost(link.hub.data(), &TLWebRTCManager::lostFileWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QElapsedTimer clock;
        clock.start();
        qint64 lastMove = 0;
        connect(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress, &link, [&] { lastMove = clock.elapsed(); });
        const QPointer<TLPeerConnection> hubSide = link.hubPeer().data();
        QVERIFY(hubSide);
        QVERIFY(files.send(link));
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));
        QVERIFY(progress.last().at(2).toDouble() < 0.5);

        // The hub's owner is done with the laptop while the file is still arriving.
        QSignalSpy messages(link.hub.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier);
        link.hub->removePeerConnection(laptopId);
        QVERIFY(!link.hubPeer());
        const bool whole = files.check(link);
        if (!whole && lost.count() == 1) {
            // Only right when the file really stood still for the stall limit (a coarse timer
            // may run out a little early).
            const qint64 still = clock.elapsed() - lastMove;
            QVERIFY2(still >= TLWebRTCManager::receivingStallMs * 9 / 10,
                     qPrintable(QStringLiteral("given up as stalled %1 ms after the last chunk").arg(still)));
            *stalled = true;
            return;
        }
        QVERIFY(whole);
        QCOMPARE(lost.count(), 0);
        // Once the file is in, the connection closes and goes; nothing else reached the owner.
        QVERIFY(QTest::qWaitFor([&] { return !hubSide; }, transferTimeoutMs));
        QCOMPARE(messages.count(), 0);
    }

private Q_SLOTS:
    // Signal spies read the failure reasons.
    void initTestCase() { qRegisterMetaType<TLPeerConnection::FileSendFailure>(); }
    void init() { clearReceived(); }

    void wireFormat()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
        const QByteArray chunk = FileManager::buildChunk(id, 2, 5, QStringLiteral("ä.txt"), QByteArray("xyz"));
        QByteArray expected = QByteArray::fromHex("ffff7a6b6465636b"          // magic
                                                  "0000000000000002"          // index
                                                  "0000000000000005"          // count
                                                  "0000000000000006"          // name length (UTF-8)
                                                  "00112233445566778899aabbccddeeff"
                                                  "0001"                      // version
                                                  "616c"                      // "al"
                                                  "0000" "0000" "0000000000000000");
        expected += QStringLiteral("ä.txt").toUtf8() + "xyz";
        QCOMPARE(chunk.toHex(), expected.toHex());
        QVERIFY(FileManager::isFileChunk(chunk));
        QVERIFY(!FileManager::isFileChunk(chunk.left(7)));
        QVERIFY(!FileManager::isFileChunk(QByteArray("{\"request\":1}")));
        // Received files stay inside the program's own temporary folder.
        QVERIFY(!TLWebRTCManager::setDownloadDirectory(QDir::temp()));
        QVERIFY(!TLWebRTCManager::setDownloadDirectory(QDir(FileManager::downloadDirectory().filePath(QStringLiteral("../..")))));
    }

    void transfer_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte") << qint64(1) << false;
        QTest::newRow("one full chunk") << payloadSize << false;
        QTest::newRow("one byte over") << payloadSize + 1 << true;
        QTest::newRow("a few MiB") << qint64(3 * 1024 * 1024 + 17) << false;
    }

    void transfer()
    {
        QFETCH(qint64, size);
        QFETCH(bool, asUrl);
        Link link;
        QVERIFY(link.open());

        QTemporaryDir source;
        const QString name = QStringLiteral("report %1 ü.bin").arg(size);
        const QString path = source.filePath(name);
        const QByteArray content = pattern(size, quint32(size));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), size);
        }
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy errors(link.hub.data(), &TLWebRTCManager::peerConnectionError);
        QSignalSpy sendErrors(link.laptop.data(), &TLWebRTCManager::peerConnectionError);

        const QUuid id = QUuid::createUuid();
        link.laptopPeer->sendFile(asUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path, id);
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty() || !errors.isEmpty() || !sendErrors.isEmpty(); },
                                transferTimeoutMs));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(sendErrors.count(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received[0][0].toString(), laptopId);
        QCOMPARE(received[0][1].toString(), name);
        const QString stored = received[0][2].toString();
        QCOMPARE(QFileInfo(stored).absolutePath(), FileManager::downloadDirectory().absolutePath());
        QCOMPARE(readAll(stored).size(), content.size());
        QVERIFY(readAll(stored) == content);
        QCOMPARE(receivedEntries(), QStringList {id.toString(QUuid::WithoutBraces)});
    }

    void twoFilesAtOnce()
    {
        Link link;
        QVERIFY(link.open());
        QTemporaryDir source;
        const QByteArray first = pattern(5 * payloadSize + 3, 1);
        const QByteArray second = pattern(7 * payloadSize, 2);
        for (const auto &[name, content] : {std::pair {QStringLiteral("a"), first}, std::pair {QStringLiteral("b"), second}}) {
            QFile file(source.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy errors(link.hub.data(), &TLWebRTCManager::peerConnectionError);
        link.laptopPeer->sendFile(source.filePath(QStringLiteral("a")), QUuid::createUuid());
        link.laptopPeer->sendFile(source.filePath(QStringLiteral("b")), QUuid::createUuid());
        QVERIFY(QTest::qWaitFor([&] { return received.count() == 2 || !errors.isEmpty(); }, transferTimeoutMs));
        QCOMPARE(errors.count(), 0);
        QMap<QString, QByteArray> got;
        for (const auto &args : received)
            got.insert(args[1].toString(), readAll(args[2].toString()));
        QVERIFY(got.value(QStringLiteral("a")) == first);
        QVERIFY(got.value(QStringLiteral("b")) == second);
    }

    // Several large files at once fill the channel faster than the association drains it: the
    // senders pause while the channel still buffers bytes and carry on once it is empty, and
    // every byte still arrives in order.
    void backPressure()
    {
        Link link;
        QVERIFY(link.open());
        LargeFiles files(3, 16 * 1024 * 1024 + 5);
        QVERIFY(files.written());
        QSignalSpy notices(link.laptop.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier);
        QtMessageCapture log(QStringLiteral("FileManager: Set paused"));
        QVERIFY(files.sendAndCheck(link));

        const QStringList transitions = log.lines();
        QVERIFY2(transitions.contains(QStringLiteral("FileManager: Set paused 1")), "the senders never paused");
        QCOMPARE(transitions.last(), QStringLiteral("FileManager: Set paused 0"));
        QVERIFY(!link.laptopFiles()->isPaused());
        // The owner heard that more than a chunk waited in the channel.
        QVERIFY(std::any_of(notices.cbegin(), notices.cend(), [](const QList<QVariant> &args) {
            return args[0].toByteArray() == QByteArrayLiteral("{\"request\":\"sendingFile\"}");
        }));
    }

    // The library reports the buffered amount only when bytes leave the channel. When the
    // association stops taking data (here: its network thread held up) right after the channel
    // started buffering, no report comes at all, yet the senders must stop before the channel's
    // own limit refuses chunks; they carry on once the network moves again.
    void backPressureWithoutReports()
    {
        Link link;
        QVERIFY(link.open());
        LargeFiles files(2, 16 * 1024 * 1024);
        QVERIFY(files.written());
        rtc::Thread *network = SharedPeerConnectionFactory::instance()->networkThread();
        QVERIFY(network);
        const auto channel = link.laptopChannel();
        QVERIFY(channel);
        const auto release = std::make_shared<QSemaphore>();
        enum { Flowing, Stalled, Released } networkState = Flowing;
        qint64 stalledPeak = 0;
        QObject context;
        // Runs after each chunk went into the channel: the stall begins while the senders still
        // run and the channel holds bytes, which is when no report is on its way.
        connect(link.laptopFiles(), &FileManager::sendData, &context, [&] {
            if (networkState == Stalled) {
                stalledPeak = qMax(stalledPeak, qint64(channel->buffered_amount()));
            } else if (networkState == Flowing && !link.laptopFiles()->isPaused() && channel->buffered_amount() > 0) {
                networkState = Stalled;
                network->PostTask([release] { release->tryAcquire(1, 30000); });
            }
        });
        QVERIFY(files.send(link));
        QVERIFY2(QTest::qWaitFor([&] { return networkState == Stalled; }, transferTimeoutMs),
                 "the channel never buffered");
        // Nothing drains now; the senders must come to a halt on their own.
        const bool halted = QTest::qWaitFor([&] { return link.laptopFiles()->isPaused(); }, 10000);
        networkState = Released;
        release->release();
        QVERIFY2(halted, "the senders went on while the channel held bytes");
        // What was already on its way when they halted, far below the channel's limit.
        QVERIFY2(stalledPeak < 16 * FileManager::chunkPayloadSize,
                 qPrintable(QStringLiteral("%1 bytes piled up").arg(stalledPeak)));
        QVERIFY(files.check(link));
        QVERIFY(!link.laptopFiles()->isPaused());
    }

    void missingFileReportsError()
    {
        FileManager manager;
        QSignalSpy errors(&manager, &FileManager::reportError);
        QSignalSpy failed(&manager, &FileManager::sendFailed);
        QSignalSpy sent(&manager, &FileManager::sendData);
        const QUuid id = QUuid::createUuid();
        manager.sendFile(QStringLiteral("file:///nonexistent/%20nothing"), id);
        QVERIFY(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
        QCOMPARE(errors[0][0].toString(), QStringLiteral("FileManager error:File could not be transferred!"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toUuid(), id);
        QCOMPARE(failed[0][1].toString(), QStringLiteral(" nothing"));
        QCOMPARE(failed[0][2].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileUnreadable);
        QVERIFY(QTest::qWaitFor([&] { return manager.sendingCount() == 0; }, 5000));
        QCOMPARE(sent.count(), 0);
        QCOMPARE(errors.count(), 1);
    }

    void fileLargerThanTheOtherSideTakes_data()
    {
        QTest::addColumn<qint64>("limit"); // what the hub's answer says it takes in one message
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        // A full chunk of "slides.pdf": the header, the 10-byte name and a full payload.
        const qint64 fullChunk = FileManager::headerSize + 10 + payloadSize;
        QTest::newRow("a limit below every chunk") << qint64(16384) << 3 * payloadSize + 5 << false;
        QTest::newRow("a byte short of a full chunk") << fullChunk - 1 << 2 * payloadSize << false;
        QTest::newRow("a full chunk exactly") << fullChunk << 2 * payloadSize + 1 << true;
        QTest::newRow("a small file under a small limit") << qint64(16384) << qint64(1000) << true;
    }

    // A file whose chunks are larger than the other side takes in one message: the channel would
    // drop every chunk, and the sending task would end as if the file had gone. None of it may
    // leave, the sender hears that it was not sent (with a line in the default log), and the
    // channel stays open for what comes after. A file whose chunks fit goes as always.
    void fileLargerThanTheOtherSideTakes()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        Link link(limit);
        QVERIFY(link.open());
        QCOMPARE(link.laptopPeer->maxMessageSize(), limit);

        QTemporaryDir source;
        const QString path = source.filePath(QStringLiteral("slides.pdf"));
        const QByteArray content = pattern(size, 7);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), size);
        }
        QSignalSpy notSent(link.laptop.data(), &TLWebRTCManager::fileNotSentWithClientIdentifier);
        QSignalSpy sendErrors(link.laptop.data(), &TLWebRTCManager::peerConnectionError);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy hubErrors(link.hub.data(), &TLWebRTCManager::peerConnectionError);
        QSignalSpy atHub(link.hub.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier);
        QtMessageCapture dropped(QStringLiteral("dropped a message"));
        LogCapture log;

        const QUuid id = QUuid::createUuid();
        link.laptopPeer->sendFile(path, id);
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty() || !notSent.isEmpty(); }, transferTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return link.laptopFiles()->sendingCount() == 0; }, transferTimeoutMs));
        // The channel is ordered: once this is in, anything of the file that left is in too.
        link.laptopPeer->sendData("after", QString());
        auto heard = [&atHub](const QByteArray &bytes) {
            return int(std::count_if(atHub.cbegin(), atHub.cend(),
                                     [&bytes](const QList<QVariant> &args) { return args[0].toByteArray() == bytes; }));
        };
        QVERIFY(QTest::qWaitFor([&] { return heard("after") == 1; }, transferTimeoutMs));
        QCOMPARE(hubErrors.count(), 0);
        if (sent) {
            QCOMPARE(notSent.count(), 0);
            QCOMPARE(sendErrors.count(), 0);
            QCOMPARE(received.count(), 1);
            QVERIFY(readAll(received[0][2].toString()) == content);
            return;
        }

        QCOMPARE(notSent.count(), 1);
        QCOMPARE(notSent[0][0].toString(), hubId);
        QCOMPARE(notSent[0][1].toUuid(), id);
        QCOMPARE(notSent[0][2].toString(), QStringLiteral("slides.pdf"));
        QCOMPARE(notSent[0][3].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileChunksTooLarge);
        QCOMPARE(sendErrors.count(), 1);
        QCOMPARE(sendErrors[0][1].toString(), QStringLiteral("FileManager error:File could not be transferred!"));
        const qint64 firstChunk = FileManager::headerSize + 10 + qMin(size, payloadSize);
        QVERIFY(log.contains(QStringLiteral("FileManager: the file slides.pdf was not sent: its chunks of %1 bytes are "
                                            "larger than the other side takes in one message (%2 bytes)")
                                 .arg(firstChunk)
                                 .arg(limit)));
        // Nothing of it reached the hub, nor even the channel.
        QCOMPARE(received.count(), 0);
        QCOMPARE(heard(QByteArrayLiteral("{\"request\":\"receivingFile\"}")), 0);
        QCOMPARE(dropped.count(QStringLiteral("dropped a message")), 0);
        QCOMPARE(receivedEntries(), QStringList());
        auto *native = qobject_cast<TLPeerConnectionPrivate *>(link.laptopPeer.data());
        QCOMPARE(native->negotiatedDataChannel()->nativeChannel()->state(), webrtc::DataChannelInterface::kOpen);
    }

    void chunkThatNeverLeavesFailsItsFile_data()
    {
        QTest::addColumn<bool>("negotiated");
        QTest::addColumn<TLPeerConnection::FileSendFailure>("reason");
        QTest::newRow("refused by the channel when its turn came") << true << TLPeerConnection::FileChunksTooLarge;
        QTest::newRow("no data channel yet") << false << TLPeerConnection::FileNoChannel;
    }

    // Chunks handed over before the other side's limit was known (they wait in the channel until
    // it opens), or before there was any channel, never leave: their file is announced as not sent,
    // once, however many of its chunks follow, and the channel goes on.
    void chunkThatNeverLeavesFailsItsFile()
    {
        QFETCH(bool, negotiated);
        QFETCH(TLPeerConnection::FileSendFailure, reason);
        Link link(16384);
        if (negotiated)
            QVERIFY(link.open());
        else
            link.laptopPeer = link.laptop->peerConnection(hubId, false, true);
        QSignalSpy notSent(link.laptop.data(), &TLWebRTCManager::fileNotSentWithClientIdentifier);
        QSignalSpy atHub(link.hub.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier);

        const QUuid id = QUuid::createUuid();
        for (const QByteArray &chunk : chunksOf(id, QStringLiteral("late.bin"), pattern(2 * payloadSize, 9)))
            link.laptopPeer->sendData(chunk, QString());
        QVERIFY(QTest::qWaitFor([&] { return !notSent.isEmpty(); }, transferTimeoutMs));
        if (negotiated) {
            link.laptopPeer->sendData("after", QString());
            QVERIFY(QTest::qWaitFor([&] { return !atHub.isEmpty() && atHub.last()[0].toByteArray() == "after"; },
                                    transferTimeoutMs));
        }
        QCOMPARE(notSent.count(), 1);
        QCOMPARE(notSent[0][1].toUuid(), id);
        QCOMPARE(notSent[0][2].toString(), QStringLiteral("late.bin"));
        QCOMPARE(notSent[0][3].value<TLPeerConnection::FileSendFailure>(), reason);
    }

    void fileOnItsWayWhenItsConnectionEndsIsNotSent_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the owner removes the connection") << "removed";
        QTest::newRow("the owner removes it while a file arrives") << "removed while receiving";
        QTest::newRow("its data channel closes") << "channel closed";
    }

    // A file still on its way when its connection ends (the session is over, the peer connection
    // is replaced) or when its data channel closes under it (as the library closes one that
    // refused a chunk) is not sent: the owner hears so once, with its name, the log says so, its
    // sending thread stops, and no chunk of it is handed to a channel after that. A file sent
    // after the end fails too, without waiting, and nothing of either stays queued.
    void fileOnItsWayWhenItsConnectionEndsIsNotSent()
    {
        QFETCH(QString, end);
        Link link;
        QVERIFY(link.open());
        QTemporaryDir source;
        const QString path = source.filePath(QStringLiteral("big.bin"));
        constexpr qint64 size = 512 * 1024 * 1024;
        {
            // Sparse: read at full speed, and far more than can go before the end.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        auto *laptopSide = qobject_cast<TLPeerConnectionPrivate *>(link.laptopPeer.data());
        FileManager *files = laptopSide->fileManager();
        QSignalSpy notSent(link.laptop.data(), &TLWebRTCManager::fileNotSentWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        LogCapture log;
        const QUuid id = QUuid::createUuid();
        int handedAfterFailure = 0;
        connect(files, &FileManager::sendData, &link, [&](const QByteArray &chunk) {
            if (!notSent.isEmpty() && QUuid::fromRfc4122(chunk.mid(32, 16)) == id)
                ++handedAfterFailure;
        });

        // The end waits for a file coming in, but not for the one going out.
        const QList<QByteArray> incoming = chunksOf(QUuid::createUuid(), QStringLiteral("incoming.bin"), pattern(2 * payloadSize, 4));
        QSignalSpy receivedHere(link.laptop.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        if (end == QLatin1String("removed while receiving")) {
            link.hubPeer()->sendData(incoming[0], QString());
            QTRY_COMPARE_WITH_TIMEOUT(files->receivingCount(), 1, transferTimeoutMs);
        }
        link.laptopPeer->sendFile(path, id);
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));

        if (end == QLatin1String("channel closed"))
            link.laptopChannel()->Close();
        else
            link.laptop->removePeerConnection(hubId);
        QVERIFY(QTest::qWaitFor([&] { return !notSent.isEmpty(); }, transferTimeoutMs));
        QCOMPARE(notSent[0][0].toString(), hubId);
        QCOMPARE(notSent[0][1].toUuid(), id);
        QCOMPARE(notSent[0][2].toString(), QStringLiteral("big.bin"));
        QCOMPARE(notSent[0][3].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
        const QString why = end == QLatin1String("channel closed") ? QStringLiteral("its data channel closed")
                            : end == QLatin1String("removed")     ? QStringLiteral("its connection closed")
                                                                  : QStringLiteral("its session ended");
        const QRegularExpression logged(QStringLiteral("^FileManager: the file big\\.bin was not sent: %1 after \\d+ of %2 chunks$")
                                            .arg(why)
                                            .arg(FileManager::chunkCountFor(size)));
        QVERIFY2(!log.lines().filter(logged).isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QTRY_COMPARE_WITH_TIMEOUT(files->sendingCount(), 0, transferTimeoutMs);

        // On the ended connection at once; on the closed channel when its first chunk is refused.
        const QUuid laterId = QUuid::createUuid();
        link.laptopPeer->sendFile(path, laterId);
        QVERIFY(QTest::qWaitFor([&] { return notSent.count() == 2; }, transferTimeoutMs));
        QCOMPARE(notSent[1][1].toUuid(), laterId);
        QCOMPARE(notSent[1][3].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
        QTRY_COMPARE_WITH_TIMEOUT(files->sendingCount(), 0, transferTimeoutMs);
        for (TLDataChannel *channel : {laptopSide->ownDataChannel(), laptopSide->negotiatedDataChannel()})
            QCOMPARE(channel->pendingCount(), 0);
        QCOMPARE(handedAfterFailure, 0);
        QCOMPARE(notSent.count(), 2);
        QCOMPARE(received.count(), 0);
        if (end == QLatin1String("removed while receiving")) {
            link.hubPeer()->sendData(incoming[1], QString());
            QTRY_COMPARE_WITH_TIMEOUT(receivedHere.count(), 1, transferTimeoutMs);
        }

        // Let go of, the connection goes with its file manager, and no sending thread outlives it.
        const QPointer<TLPeerConnectionPrivate> watched(laptopSide);
        link.laptopPeer.reset();
        link.laptop->removePeerConnection(hubId);
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), transferTimeoutMs);
        QCOMPARE(notSent.count(), 2);
    }

    void fileWhoseLastChunkLeftAsItsConnectionEndsIsSent_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the connection closes") << "connection";
        QTest::newRow("the data channel closes, with more behind the chunk") << "channel";
    }

    // The end comes right as the last chunk of a small file is handed over, before its sending
    // thread has said it is done, while a large file is still being read: the small file is not
    // named as not sent when its last chunk left (the library sent it before the connection
    // closed, or a closing channel still sends it with what it holds behind it), and the large
    // one is. A closing channel sends what it holds: the other side gets the small file whole.
    void fileWhoseLastChunkLeftAsItsConnectionEndsIsSent()
    {
        QFETCH(QString, end);
        Link link;
        QVERIFY(link.open());
        auto *laptopSide = qobject_cast<TLPeerConnectionPrivate *>(link.laptopPeer.data());
        FileManager *files = laptopSide->fileManager();
        QTRY_VERIFY_WITH_TIMEOUT(laptopSide->negotiatedDataChannel()->isReady(), negotiationTimeoutMs);
        const auto channel = link.laptopChannel();
        QTemporaryDir source;
        const QString smallPath = source.filePath(QStringLiteral("minutes.txt"));
        const QByteArray smallContent = pattern(1000, 11);
        const QString bigPath = source.filePath(QStringLiteral("big.bin"));
        {
            QFile small(smallPath);
            QVERIFY(small.open(QIODevice::WriteOnly) && small.write(smallContent) == smallContent.size());
            // Sparse: far more than goes before the end.
            QFile big(bigPath);
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(512) * 1024 * 1024));
        }
        QSignalSpy notSent(link.laptop.data(), &TLWebRTCManager::fileNotSentWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        const QUuid smallId = QUuid::createUuid();
        const QUuid bigId = QUuid::createUuid();
        bool ended = false;
        bool left = false;
        // Runs right after the peer connection handed the chunk to the channel.
        connect(files, &FileManager::sendData, &link, [&](const QByteArray &chunk) {
            if (ended || QUuid::fromRfc4122(chunk.mid(32, 16)) != smallId)
                return;
            ended = true;
            if (end == QLatin1String("channel")) {
                // The library still holds these behind the chunk as the channel closes.
                for (int i = 0; i < 64; ++i)
                    laptopSide->sendData(QByteArray(60000, 'f'), QString());
                channel->Close();
                return;
            }
            // The channel sends in order: once it holds nothing, the chunk has left. The library
            // sends on threads of its own, so this thread may wait for it without turning.
            QDeadlineTimer deadline(transferTimeoutMs);
            while (channel->buffered_amount() > 0 && !deadline.hasExpired())
                QThread::msleep(1);
            left = channel->buffered_amount() == 0;
            laptopSide->close();
        });

        link.laptopPeer->sendFile(bigPath, bigId);
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));
        link.laptopPeer->sendFile(smallPath, smallId);
        QVERIFY(QTest::qWaitFor([&] { return ended; }, transferTimeoutMs));
        if (end == QLatin1String("channel")) {
            QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, transferTimeoutMs));
            QCOMPARE(received[0][1].toString(), QStringLiteral("minutes.txt"));
            QVERIFY(readAll(received[0][2].toString()) == smallContent);
            // Settled once the channel has closed.
            QVERIFY(QTest::qWaitFor([&] { return channel->state() == webrtc::DataChannelInterface::kClosed; },
                                    transferTimeoutMs));
        } else {
            QVERIFY(left);
        }
        QVERIFY(QTest::qWaitFor([&] { return files->sendingCount() == 0 && files->drainingCount() == 0; },
                                transferTimeoutMs));
        QCOMPARE(notSent.count(), 1);
        QCOMPARE(notSent[0][1].toUuid(), bigId);
        QCOMPARE(notSent[0][3].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
    }

    void fileWhoseLastChunkWasTakenWhenItsChannelEnds_data()
    {
        QTest::addColumn<bool>("taken");
        // Bytes of its last chunk the library still held when the end came, and whether its
        // channel was closing then, still sending what it held.
        QTest::addColumn<int>("heldAtEnd");
        QTest::addColumn<bool>("stillSending");
        // Bytes of it still held when that channel had closed.
        QTest::addColumn<int>("heldAtClose");
        QTest::addColumn<bool>("sent");
        QTest::newRow("it left, with more still held behind it") << true << 0 << false << 0 << true;
        QTest::newRow("its last byte was still held") << true << 1 << false << 0 << false;
        QTest::newRow("no channel took it") << false << 0 << false << 0 << false;
        QTest::newRow("a closing channel sends it") << true << 1 << true << 0 << true;
        QTest::newRow("a closing channel drops it") << true << 1 << true << 1 << false;
    }

    // Every chunk of a file was handed over when its connection or channel ends: the file has gone
    // once the library sent its last byte, whatever the channel still holds behind it, and is not
    // sent while a byte of it never left. A closing channel still sends what it holds, so its files
    // wait for it to close.
    void fileWhoseLastChunkWasTakenWhenItsChannelEnds()
    {
        QFETCH(bool, taken);
        QFETCH(int, heldAtEnd);
        QFETCH(bool, stillSending);
        QFETCH(int, heldAtClose);
        QFETCH(bool, sent);
        FileManager manager;
        QObject channel;
        // Where the file's last chunk ends among the bytes the channel took.
        constexpr qint64 end = 5000;
        FileManager::CarrierState state;
        manager.setCarrierReader(
            [&](const QObject *carrier) { return carrier == &channel ? state : FileManager::CarrierState(); });
        connect(&manager, &FileManager::sendData, &channel, [&](const QByteArray &chunk) {
            if (taken)
                manager.chunkAccepted(chunk, &channel, end);
        });
        QSignalSpy failed(&manager, &FileManager::sendFailed);
        QTemporaryDir source;
        const QString path = source.filePath(QStringLiteral("note.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pattern(1000, 5)) == 1000);
        }
        const QUuid id = QUuid::createUuid();
        manager.sendFile(path, id);
        QTRY_COMPARE_WITH_TIMEOUT(manager.sendingCount(), 0, transferTimeoutMs);
        QCOMPARE(manager.drainingCount(), 1);

        state = {end - heldAtEnd, stillSending};
        if (stillSending) {
            manager.interruptSending(QStringLiteral("its data channel closed"));
            QCOMPARE(failed.count(), 0);
            QCOMPARE(manager.drainingCount(), 1);
            state = {end - heldAtClose, false};
            manager.settleHandedOver(QStringLiteral("its data channel closed"));
        } else {
            manager.abandonSending(QStringLiteral("its connection closed"));
        }
        QCOMPARE(failed.count(), sent ? 0 : 1);
        if (!sent) {
            QCOMPARE(failed[0][0].toUuid(), id);
            QCOMPARE(failed[0][1].toString(), QStringLiteral("note.txt"));
            QCOMPARE(failed[0][2].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
        }
        QCOMPARE(manager.drainingCount(), 0);
    }

    void fileOverTwoChannels_data()
    {
        // Where each of its three chunks goes: taken by channel A or B, or waiting (b) in B
        // before B is open.
        QTest::addColumn<QString>("route");
        // A ends first, with one byte of what it took not sent.
        QTest::addColumn<bool>("aDropsOne");
        // B opens after A ended and takes what waited in it; otherwise the connection ends.
        QTest::addColumn<bool>("bOpens");
        // B ends then, with one byte of what it took not sent.
        QTest::addColumn<bool>("bDropsOne");
        QTest::addColumn<bool>("sent");
        QTest::newRow("both channels sent all of it") << "AAB" << false << true << false << true;
        QTest::newRow("the first channel dropped an earlier chunk") << "AAB" << true << true << false << false;
        QTest::newRow("the middle chunk went over the other channel") << "ABA" << false << true << false << true;
        QTest::newRow("the other channel dropped the middle chunk") << "ABA" << false << true << true << false;
        QTest::newRow("the second channel dropped the last chunk") << "AAB" << false << true << true << false;
        QTest::newRow("its last chunk waits for a channel that opens") << "AAb" << false << true << false << true;
        QTest::newRow("it waits, and the channel that opens drops it") << "Abb" << false << true << true << false;
        QTest::newRow("it waits, and the connection ends") << "AAb" << false << false << false << false;
    }

    // A file whose chunks went over two channels (the connection moves to the pre-negotiated one
    // as it opens) has gone only when each of them sent what it took of it: it is not sent when
    // either dropped a chunk of it. A chunk still waiting for a channel to open is not one that
    // did not leave while that channel may open; it is once the connection ends.
    void fileOverTwoChannels()
    {
        QFETCH(QString, route);
        QFETCH(bool, aDropsOne);
        QFETCH(bool, bOpens);
        QFETCH(bool, bDropsOne);
        QFETCH(bool, sent);
        FileManager manager;
        QObject a;
        QObject b;
        FileManager::CarrierState aState;
        FileManager::CarrierState bState;
        manager.setCarrierReader([&](const QObject *carrier) {
            return carrier == &a ? aState : carrier == &b ? bState : FileManager::CarrierState();
        });
        // What each channel took so far, in bytes, as a channel counts them.
        qint64 takenByA = 0;
        qint64 takenByB = 0;
        QList<QByteArray> waiting;
        int index = 0;
        connect(&manager, &FileManager::sendData, &a, [&](const QByteArray &chunk) {
            const QChar where = route.at(index++);
            if (where == QLatin1Char('A')) {
                takenByA += chunk.size();
                manager.chunkAccepted(chunk, &a, takenByA);
            } else if (where == QLatin1Char('B')) {
                takenByB += chunk.size();
                manager.chunkAccepted(chunk, &b, takenByB);
            } else {
                waiting.append(chunk);
            }
        });
        QSignalSpy failed(&manager, &FileManager::sendFailed);
        QTemporaryDir source;
        const QString path = source.filePath(QStringLiteral("slides.pdf"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pattern(2 * payloadSize + 1000, 8)) == 2 * payloadSize + 1000);
        }
        const QUuid id = QUuid::createUuid();
        manager.sendFile(path, id);
        QTRY_COMPARE_WITH_TIMEOUT(manager.sendingCount(), 0, transferTimeoutMs);
        QCOMPARE(index, route.size());
        QCOMPARE(manager.drainingCount(), 1);

        // B still sends (or has yet to open) as A ends.
        aState = {takenByA - (aDropsOne ? 1 : 0), false};
        bState = {0, true};
        manager.settleHandedOver(QStringLiteral("its data channel closed"));
        QCOMPARE(failed.count(), aDropsOne ? 1 : 0);
        QCOMPARE(manager.drainingCount(), aDropsOne ? 0 : 1);

        if (bOpens) {
            for (const QByteArray &chunk : qAsConst(waiting)) {
                takenByB += chunk.size();
                manager.chunkAccepted(chunk, &b, takenByB);
            }
            bState = {takenByB - (bDropsOne ? 1 : 0), false};
            manager.settleHandedOver(QStringLiteral("its data channel closed"));
        } else {
            bState = {0, false};
            manager.abandonSending(QStringLiteral("its connection closed"));
        }
        QCOMPARE(failed.count(), sent ? 0 : 1);
        if (!sent) {
            QCOMPARE(failed[0][0].toUuid(), id);
            QCOMPARE(failed[0][1].toString(), QStringLiteral("slides.pdf"));
            QCOMPARE(failed[0][2].value<TLPeerConnection::FileSendFailure>(), TLPeerConnection::FileInterrupted);
        }
        QCOMPARE(manager.drainingCount(), 0);
    }

    // A file on its way when the session ends is not dropped unheard: the end waits for it, and
    // it arrives whole; the connection closes right after it.
    void endWaitsForAFileOnItsWay() { runUnlessStalled(&TestFileTransfer::endWhileAFileArrives); }

    // A file whose sender stopped halfway is announced as lost, with its name, once nothing came
    // for a while after the end; no partial file stays behind. A new peer connection for the same
    // party (a session started again) does not wait for the old one's files: they are named at once.
    void fileCutOffAtTheEndIsReportedLost_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("the sender stops") << false;
        QTest::newRow("the peer connection is made anew") << true;
    }

    void fileCutOffAtTheEndIsReportedLost()
    {
        QFETCH(bool, replaced);
        Link link;
        QVERIFY(link.open());
        QTemporaryDir source;
        const QString path = source.filePath(QStringLiteral("cut off.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(pattern(64 * 1024 * 1024, 7)) > 0);
        }
        QSignalSpy lost(link.hub.data(), &TLWebRTCManager::lostFileWithClientIdentifier);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QtMessageCapture log(QStringLiteral("the file is lost"));
        link.laptopPeer->sendFile(path, QUuid::createUuid());
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));

        QElapsedTimer clock;
        clock.start();
        link.hub->removePeerConnection(laptopId);
        if (replaced) {
            QVERIFY(link.hub->peerConnection(laptopId, true, true));
            QCOMPARE(lost.count(), 1);
        }
        // The sender stops: nothing more comes.
        link.laptop->removePeerConnection(hubId);
        link.laptopPeer.reset();
        QVERIFY(QTest::qWaitFor([&] { return !lost.isEmpty(); }, transferTimeoutMs));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost[0][0].toString(), laptopId);
        QCOMPARE(lost[0][1].toString(), QStringLiteral("cut off.bin"));
        QCOMPARE(lost[0][2].value<TLPeerConnection::FileLoss>(), TLPeerConnection::FileCutOff);
        QCOMPARE(received.count(), 0);
        QCOMPARE(log.count(QStringLiteral("\"cut off.bin\" was arriving")), 1);
        // By the stall after the end, not by the deadline for files still arriving (which Qt
        // keeps in whole seconds: it may end up to a second early).
        QVERIFY2(clock.elapsed() < TLWebRTCManager::closingDeadlineMs - 1000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(receivedEntries(), QStringList(), transferTimeoutMs);
    }

    // While the connection stays up, a file of which nothing more comes for the stall limit is
    // named as lost, whether its sender simply stopped or stopped across an ICE restart; its
    // partial file goes, its later chunks are dropped without a word, and the connection carries
    // the next file as before.
    void stalledFileIsNamedWhileTheConnectionLives_data()
    {
        QTest::addColumn<bool>("iceRestart");
        QTest::newRow("the sender stops") << false;
        QTest::newRow("the sender stops across an ICE restart") << true;
    }

    void stalledFileIsNamedWhileTheConnectionLives()
    {
        QFETCH(bool, iceRestart);
        Link link;
        QVERIFY(link.open());
        const QSharedPointer<TLPeerConnection> hubSide = link.hubPeer();
        FileManager *hubFiles = qobject_cast<TLPeerConnectionPrivate *>(hubSide.data())->fileManager();
        QCOMPARE(hubFiles->stallLimit(), TLPeerConnection::fileStallMs);
        constexpr int stallLimitMs = 2000;
        hubFiles->setStallLimit(stallLimitMs);
        QSignalSpy lost(link.hub.data(), &TLWebRTCManager::lostFileWithClientIdentifier);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QSignalSpy errors(link.hub.data(), &TLWebRTCManager::peerConnectionError);
        QtMessageCapture log(QStringLiteral("came for"));

        const QList<QByteArray> chunks = chunksOf(QUuid::createUuid(), QStringLiteral("stuck.bin"), pattern(4 * payloadSize, 8));
        link.laptopPeer->sendData(chunks[0], QString());
        link.laptopPeer->sendData(chunks[1], QString());
        QVERIFY(QTest::qWaitFor([&] { return progress.count() == 2; }, transferTimeoutMs));
        QCOMPARE(receivedEntries().size(), 1);
        if (iceRestart) {
            // The restart is under way (the hub answered its offer) while the file stands still.
            QSignalSpy hubSignals(link.hub.data(), &TLWebRTCManager::signalMessageToClientIdentifier);
            link.laptopPeer->requestRenegotiation(true);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::any_of(hubSignals.cbegin(), hubSignals.cend(), [](const QList<QVariant> &args) {
                        return args[0].toMap().value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type"))
                               == QStringLiteral("answer");
                    });
                },
                negotiationTimeoutMs));
        }
        QVERIFY(QTest::qWaitFor([&] { return !lost.isEmpty(); }, stallLimitMs + transferTimeoutMs));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost[0][1].toString(), QStringLiteral("stuck.bin"));
        QCOMPARE(lost[0][2].value<TLPeerConnection::FileLoss>(), TLPeerConnection::FileStalled);
        QCOMPARE(log.count(QStringLiteral("nothing more of \"stuck.bin\" came for 2000 ms (2 of 4 chunks)")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(receivedEntries(), QStringList(), transferTimeoutMs);

        // The rest of it, late: dropped without a word. The connection lives on, and with the
        // usual stall limit back a loaded machine's pause between two chunks loses no next file.
        hubFiles->setStallLimit(TLPeerConnection::fileStallMs);
        link.laptopPeer->sendData(chunks[2], QString());
        link.laptopPeer->sendData(chunks[3], QString());
        QTemporaryDir source;
        const QString next = source.filePath(QStringLiteral("next.bin"));
        {
            QFile file(next);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(pattern(3 * payloadSize, 9)) > 0);
        }
        link.laptopPeer->sendFile(next, QUuid::createUuid());
        if (!QTest::qWaitFor([&] { return !received.isEmpty(); }, transferTimeoutMs)) {
            std::fprintf(stderr, "--- the last lines of the media layer:\n%s\n---\n",
                         qPrintable(log.recent().join(QLatin1Char('\n'))));
            QFAIL("the next file did not arrive");
        }
        QCOMPARE(received[0][1].toString(), QStringLiteral("next.bin"));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(errors.count(), 0);
        QVERIFY(link.hubPeer());
    }

    // Once the end began, the other side may keep starting files and keep the one under way
    // trickling in: no new transfer starts (each is dropped, and named, without a partial file),
    // and the connection closes when the wait's deadline is over, whatever still comes.
    void endTakesNoNewFileAndHasADeadline() { runUnlessStalled(&TestFileTransfer::endUnderATrickle); }

    // A peer connection removed while a file is arriving waits for the file, but whoever shows
    // the other side's stream hears at once that the stream ended.
    void removedPeerConnectionEndsItsStreamsAtOnce()
    {
        Link link;
        QVERIFY(link.open());
        QList<QSharedPointer<TLMediaStream>> added;
        QList<QSharedPointer<TLMediaStream>> removed;
        connect(link.hub.data(), &TLWebRTCManager::streamAddWithClientIdentifier, &link,
                [&](const QSharedPointer<TLMediaStream> &stream, const QString &) { added.append(stream); });
        connect(link.hub.data(), &TLWebRTCManager::streamRemoveWithClientIdentifier, &link,
                [&](const QSharedPointer<TLMediaStream> &stream, const QString &) { removed.append(stream); });
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 30);
        source->start();
        link.laptopPeer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen-1")));
        QVERIFY(QTest::qWaitFor([&] { return added.size() == 1; }, negotiationTimeoutMs));

        // A file on its way, held back halfway, so that the end waits for it.
        const QList<QByteArray> chunks = chunksOf(QUuid::createUuid(), QStringLiteral("held.bin"), pattern(3 * payloadSize, 11));
        QSignalSpy progress(link.hub.data(), &TLWebRTCManager::peerConnectionFileProgress);
        QSignalSpy received(link.hub.data(), &TLWebRTCManager::receivedFileWithClientIdentifier);
        link.laptopPeer->sendData(chunks[0], QString());
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, transferTimeoutMs));

        link.hub->removePeerConnection(laptopId);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first(), added.first());
        // The file still completes afterwards.
        link.laptopPeer->sendData(chunks[1], QString());
        link.laptopPeer->sendData(chunks[2], QString());
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, transferTimeoutMs));
        QCOMPARE(received[0][1].toString(), QStringLiteral("held.bin"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(added.size(), 1);
        source->stop();
    }

    // Closed for good (the end of the process), a connection announces every file still arriving,
    // and a file that only begins to arrive afterwards; later chunks are dropped quietly.
    void closingAnnouncesEveryUnfinishedFile()
    {
        FileManager manager;
        QSignalSpy lost(&manager, &FileManager::lostFile);
        QSignalSpy received(&manager, &FileManager::receivedFile);
        QSignalSpy errors(&manager, &FileManager::reportError);
        const QList<QByteArray> first = chunksOf(QUuid::createUuid(), QStringLiteral("../first.pdf"), pattern(3 * payloadSize, 1));
        const QList<QByteArray> second = chunksOf(QUuid::createUuid(), QStringLiteral("second.txt"), pattern(2 * payloadSize, 2));
        const QList<QByteArray> late = chunksOf(QUuid::createUuid(), QStringLiteral("late.bin"), pattern(2 * payloadSize, 3));
        manager.handleChunk(first[0]);
        manager.handleChunk(first[1]);
        manager.handleChunk(second[0]);
        QCOMPARE(receivedEntries().size(), 2);

        manager.abandonReceiving();
        QCOMPARE(manager.receivingCount(), 0);
        QStringList names;
        for (const auto &args : qAsConst(lost)) {
            names.append(args[0].toString());
            QCOMPARE(args[1].value<TLPeerConnection::FileLoss>(), TLPeerConnection::FileCutOff);
        }
        names.sort();
        QCOMPARE(names, (QStringList {QStringLiteral("first.pdf"), QStringLiteral("second.txt")}));
        QCOMPARE(receivedEntries(), QStringList());

        manager.handleChunk(first[2]);
        manager.handleChunk(second[1]);
        manager.handleChunk(late[0]);
        manager.handleChunk(late[1]);
        QCOMPARE(lost.count(), 3);
        QCOMPARE(lost[2][0].toString(), QStringLiteral("late.bin"));
        QCOMPARE(received.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(receivedEntries(), QStringList());
    }

    // Sequences that must be refused: no received file, at least one error, nothing left behind.
    void hostileChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        // Whether the file is named as lost: once a first chunk was readable enough to give its
        // name, the user hears which file broke off.
        QTest::addColumn<bool>("named");
        const QUuid id = QUuid::createUuid();
        const QList<QByteArray> valid = chunksOf(id, QStringLiteral("f.bin"), pattern(3 * payloadSize - 5, 9));
        const QByteArray first = valid[0];
        auto with = [&](int offset, qint64 value) {
            QByteArray chunk = first;
            setInt64(chunk, offset, value);
            return chunk;
        };
        QTest::newRow("short message") << QList<QByteArray> {first.left(40)} << false;
        QTest::newRow("header only, magic cut") << QList<QByteArray> {first.left(8)} << false;
        QByteArray wrongMagic = first;
        wrongMagic[7] = 'x';
        QTest::newRow("wrong magic") << QList<QByteArray> {wrongMagic} << false;
        QByteArray version = first;
        version[49] = 2;
        QTest::newRow("unknown version") << QList<QByteArray> {version} << false;
        QTest::newRow("name past the end") << QList<QByteArray> {with(24, first.size())} << false;
        QTest::newRow("negative name length") << QList<QByteArray> {with(24, -1)} << false;
        QTest::newRow("huge name length") << QList<QByteArray> {with(24, std::numeric_limits<qint64>::max())} << false;
        QTest::newRow("negative index") << QList<QByteArray> {with(8, -1)} << false;
        QTest::newRow("huge index") << QList<QByteArray> {with(8, std::numeric_limits<qint64>::max())} << false;
        QTest::newRow("negative count") << QList<QByteArray> {with(16, -3)} << true;
        QTest::newRow("huge count") << QList<QByteArray> {with(16, std::numeric_limits<qint64>::max())} << true;
        QTest::newRow("count too large for payload")
            << QList<QByteArray> {FileManager::buildChunk(id, 0, 2, QStringLiteral("f.bin"), QByteArray(10, 'x'))} << true;
        QTest::newRow("first chunk missing") << QList<QByteArray> {valid[1], valid[2]} << false;
        QTest::newRow("chunk repeated") << QList<QByteArray> {valid[0], valid[0], valid[1], valid[2]} << true;
        QTest::newRow("chunk skipped") << QList<QByteArray> {valid[0], valid[2]} << true;
        QByteArray recount = valid[1];
        setInt64(recount, 16, 4);
        QTest::newRow("count changed mid-transfer") << QList<QByteArray> {valid[0], recount, valid[2]} << true;
        QTest::newRow("short middle chunk") << QList<QByteArray> {valid[0], valid[1].chopped(1), valid[2]} << true;
        QTest::newRow("long last chunk") << QList<QByteArray> {valid[0], valid[1], valid[2] + QByteArray(6, 'x')} << true;
        QTest::newRow("empty last chunk of many")
            << QList<QByteArray> {valid[0], valid[1], FileManager::buildChunk(id, 2, 3, QStringLiteral("f.bin"), {})} << true;
        QTest::newRow("interrupted") << QList<QByteArray> {valid[0], valid[1]} << false;
    }

    void hostileChunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, named);
        {
            FileManager manager;
            QSignalSpy received(&manager, &FileManager::receivedFile);
            QSignalSpy errors(&manager, &FileManager::reportError);
            QSignalSpy lost(&manager, &FileManager::lostFile);
            for (const QByteArray &chunk : chunks)
                manager.handleChunk(chunk);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(received.count(), 0);
            if (QByteArray(QTest::currentDataTag()) != "interrupted")
                QVERIFY(errors.count() >= 1);
            QCOMPARE(lost.count(), named ? 1 : 0);
            if (named) {
                QCOMPARE(lost[0][0].toString(), QStringLiteral("f.bin"));
                QCOMPARE(lost[0][1].value<TLPeerConnection::FileLoss>(), TLPeerConnection::FileBroken);
            }
            QCOMPARE(manager.receivingCount(), QByteArray(QTest::currentDataTag()) == "interrupted" ? 1 : 0);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(receivedEntries(), QStringList());
    }

    // Whatever name the sender claims, the file lands in the received-files folder under its
    // transfer id, and the name passed on is a plain one that a file name can take.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        const QString cjk = QStringLiteral("会");
        QTest::newRow("parent folders") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("absolute") << QStringLiteral("/etc/shadow") << QStringLiteral("shadow");
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\x\\..\\evil.exe") << QStringLiteral("evil.exe");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file");
        QTest::newRow("trailing slash") << QStringLiteral("dir/") << QStringLiteral("file");
        QTest::newRow("control characters") << QStringLiteral("a\nb\x1b[2Jc\t.txt") << QStringLiteral("ab[2Jc.txt");
        QTest::newRow("empty") << QString() << QStringLiteral("file");
        QTest::newRow("plain") << QStringLiteral("Quarterly ü.pdf") << QStringLiteral("Quarterly ü.pdf");
        QTest::newRow("CJK, 268 bytes") << cjk.repeated(88) + ".pdf" << cjk.repeated(83) + ".pdf";
        QTest::newRow("long and climbing") << "../../" + QString(4000, 'x') + ".bin" << QString(251, 'x') + ".bin";
    }

    void hostileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        FileManager manager;
        QSignalSpy received(&manager, &FileManager::receivedFile);
        const QUuid id = QUuid::createUuid();
        const QByteArray content = pattern(payloadSize + 10, 4);
        for (const QByteArray &chunk : chunksOf(id, name, content))
            manager.handleChunk(chunk);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received[0][0].toString(), label);
        QCOMPARE(received[0][1].toString(), FileManager::downloadDirectory().filePath(id.toString(QUuid::WithoutBraces)));
        QVERIFY(readAll(received[0][1].toString()) == content);
        QCOMPARE(receivedEntries(), QStringList {id.toString(QUuid::WithoutBraces)});
    }

    // A peer may start many transfers and never finish them: the number in progress is bounded.
    void boundedTransfers()
    {
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("fileTransferMaxActive"), 2);
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("fileTransferMaxBytes"), 2 * payloadSize);
        {
            FileManager manager;
            QSignalSpy errors(&manager, &FileManager::reportError);
            const QByteArray content = pattern(2 * payloadSize, 5);
            for (int i = 0; i < 3; ++i)
                manager.handleChunk(chunksOf(QUuid::createUuid(), QStringLiteral("x"), content).first());
            QCOMPARE(manager.receivingCount(), 2);
            QCOMPARE(errors.count(), 1);
            // Too large for the byte bound: refused at its first chunk.
            manager.handleChunk(chunksOf(QUuid::createUuid(), QStringLiteral("x"), content + "!").first());
            QCOMPARE(errors.count(), 2);
        }
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("fileTransferMaxActive"), 16);
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("fileTransferMaxBytes"),
                                                            qint64(4) * 1024 * 1024 * 1024);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(receivedEntries(), QStringList());
    }

    // Valid transfers mixed with mutated copies of their chunks: nothing crashes, nothing reads
    // out of range (the sanitizer builds catch that), and nothing lands outside the folder.
    void fuzzedChunks()
    {
        QRandomGenerator generator(20261213);
        const QByteArray content = pattern(2 * payloadSize + 100, 6);
        int completed = 0;
        for (int round = 0; round < 100; ++round) {
            FileManager manager;
            QSignalSpy received(&manager, &FileManager::receivedFile);
            const QUuid id = QUuid::createUuid();
            const QList<QByteArray> valid = chunksOf(id, QStringLiteral("fuzz.bin"), content);
            for (int i = 0; i < 30; ++i) {
                QByteArray chunk = valid[int(generator.bounded(valid.size()))];
                switch (generator.bounded(4)) {
                case 0: // flip bytes in the header
                    for (int n = 0; n < 3; ++n)
                        chunk[int(generator.bounded(FileManager::headerSize))] = char(generator.generate());
                    break;
                case 1: // cut anywhere
                    chunk.truncate(int(generator.bounded(chunk.size() + 1)));
                    break;
                case 2: // a field set to an extreme
                    setInt64(chunk, 8 * int(1 + generator.bounded(3)),
                             generator.bounded(2) ? qint64(generator.generate64()) : -qint64(generator.bounded(3)));
                    break;
                default: // garbage appended
                    chunk.append(QByteArray(int(generator.bounded(100)), char(generator.generate())));
                    break;
                }
                manager.handleChunk(chunk);
            }
            // The transfer itself still goes through afterwards on a fresh id.
            const QUuid clean = QUuid::createUuid();
            for (const QByteArray &chunk : chunksOf(clean, QStringLiteral("ok"), content))
                manager.handleChunk(chunk);
            for (const auto &args : received) {
                QCOMPARE(QFileInfo(args[1].toString()).absolutePath(), FileManager::downloadDirectory().absolutePath());
                ++completed;
            }
            QCOMPARE(readAll(FileManager::downloadDirectory().filePath(clean.toString(QUuid::WithoutBraces))), content);
            clearReceived();
        }
        QVERIFY(completed >= 100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(receivedEntries(), QStringList());
    }
};

ORBICASTER_TEST_MAIN(TestFileTransfer, QCoreApplication)

#include "tst_filetransfer.moc"
