// Files from a peer arrive as framed binary chunks on the data channel, and the receiver writes
// them to disk: the one parser of outside input here that creates files. The input is a script
// of chunks, either raw bytes or built from fields (so that whole files of full-size chunks come
// from small inputs), with the file manager dropped now and then as a closing connection drops
// it, told that the session ended (no new transfer starts), or told that its connection closed
// under the files. Beyond not crashing: every chunk is taken or refused with an error, unless its
// transfer already ended without its file (then it is dropped without a word) or began after the
// session ended (then it is dropped and named as lost, a bounded number of times); a refused
// transfer is named as lost at most once; a finished file holds exactly the payloads that were
// taken; nothing but finished files stays in the folder; and once the connection closed every
// file in progress (and any first chunk after) is announced as lost, under a plain name, and
// nothing is written any more.

#include "FileManager.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "JsonHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <memory>

namespace {

const QUuid fixedTransfers[] = {
    QUuid(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000001}")),
    QUuid(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000002}")),
    QUuid(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000003}")),
};

// The payload size of a built chunk: the sizes that matter most to the receiver, or any.
qint64 payloadSize(FuzzInput &input)
{
    switch (input.byte() % 8) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return FileManager::chunkPayloadSize;
    case 3:
        return FileManager::chunkPayloadSize - 1;
    case 4:
        return FileManager::chunkPayloadSize + 1;
    default:
        return qint64(input.number(2)) % (FileManager::chunkPayloadSize + 2);
    }
}

// Index or count: small values most of the time, any 64-bit value now and then.
qint64 headerNumber(FuzzInput &input)
{
    const uint8_t shape = input.byte();
    if (shape < 0xf0)
        return shape % 4;
    return qint64(input.number(8));
}

QByteArray builtChunk(FuzzInput &input)
{
    const uint8_t slot = input.byte() % 4;
    const QUuid transfer = slot < 3 ? fixedTransfers[slot] : QUuid::fromRfc4122(input.bytes(16).leftJustified(16, '\0'));
    const qint64 index = headerNumber(input);
    const qint64 count = headerNumber(input);
    const QString name = QString::fromUtf8(input.bytes(input.byte()));
    const QByteArray payload(int(payloadSize(input)), char('a' + index % 26));
    QByteArray chunk = FileManager::buildChunk(transfer, index, count, name, payload);

    // Now and then one header field says something else than the rest of the chunk.
    const uint8_t damage = input.byte();
    switch (damage % 16) {
    case 0:
        qToBigEndian<qint64>(qint64(input.number(8)), chunk.data() + 24); // name length
        break;
    case 1:
        qToBigEndian<qint16>(qint16(input.number(2)), chunk.data() + 48); // version
        break;
    case 2:
        chunk.truncate(int(input.number(2)) % (chunk.size() + 1));
        break;
    default:
        break;
    }
    return chunk;
}

struct Receiver
{
    std::unique_ptr<FileManager> manager;
    // What each transfer in progress has had taken so far.
    QHash<QUuid, QByteArray> expected;
    // Transfers that ended without their file: their later chunks are dropped without a word.
    QSet<QUuid> ended;
    int taken = 0;
    int refused = 0;
    int lost = 0;
    TLPeerConnection::FileLoss lostReason = TLPeerConnection::FileCutOff;
    int namedAfterEnd = 0;
    bool abandoned = false;
    bool closing = false;
    QUuid current;
    QByteArray currentPayload;

    void start()
    {
        manager = std::make_unique<FileManager>();
        expected.clear();
        ended.clear();
        abandoned = false;
        closing = false;
        namedAfterEnd = 0;
        QObject::connect(manager.get(), &FileManager::lostFile,
                         [this](const QString &label, TLPeerConnection::FileLoss reason) {
                             ++lost;
                             lostReason = reason;
                             FUZZ_EXPECT(!abandoned || reason == TLPeerConnection::FileCutOff);
                             FUZZ_EXPECT(closing || reason != TLPeerConnection::FileAfterEnd);
                             if (reason == TLPeerConnection::FileAfterEnd)
                                 ++namedAfterEnd;
                             FUZZ_EXPECT(plainFileName(label) == label);
                         });
        QObject::connect(manager.get(), &FileManager::reportError, [this](const QString &) { ++refused; });
        QObject::connect(manager.get(), &FileManager::taskProgress, [this](const QString &label, double complete) {
            ++taken;
            FUZZ_EXPECT(complete > 0.0 && complete <= 1.0);
            FUZZ_EXPECT(plainFileName(label) == label);
            expected[current].append(currentPayload);
        });
        QObject::connect(manager.get(), &FileManager::receivedFile, [this](const QString &label, const QString &path) {
            // The label names the file in the download folder later: it must be one a folder takes.
            FUZZ_EXPECT(plainFileName(label) == label);
            FUZZ_EXPECT(label.toUtf8().size() <= 255);
            const QFileInfo file(path);
            FUZZ_EXPECT(file.absolutePath() == FileManager::downloadDirectory().absolutePath());
            FUZZ_EXPECT(file.fileName() == current.toString(QUuid::WithoutBraces));
            QFile stored(path);
            FUZZ_EXPECT(stored.open(QIODevice::ReadOnly));
            FUZZ_EXPECT(stored.readAll() == expected.value(current));
            stored.remove();
            expected.remove(current);
        });
    }

    void stop()
    {
        manager.reset();
        expected.clear();
        FuzzEnvironment::deleteLaterObjects();
    }

    // The session ended: the files under way may still complete, no new one starts.
    void refuseNew()
    {
        closing = true;
        manager->refuseNewTransfers();
    }

    // The connection closed under the files: each one in progress is announced, its part gone.
    void abandon()
    {
        const int inProgress = int(expected.size());
        lost = 0;
        abandoned = true;
        manager->abandonReceiving();
        FUZZ_EXPECT(lost == inProgress);
        FUZZ_EXPECT(manager->receivingCount() == 0);
        expected.clear();
        checkFolder();
    }

    void handle(const QByteArray &chunk)
    {
        if (abandoned) {
            taken = 0;
            lost = 0;
            manager->handleChunk(chunk);
            FuzzEnvironment::deleteLaterObjects();
            // Nothing is taken any more; a chunk is dropped, or announces a file that is lost.
            FUZZ_EXPECT(taken == 0);
            FUZZ_EXPECT(lost <= 1);
            FUZZ_EXPECT(manager->receivingCount() == 0);
            checkFolder();
            return;
        }
        const bool reachesTask = chunk.size() >= FileManager::headerSize && FileManager::isFileChunk(chunk);
        current = QUuid::fromRfc4122(chunk.mid(32, 16).leftJustified(16, '\0'));
        currentPayload.clear();
        if (reachesTask) {
            const qint64 nameLength = qFromBigEndian<qint64>(chunk.constData() + 24);
            if (nameLength >= 0 && nameLength <= chunk.size() - FileManager::headerSize)
                currentPayload = chunk.mid(FileManager::headerSize + int(nameLength));
        }
        const bool underWay = expected.contains(current);
        const bool alreadyEnded = reachesTask && ended.contains(current);
        taken = 0;
        refused = 0;
        lost = 0;
        const bool tookIt = manager->handleChunk(chunk);
        FuzzEnvironment::deleteLaterObjects();
        FUZZ_EXPECT(!tookIt || taken == 1);
        FUZZ_EXPECT(taken <= 1);
        FUZZ_EXPECT(lost <= 1);
        if (alreadyEnded) {
            FUZZ_EXPECT(taken == 0 && refused == 0 && lost == 0);
        } else if (reachesTask && closing && !underWay) {
            // Begun after the end: never taken, named a bounded number of times.
            FUZZ_EXPECT(taken == 0 && refused == 0);
            FUZZ_EXPECT(lost == 0 || lostReason == TLPeerConnection::FileAfterEnd);
            FUZZ_EXPECT(namedAfterEnd <= FileManager::maxActiveTransfers());
            ended.insert(current);
        } else {
            // Answered: taken, or refused with an error that ends its transfer, which is then
            // named as lost when its name could be read.
            FUZZ_EXPECT(taken + refused >= 1);
            FUZZ_EXPECT(lost == 0 || (refused > 0 && lostReason == TLPeerConnection::FileBroken));
            if (refused > 0 && reachesTask) {
                expected.remove(current);
                ended.insert(current);
            }
        }
        FUZZ_EXPECT(manager->receivingCount() == expected.size());
        checkFolder();
    }

    // Only the transfers in progress have a file in the folder, a partial one; finished files
    // were taken away as they came.
    void checkFolder() const
    {
        QStringList entries = FileManager::downloadDirectory().entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QStringList partial;
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            partial.append(it.key().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
        entries.sort();
        partial.sort();
        FUZZ_EXPECT(entries == partial);
    }
};

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    Receiver receiver;
    receiver.start();
    while (!input.atEnd()) {
        switch (input.byte() % 8) {
        case 0:
        case 1:
            receiver.handle(input.bytes(input.number(2)));
            break;
        case 6:
            switch (input.byte() % 4) {
            case 0:
                receiver.abandon();
                break;
            case 1:
                receiver.refuseNew();
                break;
            default:
                receiver.handle(builtChunk(input));
                break;
            }
            break;
        case 7:
            // The connection closes: unfinished files go.
            receiver.stop();
            receiver.checkFolder();
            receiver.start();
            break;
        default:
            receiver.handle(builtChunk(input));
            break;
        }
    }
    receiver.stop();
    receiver.checkFolder();
    return 0;
}
