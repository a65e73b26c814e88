/*
 * Runs one file through a self-feeding loop: run checks and opens it, schedule queues a chunkFile
 * turn, and that turn reads one payload, emits it and schedules the next. The loop stops by itself
 * when paused or when four chunks are in flight; setPaused and chunkSent start it again. Last
 * chunk, failure and cancel all end in finished, which m_done keeps to a single emission.
 */
#include "FileSendingTask.h"

#include "FileManager.h"
#include "WebRTCLogging.h"

#include <QFileInfo>
#include <QMetaObject>

namespace {
const QString transferFailedText = QStringLiteral("File could not be transferred!");
}

FileSendingTask::FileSendingTask(const QString &path, const QUuid &transferId, bool paused)
    : m_transferId(transferId)
    , m_path(path)
    , m_fileName(QFileInfo(path).fileName())
    , m_paused(paused)
{
}

FileSendingTask::~FileSendingTask() = default;

void FileSendingTask::run()
{
    // A cancel handled before run has already set m_done, so the file is not opened at all.
    if (m_opened || m_done)
        return;
    m_file.setFileName(m_path);
    const QFileInfo info(m_path);
    if (!info.isFile() || !m_file.open(QIODevice::ReadOnly)) {
        fail(TLPeerConnection::FileUnreadable, QStringLiteral("cannot open %1").arg(m_path));
        return;
    }
    m_size = m_file.size();
    if (m_size > FileManager::maxTransferBytes()) {
        m_file.close();
        fail(TLPeerConnection::FileTooLarge,
             QStringLiteral("%1 is larger than the transfer limit (%2 bytes)").arg(m_path).arg(FileManager::maxTransferBytes()));
        return;
    }
    m_chunkIndex = 0;
    m_chunkCount = FileManager::chunkCountFor(m_size);
    m_opened = true;
    schedule();
}

void FileSendingTask::setPaused(bool pause)
{
    m_paused = pause;
    if (!pause)
        schedule();
}

void FileSendingTask::schedule()
{
    if (m_scheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &FileSendingTask::chunkFile, Qt::QueuedConnection);
}

void FileSendingTask::chunkFile()
{
    // Cleared before the checks, so that a resume or chunkSent arriving during this turn can queue
    // another; cleared at the end, that wake-up would be lost and the loop could stand still.
    m_scheduled = false;
    // Resumed before run, or after the last chunk: nothing to do.
    if (!m_opened || m_done || m_cancelled || m_paused || m_inFlight >= maxChunksInFlight)
        return;

    // With a payload size P and a file of 2P + 5 bytes, chunk 2 starts at 2P and reads 5 bytes. An
    // empty file skips the read and exports an empty payload.
    const qint64 offset = m_chunkIndex * FileManager::chunkPayloadSize;
    QByteArray payload;
    if (offset < m_size) {
        const qint64 length = qMin(FileManager::chunkPayloadSize, m_size - offset);
        if (!m_file.seek(offset) || (payload = m_file.read(length)).size() != length) {
            // The file shrank or went away under us: the receiver must not get a short file.
            fail(TLPeerConnection::FileUnreadable, QStringLiteral("read failed in %1 at %2").arg(m_path).arg(offset));
            return;
        }
    }
    ++m_inFlight;
    Q_EMIT exportChunk(FileManager::buildChunk(m_transferId, m_chunkIndex, m_chunkCount, m_fileName, payload));
    ++m_chunkIndex;
    if (m_chunkIndex >= m_chunkCount) {
        m_done = true;
        m_file.close();
        Q_EMIT finished();
        return;
    }
    if (!m_paused && m_inFlight < maxChunksInFlight)
        schedule();
}

void FileSendingTask::chunkSent()
{
    if (--m_inFlight < maxChunksInFlight && !m_paused)
        schedule();
}

void FileSendingTask::cancel()
{
    // Set at once, so a chunkFile turn already waiting ahead of stop makes no chunk.
    m_cancelled = true;
    // Queued behind whatever the task exported already, so finished stays its last word.
    QMetaObject::invokeMethod(this, &FileSendingTask::stop, Qt::QueuedConnection);
}

void FileSendingTask::stop()
{
    if (m_done)
        return;
    m_done = true;
    m_opened = false;
    m_file.close();
    Q_EMIT finished();
}

void FileSendingTask::fail(TLPeerConnection::FileSendFailure reason, const QString &logText)
{
    qCWarning(lcWebRTC, "FileSending: %s", qPrintable(logText));
    Q_EMIT failed(reason);
    Q_EMIT error(transferFailedText);
    // A failed task is over too: the manager lets go of it and its thread.
    stop();
}
