/*
 * Rebuilds one incoming file from its framed chunks and stores it under the transfer id. Each
 * chunk passes through processChunk, which checks the header against the progress so far before it
 * appends the payload to a ".part" file; the last chunk renames that file to its final name. The
 * first chunk that fails a check ends the transfer: reject removes the partial file and emits
 * error and failed. A single-shot timer, restarted by each accepted chunk but the last, reports a
 * transfer that has gone quiet.
 */
#include "FileReceivingTask.h"

#include "FileManager.h"
#include "JsonHelpers.h"
#include "WebRTCLogging.h"

#include <QtEndian>

namespace {

qint64 readInt64(const char *at)
{
    return qFromBigEndian<qint64>(at);
}

}

FileReceivingTask::FileReceivingTask(const QUuid &transferId, const QDir &directory)
    : m_transferId(transferId)
    , m_directory(directory)
    , m_fileStem(transferId.toString(QUuid::WithoutBraces))
{
    m_stallTimer.setSingleShot(true);
    // Only reports the silence; the task's own state and partial file stay as they are until the
    // receiver of the signal acts.
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { Q_EMIT stalled(m_transferId); });
}

FileReceivingTask::~FileReceivingTask()
{
    discardPartial();
}

void FileReceivingTask::setStallLimit(int ms)
{
    if (ms <= 0) {
        m_stallTimer.stop();
        m_stallTimer.setInterval(0);
        return;
    }
    m_stallTimer.setInterval(ms);
    // A limit set in mid-transfer takes effect at once, counted from now. Before the first chunk
    // nothing runs; processChunk starts the timer.
    if (m_receivedChunks > 0 && !m_complete && !m_failed)
        m_stallTimer.start();
}

// Always returns false, so processChunk can fail in one statement. State and partial file are
// settled before the signals go out, so directly connected slots see the transfer already ended.
bool FileReceivingTask::reject(const QString &text)
{
    qCWarning(lcWebRTC, "File task error: %s", qPrintable(text));
    m_failed = true;
    m_stallTimer.stop();
    discardPartial();
    Q_EMIT error(text);
    Q_EMIT failed(m_transferId);
    return false;
}

void FileReceivingTask::discardPartial()
{
    // After the final rename m_file names the stored file, so a completed task must not get as far
    // as remove().
    if (m_complete || !m_file.isOpen())
        return;
    m_file.close();
    m_file.remove();
}

bool FileReceivingTask::processChunk(const QByteArray &bytes)
{
    if (m_failed || m_complete)
        return reject(QStringLiteral("Chunk for a finished transfer: %1").arg(m_transferId.toString()));
    // The fixed-offset reads below reach byte 50, so the length has to be checked first.
    if (bytes.size() < FileManager::headerSize)
        return reject(QStringLiteral("Short chunk: %1 bytes").arg(bytes.size()));

    const char *data = bytes.constData();
    const qint64 magic = readInt64(data);
    const qint64 index = readInt64(data + 8);
    const qint64 count = readInt64(data + 16);
    const qint64 nameLength = readInt64(data + 24);
    const QUuid uuid = QUuid::fromRfc4122(bytes.mid(32, 16));
    const qint16 version = qFromBigEndian<qint16>(data + 48);

    if (magic != FileManager::magic)
        return reject(QStringLiteral("Incorrect/missing magic number: %1").arg(quint64(magic), 0, 16));
    if (version != FileManager::headerVersion)
        return reject(QStringLiteral("Wrong header version: %1").arg(version));
    if (uuid != m_transferId)
        return reject(QStringLiteral("UUID does not match: %1 != %2").arg(uuid.toString(), m_transferId.toString()));
    const qint64 room = bytes.size() - FileManager::headerSize;
    // Bounds the name before it is read and before the narrowing to int; it also keeps payloadSize
    // from going negative.
    if (nameLength < 0 || nameLength > room)
        return reject(QStringLiteral("Bad name length: %1 (%2 bytes follow the header)").arg(nameLength).arg(room));
    // From here on the name can be read: a first chunk refused by the checks below still tells
    // the user which file did not come.
    if (index == 0 && m_receivedChunks == 0)
        m_label = plainFileName(QString::fromUtf8(data + FileManager::headerSize, int(nameLength)));
    // An empty file travels as index 0 of one chunk; a count of 0 for it is taken as well.
    const qint64 effectiveCount = count == 0 ? 1 : count;
    const qint64 maxCount = FileManager::chunkCountFor(FileManager::maxTransferBytes());
    if (count < 0 || effectiveCount > maxCount)
        return reject(QStringLiteral("Bad chunk count: %1").arg(count));
    if (index < 0 || index >= effectiveCount)
        return reject(QStringLiteral("Bad chunk index: %1 of %2").arg(index).arg(count));
    // Strict order lets the payload simply be appended, with no seeking. A repeated or skipped
    // chunk fails the whole transfer.
    if (index != m_receivedChunks)
        return reject(QStringLiteral("Nonsequential chunk: %1 != %2").arg(index).arg(m_receivedChunks));
    if (index > 0 && effectiveCount != m_expectedChunks)
        return reject(QStringLiteral("Inconsistent file size: %1 != %2").arg(count).arg(m_expectedChunks));

    const qint64 payloadSize = room - nameLength;
    const bool last = index == effectiveCount - 1;
    // Every chunk but the last must be full: 63489 bytes arrive as 63488 and then 1. An empty last
    // chunk is accepted only when it is the sole one.
    const bool sizeFits = last ? (payloadSize <= FileManager::chunkPayloadSize && (payloadSize > 0 || effectiveCount == 1))
                               : payloadSize == FileManager::chunkPayloadSize;
    if (!sizeFits)
        return reject(QStringLiteral("Inconsistent payload size: %1 in chunk %2 of %3").arg(payloadSize).arg(index).arg(count));

    if (index == 0) {
        m_expectedChunks = effectiveCount;
        if (!m_directory.mkpath(QStringLiteral(".")))
            return reject(QStringLiteral("Could not open temp file!"));
        // The name on disk comes from the transfer id, not from the sender's file name, which
        // serves only as the label.
        m_file.setFileName(m_directory.filePath(m_fileStem + QStringLiteral(".part")));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return reject(QStringLiteral("Could not open temp file!"));
    }

    const char *payload = data + FileManager::headerSize + nameLength;
    if (payloadSize > 0 && m_file.write(payload, payloadSize) != payloadSize)
        return reject(QStringLiteral("Could not write temp file!"));
    ++m_receivedChunks;
    qCDebug(lcWebRTC, "File task: got chunk  %lld of %lld", static_cast<long long>(index),
            static_cast<long long>(effectiveCount));
    // For the last chunk this reports 1.0 before the file is stored; only finished tells that it
    // is in place.
    Q_EMIT taskProgress(m_label, double(index + 1) / double(effectiveCount));

    if (last) {
        const QString finalPath = m_directory.filePath(m_fileStem);
        m_file.close();
        // QFile::rename does not overwrite, so an older file of the same name has to go first.
        QFile::remove(finalPath);
        if (!m_file.rename(finalPath)) {
            m_file.remove();
            return reject(QStringLiteral("Could not store received file!"));
        }
        m_complete = true;
        m_stallTimer.stop();
        Q_EMIT finished(m_transferId);
    } else if (m_stallTimer.interval() > 0) {
        m_stallTimer.start();
    }
    return true;
}
