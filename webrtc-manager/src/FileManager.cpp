#include "FileManager.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "FileReceivingTask.h"
#include "FileSendingTask.h"
#include "JsonHelpers.h"
#include "WebRTCLogging.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString managerErrorPrefix = QStringLiteral("FileManager error:");
const QString transferFailedText = QStringLiteral("File could not be transferred!");

QMutex downloadDirectoryLock;
QString downloadDirectoryPath;

QDir receivedFilesRoot()
{
    return QDir(ApplicationSettingsManager::instance()->temporaryDirectory().filePath(QStringLiteral("ReceivedFiles")));
}

void appendInt64(QByteArray &out, qint64 value)
{
    char bytes[8];
    qToBigEndian<qint64>(value, bytes);
    out.append(bytes, 8);
}

void appendInt16(QByteArray &out, qint16 value)
{
    char bytes[2];
    qToBigEndian<qint16>(value, bytes);
    out.append(bytes, 2);
}

}

FileManager::FileManager(QObject *parent)
    : QObject(parent)
{
}

FileManager::~FileManager()
{
    QMap<FileSendingTask *, QThread *> sending;
    {
        QMutexLocker locker(&m_sendingLock);
        sending.swap(m_sendingTasks);
    }
    // The peer connection interrupts its files when it closes, which it does before it lets go
    // of this; whatever is still here only gets its log line.
    for (auto it = sending.begin(); it != sending.end(); ++it) {
        if (!m_failedSends.contains(it.key()->transferId()))
            OCLOG_WARN("FileManager: the file {} was not sent: its transfer ended after {} of {} chunks",
                       it.key()->fileName(), it.key()->chunksMade(), it.key()->chunkCount());
        it.key()->disconnect(this);
        it.value()->quit();
        it.value()->wait();
        delete it.key();
        delete it.value();
    }
    // The peer connection announces its unfinished receptions when it closes; whatever is
    // still here only gets its log line and loses its partial file.
    for (FileReceivingTask *task : qAsConst(m_receivingTasks))
        qCWarning(lcWebRTC, "FileManager: \"%s\" was still arriving (%lld of %lld chunks) when the transfer ended",
                  qPrintable(task->label()), static_cast<long long>(task->receivedChunks()),
                  static_cast<long long>(task->expectedChunks()));
    qDeleteAll(m_receivingTasks);
    m_receivingTasks.clear();
}

qint64 FileManager::chunkCountFor(qint64 size)
{
    if (size <= 0)
        return 1;
    return (size + chunkPayloadSize - 1) / chunkPayloadSize;
}

QByteArray FileManager::buildChunk(const QUuid &transferId, qint64 index, qint64 count, const QString &fileName,
                                   const QByteArray &payload)
{
    const QByteArray name = fileName.toUtf8();
    QByteArray chunk;
    chunk.reserve(headerSize + name.size() + payload.size());
    appendInt64(chunk, magic);
    appendInt64(chunk, index);
    appendInt64(chunk, count);
    appendInt64(chunk, name.size());
    chunk.append(transferId.toRfc4122());
    appendInt16(chunk, headerVersion);
    chunk.append("al", 2);
    appendInt16(chunk, 0);
    appendInt16(chunk, 0);
    appendInt64(chunk, 0);
    chunk.append(name);
    chunk.append(payload);
    return chunk;
}

bool FileManager::isFileChunk(const QByteArray &bytes)
{
    return bytes.size() >= 8 && qFromBigEndian<qint64>(bytes.constData()) == magic;
}

int FileManager::maxActiveTransfers()
{
    return qMax(1, settingValue(QStringLiteral("fileTransferMaxActive"), 16).toInt());
}

qint64 FileManager::maxTransferBytes()
{
    const qint64 bytes = settingValue(QStringLiteral("fileTransferMaxBytes"), qint64(4) * 1024 * 1024 * 1024).toLongLong();
    return qMax<qint64>(0, bytes);
}

bool FileManager::setDownloadDirectory(const QDir &directory)
{
    const QString root = QDir::cleanPath(receivedFilesRoot().absolutePath());
    const QString wanted = QDir::cleanPath(directory.absolutePath());
    if (wanted != root && !wanted.startsWith(root + QLatin1Char('/'))) {
        qCWarning(lcWebRTC, "FileManager: refusing download folder %s: received files stay inside %s",
                  qPrintable(wanted), qPrintable(root));
        return false;
    }
    QMutexLocker locker(&downloadDirectoryLock);
    downloadDirectoryPath = wanted;
    return true;
}

QDir FileManager::downloadDirectory()
{
    QMutexLocker locker(&downloadDirectoryLock);
    return downloadDirectoryPath.isEmpty() ? receivedFilesRoot() : QDir(downloadDirectoryPath);
}

int FileManager::sendingCount() const
{
    QMutexLocker locker(&m_sendingLock);
    return int(m_sendingTasks.size());
}

void FileManager::sendFile(QString path, QUuid transferId)
{
    if (path.startsWith(QLatin1String("file://")))
        path = QUrl::fromPercentEncoding(path.mid(7).toUtf8());
    if (transferId.isNull())
        transferId = QUuid::createUuid();
    if (m_sendingAbandoned) {
        failSend(transferId, QFileInfo(path).fileName(), TLPeerConnection::FileInterrupted,
                 QStringLiteral("its connection had already closed"));
        return;
    }
    if (sendingCount() >= maxActiveTransfers()) {
        failSend(transferId, QFileInfo(path).fileName(), TLPeerConnection::FileTooManyAtOnce,
                 QStringLiteral("%1 files were still being sent").arg(maxActiveTransfers()));
        return;
    }

    auto *thread = new QThread;
    auto *task = new FileSendingTask(path, transferId, m_paused);
    task->moveToThread(thread);
    connect(thread, &QThread::started, task, &FileSendingTask::run);
    // The task's error text goes out with the failure, from failSend.
    const QString name = task->fileName();
    connect(task, &FileSendingTask::failed, this, [this, transferId, name](TLPeerConnection::FileSendFailure reason) {
        const QString detail = reason == TLPeerConnection::FileTooLarge
                                   ? QStringLiteral("it is larger than the transfer limit of %1 bytes").arg(maxTransferBytes())
                                   : QStringLiteral("it could not be read here");
        failSend(transferId, name, reason, detail);
    });
    connect(task, &FileSendingTask::exportChunk, this, &FileManager::sendChunk);
    connect(task, &FileSendingTask::finished, this, &FileManager::removeSendingTask);
    {
        QMutexLocker locker(&m_sendingLock);
        m_sendingTasks.insert(task, thread);
    }
    // A change of the buffered amount between the constructor and the insertion above is
    // not lost: the task takes the current state again.
    task->setPaused(m_paused);
    thread->start(QThread::InheritPriority);
}

void FileManager::setBufferedAmountReader(std::function<qint64()> reader)
{
    m_bufferedAmountReader = std::move(reader);
}

void FileManager::setMessageSizeReader(std::function<qint64()> reader)
{
    m_messageSizeReader = std::move(reader);
}

void FileManager::setCarrierReader(std::function<CarrierState(const QObject *)> reader)
{
    m_carrierReader = std::move(reader);
}

void FileManager::sendChunk(QByteArray chunk)
{
    const QUuid uuid = chunk.size() >= headerSize ? QUuid::fromRfc4122(chunk.mid(32, 16)) : QUuid();
    const qint64 limit = m_messageSizeReader ? m_messageSizeReader() : 0;
    if (m_failedSends.contains(uuid)) {
        qCDebug(lcWebRTC, "FileManager: dropped a chunk of %s, which is not being sent", qPrintable(uuid.toString()));
    } else if (limit > 0 && chunk.size() > limit) {
        // The channel would drop it, and every chunk after it: none of the file is sent, and the
        // sender hears so instead of a file that seems to have gone. Smaller chunks are no way
        // out: the format places chunk i at i times the full payload, and receivers refuse a
        // chunk before the last that carries less.
        failSend(uuid, labelOf(chunk), TLPeerConnection::FileChunksTooLarge,
                 QStringLiteral("its chunks of %1 bytes are larger than the other side takes in one message (%2 bytes)")
                     .arg(chunk.size())
                     .arg(limit));
    } else {
        // Whether the file went is up to the channels that take its chunks. Noted before the
        // chunk goes: a channel may take it right away, or there may be none.
        if (!uuid.isNull()) {
            const bool last =
                qFromBigEndian<qint64>(chunk.constData() + 8) == qFromBigEndian<qint64>(chunk.constData() + 16) - 1;
            if (last)
                forgetLeftFiles();
            Outgoing &file = m_outgoing[uuid];
            if (file.name.isEmpty()) {
                const auto *task = qobject_cast<FileSendingTask *>(sender());
                file.name = task ? task->fileName() : labelOf(chunk);
            }
            ++file.waiting;
            file.lastHandedOver = file.lastHandedOver || last;
        }
        Q_EMIT sendData(chunk);
        checkBufferedAmount();
    }
    // Queued from the task's thread: the task is still alive, its finished comes after this.
    if (auto *task = qobject_cast<FileSendingTask *>(sender()))
        task->chunkSent();
}

void FileManager::chunkNotSent(const QByteArray &chunk, TLPeerConnection::FileSendFailure reason, qint64 limit)
{
    if (chunk.size() < headerSize || !isFileChunk(chunk))
        return;
    const QUuid uuid = QUuid::fromRfc4122(chunk.mid(32, 16));
    const qint64 index = qFromBigEndian<qint64>(chunk.constData() + 8);
    QString detail;
    switch (reason) {
    case TLPeerConnection::FileChunksTooLarge:
        detail = QStringLiteral("its chunk %1 of %2 bytes was dropped: the other side takes at most %3 bytes in one message")
                     .arg(index)
                     .arg(chunk.size())
                     .arg(limit);
        break;
    case TLPeerConnection::FileInterrupted:
        detail = QStringLiteral("the data channel refused its chunk %1").arg(index);
        break;
    default:
        detail = QStringLiteral("there was no data channel to carry its chunk %1").arg(index);
        break;
    }
    failSend(uuid, labelOf(chunk), reason, detail);
}

void FileManager::chunkAccepted(const QByteArray &chunk, const QObject *carrier, qint64 acceptedEnd)
{
    if (chunk.size() < headerSize || !isFileChunk(chunk))
        return;
    const auto file = m_outgoing.find(QUuid::fromRfc4122(chunk.mid(32, 16)));
    if (file == m_outgoing.end())
        return;
    file->waiting = std::max(0, file->waiting - 1);
    qint64 &end = file->ends[carrier];
    end = std::max(end, acceptedEnd);
}

int FileManager::drainingCount() const
{
    return int(std::count_if(m_outgoing.cbegin(), m_outgoing.cend(), [](const Outgoing &file) { return file.lastHandedOver; }));
}

void FileManager::forgetLeftFiles()
{
    if (!m_carrierReader)
        return;
    for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
        bool left = it->lastHandedOver && it->waiting == 0;
        for (auto end = it->ends.cbegin(); left && end != it->ends.cend(); ++end)
            left = m_carrierReader(end.key()).sentBytes >= end.value();
        if (left)
            it = m_outgoing.erase(it);
        else
            ++it;
    }
}

void FileManager::settleHandedOver(const QString &why)
{
    // With the connection gone, nothing opens any more.
    const bool unopened = m_sendingAbandoned;
    std::vector<std::pair<QUuid, QString>> unsent;
    for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
        // A chunk waiting for a channel to open is handed back if that channel closes instead.
        bool dropped = unopened && it->waiting > 0;
        bool left = it->lastHandedOver && it->waiting == 0;
        for (auto end = it->ends.cbegin(); !dropped && end != it->ends.cend(); ++end) {
            CarrierState state;
            if (m_carrierReader)
                state = m_carrierReader(end.key());
            const bool sent = state.sentBytes >= end.value();
            // Whichever channel took it: one that no longer sends dropped what it had not sent.
            dropped = !sent && !state.carrying;
            left = left && sent;
        }
        if (dropped) {
            unsent.emplace_back(it.key(), it->name);
            it = m_outgoing.erase(it);
        } else if (left) {
            it = m_outgoing.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &file : unsent)
        failSend(file.first, file.second, TLPeerConnection::FileInterrupted,
                 why + QStringLiteral(" before its last chunks had left"));
}

void FileManager::interruptSending(const QString &why)
{
    struct Interrupted
    {
        QUuid uuid;
        QString name;
        QString detail;
    };
    std::vector<Interrupted> interrupted;
    {
        QMutexLocker locker(&m_sendingLock);
        for (auto it = m_sendingTasks.cbegin(); it != m_sendingTasks.cend(); ++it) {
            const FileSendingTask *task = it.key();
            // Its last chunk was handed over before its thread said it is done: the channels have it.
            if (m_outgoing.value(task->transferId()).lastHandedOver)
                continue;
            interrupted.push_back({task->transferId(), task->fileName(),
                                   QStringLiteral("%1 after %2 of %3 chunks")
                                       .arg(why)
                                       .arg(task->chunksMade())
                                       .arg(task->chunkCount())});
        }
    }
    // Each stops its task, which is then let go of as it finishes.
    for (const Interrupted &file : interrupted)
        failSend(file.uuid, file.name, TLPeerConnection::FileInterrupted, file.detail);
    settleHandedOver(why);
}

void FileManager::abandonSending(const QString &why)
{
    m_sendingAbandoned = true;
    interruptSending(why);
}

void FileManager::failSend(const QUuid &uuid, const QString &fileName, TLPeerConnection::FileSendFailure reason,
                           const QString &detail)
{
    if (m_failedSends.contains(uuid))
        return;
    m_failedSends.insert(uuid);
    m_failedSendOrder.push_back(uuid);
    m_outgoing.remove(uuid);
    while (m_failedSendOrder.size() > size_t(forgottenTransfersKept)) {
        m_failedSends.remove(m_failedSendOrder.front());
        m_failedSendOrder.pop_front();
    }
    {
        QMutexLocker locker(&m_sendingLock);
        for (auto it = m_sendingTasks.cbegin(); it != m_sendingTasks.cend(); ++it) {
            if (it.key()->transferId() == uuid)
                it.key()->cancel();
        }
    }
    // Whoever asked for the send may not be watching the media layer's own trace.
    OCLOG_WARN("FileManager: the file {} was not sent: {}", fileName, detail);
    error(transferFailedText);
    Q_EMIT sendFailed(uuid, fileName, reason);
}

void FileManager::error(QString error)
{
    Q_EMIT reportError(managerErrorPrefix + error);
}

void FileManager::removeSendingTask()
{
    releaseSendingTask(qobject_cast<FileSendingTask *>(sender()));
}

void FileManager::releaseSendingTask(FileSendingTask *task)
{
    QThread *thread = nullptr;
    {
        QMutexLocker locker(&m_sendingLock);
        thread = m_sendingTasks.take(task);
    }
    if (!thread)
        return;
    // finished is the task's last word: its thread only returns to its event loop after it.
    thread->quit();
    thread->wait();
    delete task;
    delete thread;
}

void FileManager::rejectChunk(const QString &text)
{
    qCWarning(lcWebRTC, "File task error: %s", qPrintable(text));
    Q_EMIT reportError(text);
}

bool FileManager::handleChunk(const QByteArray &bytes)
{
    if (bytes.size() < headerSize || !isFileChunk(bytes)) {
        rejectChunk(QStringLiteral("Malformed file chunk of %1 bytes").arg(bytes.size()));
        return false;
    }
    const QUuid uuid = QUuid::fromRfc4122(bytes.mid(32, 16));
    if (m_receivingAbandoned) {
        handleChunkAfterClose(bytes, uuid);
        return false;
    }
    if (m_lostTransfers.contains(uuid)) {
        qCDebug(lcWebRTC, "FileManager: dropped a chunk of %s, which ended without its file", qPrintable(uuid.toString()));
        return false;
    }
    FileReceivingTask *task = m_receivingTasks.value(uuid);
    if (!task) {
        if (m_refusingNew) {
            handleLateChunk(bytes, uuid);
            return false;
        }
        const qint64 index = qFromBigEndian<qint64>(bytes.constData() + 8);
        if (index != 0) {
            rejectChunk(QStringLiteral("Nonsequential chunk: %1 != 0").arg(index));
            forget(uuid);
            return false;
        }
        if (m_receivingTasks.size() >= maxActiveTransfers()) {
            rejectChunk(QStringLiteral("Too many files in progress, dropping %1").arg(uuid.toString()));
            forget(uuid);
            // Asked for like the others, it never comes: the user hears which one.
            const QString label = labelOf(bytes);
            if (!label.isEmpty())
                Q_EMIT lostFile(label, TLPeerConnection::FileBroken);
            return false;
        }
        task = new FileReceivingTask(uuid, downloadDirectory());
        task->setStallLimit(m_stallLimitMs);
        connect(task, &FileReceivingTask::error, this, &FileManager::reportError);
        connect(task, &FileReceivingTask::finished, this, &FileManager::finishReceivingTask);
        connect(task, &FileReceivingTask::taskProgress, this, &FileManager::onTaskProgress);
        connect(task, &FileReceivingTask::failed, this, &FileManager::dropReceivingTask);
        connect(task, &FileReceivingTask::stalled, this, &FileManager::onTaskStalled);
        m_receivingTasks.insert(uuid, task);
    }
    return task->processChunk(bytes);
}

QString FileManager::labelOf(const QByteArray &bytes)
{
    if (bytes.size() < headerSize)
        return QString();
    const qint64 nameLength = qFromBigEndian<qint64>(bytes.constData() + 24);
    if (nameLength < 0 || nameLength > bytes.size() - headerSize)
        return QString();
    return plainFileName(QString::fromUtf8(bytes.constData() + headerSize, int(nameLength)));
}

void FileManager::forget(const QUuid &uuid)
{
    if (m_lostTransfers.contains(uuid))
        return;
    m_lostTransfers.insert(uuid);
    m_lostOrder.push_back(uuid);
    while (m_lostOrder.size() > size_t(forgottenTransfersKept)) {
        m_lostTransfers.remove(m_lostOrder.front());
        m_lostOrder.pop_front();
    }
}

void FileManager::setStallLimit(int ms)
{
    m_stallLimitMs = ms;
    for (FileReceivingTask *task : qAsConst(m_receivingTasks))
        task->setStallLimit(ms);
}

void FileManager::refuseNewTransfers()
{
    m_refusingNew = true;
}

void FileManager::handleLateChunk(const QByteArray &bytes, const QUuid &uuid)
{
    forget(uuid);
    const qint64 index = qFromBigEndian<qint64>(bytes.constData() + 8);
    if (index != 0) {
        qCDebug(lcWebRTC, "FileManager: dropped a chunk of %s, which was not under way when the session ended",
                qPrintable(uuid.toString()));
        return;
    }
    // A peer that keeps starting files after the end gets a few of them named, not a flood.
    if (m_lateNamed >= maxActiveTransfers()) {
        ++m_lateUnnamed;
        qCDebug(lcWebRTC, "FileManager: dropped another file that began after the end (%d so far)",
                m_lateNamed + m_lateUnnamed);
        return;
    }
    ++m_lateNamed;
    const QString label = labelOf(bytes);
    qCWarning(lcWebRTC, "FileManager: \"%s\" began to arrive after the session ended: not taken",
              qPrintable(label));
    Q_EMIT lostFile(label.isEmpty() ? plainFileName(QString()) : label, TLPeerConnection::FileAfterEnd);
}

void FileManager::finishReceivingTask(QUuid uuid)
{
    FileReceivingTask *task = m_receivingTasks.take(uuid);
    if (!task)
        return;
    qCDebug(lcWebRTC, "File Task: finishReceivingTask %s", qPrintable(uuid.toString()));
    Q_EMIT receivedFile(task->label(), task->filePath());
    task->deleteLater();
}

void FileManager::abandonReceiving()
{
    if (m_lateUnnamed > 0)
        qCWarning(lcWebRTC, "FileManager: %d more files that began after the session ended were dropped unnamed",
                  m_lateUnnamed);
    m_lateUnnamed = 0;
    m_receivingAbandoned = true;
    const QMap<QUuid, FileReceivingTask *> tasks = std::exchange(m_receivingTasks, {});
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        FileReceivingTask *task = it.value();
        qCWarning(lcWebRTC, "FileManager: the connection closed while \"%s\" was arriving (%lld of %lld chunks): the file is lost",
                  qPrintable(task->label()), static_cast<long long>(task->receivedChunks()),
                  static_cast<long long>(task->expectedChunks()));
        forget(it.key());
        const QString label = task->label();
        // Removes the partial file.
        delete task;
        Q_EMIT lostFile(label, TLPeerConnection::FileCutOff);
    }
}

void FileManager::handleChunkAfterClose(const QByteArray &bytes, const QUuid &uuid)
{
    // Later chunks belong to a transfer already announced as lost, or to one that failed and
    // was reported then.
    const qint64 index = qFromBigEndian<qint64>(bytes.constData() + 8);
    if (index != 0 || m_lostTransfers.contains(uuid)) {
        qCDebug(lcWebRTC, "FileManager: dropped a chunk of %s after the connection closed", qPrintable(uuid.toString()));
        return;
    }
    forget(uuid);
    // The sender's name for the file is in every chunk: the user hears which file it was.
    const QString label = labelOf(bytes);
    qCWarning(lcWebRTC, "FileManager: \"%s\" began to arrive after the connection closed: the file is lost",
              qPrintable(label));
    Q_EMIT lostFile(label.isEmpty() ? plainFileName(QString()) : label, TLPeerConnection::FileCutOff);
}

void FileManager::dropReceivingTask(QUuid uuid)
{
    FileReceivingTask *task = m_receivingTasks.take(uuid);
    if (!task)
        return;
    forget(uuid);
    const QString label = task->label();
    qCWarning(lcWebRTC, "FileManager: the transfer of \"%s\" broke off (%lld of %lld chunks): the file is lost",
              qPrintable(label), static_cast<long long>(task->receivedChunks()),
              static_cast<long long>(task->expectedChunks()));
    // Still inside its own call.
    task->deleteLater();
    // The refusal itself went out as reportError; what the user must hear is which file it was.
    // A first chunk too broken to name a file names nothing.
    if (!label.isEmpty())
        Q_EMIT lostFile(label, TLPeerConnection::FileBroken);
}

void FileManager::onTaskStalled(QUuid uuid)
{
    FileReceivingTask *task = m_receivingTasks.take(uuid);
    if (!task)
        return;
    qCWarning(lcWebRTC, "FileManager: nothing more of \"%s\" came for %d ms (%lld of %lld chunks): the file is lost",
              qPrintable(task->label()), m_stallLimitMs, static_cast<long long>(task->receivedChunks()),
              static_cast<long long>(task->expectedChunks()));
    forget(uuid);
    const QString label = task->label();
    // Removes the partial file; its timer's own signal is done with.
    task->deleteLater();
    Q_EMIT lostFile(label, TLPeerConnection::FileStalled);
}

void FileManager::onTaskProgress(QString label, double complete)
{
    Q_EMIT taskProgress(label, complete);
}

void FileManager::setPausedProperty(bool paused)
{
    applyPaused(paused);
}

void FileManager::applyPaused(bool paused)
{
    QMutexLocker locker(&m_sendingLock);
    if (m_paused == paused)
        return;
    qCDebug(lcWebRTC, "FileManager: Set paused %d", int(paused));
    m_paused = paused;
    for (FileSendingTask *task : m_sendingTasks.keys())
        task->setPaused(paused);
}

void FileManager::checkBufferedAmount()
{
    // The library reports the buffered amount only as bytes leave the channel. While the
    // association takes nothing, chunks pile up in the channel without any report, up to the
    // point where the library refuses them and the file arrives with a hole. So the amount is
    // also read after every chunk.
    if (!m_bufferedAmountReader)
        return;
    const qint64 amount = m_bufferedAmountReader();
    if (amount <= 0)
        return;
    bufferedAmountChanged(amount);
    // The report of the emptied channel may have come between the read and the pause: no
    // other report would follow to end it.
    if (m_bufferedAmountReader() == 0)
        bufferedAmountChanged(0);
}

void FileManager::bufferedAmountChanged(qint64 amount)
{
    applyPaused(amount > 0);
    qint64 peak = m_peakBufferedAmount.load();
    while (amount > peak) {
        if (m_peakBufferedAmount.compare_exchange_weak(peak, amount)) {
            if (amount > bufferOverflowBytes)
                error(QStringLiteral("Buffer Overflow! File transfer may be corrupt!"));
            break;
        }
    }
}
