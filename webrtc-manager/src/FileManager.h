#pragma once

#include "TLPeerConnection.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <deque>
#include <functional>

class FileReceivingTask;
class FileSendingTask;
class QThread;

// File transfer for one peer connection. Files travel as framed binary chunks on the data
// channel, beside the session's JSON messages: a 64-byte big-endian header (magic 0xFF 0xFF
// "zkdeck", index, count, name length, transfer id, version 1, "al", reserved zeros), the UTF-8
// file name and at most chunkPayloadSize bytes of the file.
//
// Each outgoing file is read and chunked by a FileSendingTask on a thread of its own; all of them
// pause while the data channel still buffers bytes. Incoming chunks go to one FileReceivingTask
// per transfer id, which checks every chunk and writes only inside the received-files folder.
// Every file that had begun to arrive ends in one of two ways: receivedFile, or lostFile with the
// reason; the chunks that still come for a lost one are dropped without another word. A file
// sent from here that cannot reach the other side ends with sendFailed (and reportError); no
// chunk of it leaves after that. Its chunks may go over more than one channel (the connection
// moves to another as it opens): a file has gone once every channel that took chunks of it has
// sent them, and every chunk handed over was taken. The end of a channel names a file of which
// some part that channel took did not leave; a chunk still waiting for a channel to open is not
// one that did not leave (its channel hands it back if it closes instead), unless the connection
// itself ends.
//
// Lives in the peer connection's thread. bufferedAmountChanged may be called from any thread
// (the library's signalling thread reports the buffered amount).
class FileManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool m_paused READ isPaused WRITE setPausedProperty)

public:
    static constexpr qint64 chunkPayloadSize = 63488;
    static constexpr int headerSize = 64;
    static constexpr qint16 headerVersion = 1;
    static constexpr qint64 magic = qint64(0xFFFF7A6B6465636BULL); // 0xFF 0xFF "zkdeck"
    // A peak above this is reported: the channel is about to give up on queued data.
    static constexpr qint64 bufferOverflowBytes = 16 * 1024 * 1024;

    explicit FileManager(QObject *parent = nullptr);
    ~FileManager() override;

    // A local path or a "file://" URL (percent-encoded).
    void sendFile(QString path, QUuid transferId);

    static bool isFileChunk(const QByteArray &bytes);
    // Entry point for every incoming chunk; anything malformed is dropped with a log line and
    // reportError. True when a transfer under way took the chunk.
    bool handleChunk(const QByteArray &bytes);

    void bufferedAmountChanged(qint64 amount);
    // Reads what the channel that sendData feeds still buffers; called in this object's thread
    // after each chunk was handed over.
    void setBufferedAmountReader(std::function<qint64()> reader);
    // What a channel that took chunks says of them: the bytes the library really sent on it, and
    // whether it still sends what it holds (open, or closing while it empties its buffer).
    struct CarrierState
    {
        qint64 sentBytes = 0;
        bool carrying = false;
    };
    // Reads that for a channel named by chunkAccepted; called in this object's thread.
    void setCarrierReader(std::function<CarrierState(const QObject *carrier)> reader);
    // The library took a chunk that sendData handed over, on carrier; acceptedEnd: the bytes the
    // carrier had taken, this chunk's included. The chunk has gone once the carrier has sent that
    // much.
    void chunkAccepted(const QByteArray &chunk, const QObject *carrier, qint64 acceptedEnd);
    // Reads the largest message the other side takes; called in this object's thread before each
    // chunk is handed over. Without a reader every chunk goes.
    void setMessageSizeReader(std::function<qint64()> reader);
    // A chunk that sendData handed over did not leave after all (the channel refused it when its
    // turn came, or there was none; limit: what the other side took then, 0 when not known): the
    // file it belongs to is not sent, even when its last chunk had been handed over already.
    void chunkNotSent(const QByteArray &chunk, TLPeerConnection::FileSendFailure reason, qint64 limit);
    // The channel that carried the files takes nothing more (why: for the log): every file still
    // being read is not sent (FileInterrupted); the others are settled as settleHandedOver does.
    // A later sendFile starts as usual.
    void interruptSending(const QString &why);
    // A channel ended (why: for the log): a file of which a channel that no longer sends dropped
    // a chunk is not sent (FileInterrupted); one whose chunks all were taken and have left has
    // gone; the others wait, for channels that still send, or open. Once the connection is gone
    // (abandonSending), a chunk no channel took never leaves either.
    void settleHandedOver(const QString &why);
    // The connection is gone: as interruptSending, a chunk that no channel took yet never leaves,
    // and every later sendFile fails at once.
    void abandonSending(const QString &why);
    bool isPaused() const { return m_paused.load(); }
    void setPausedProperty(bool paused);

    // Files being read and handed over; files whose last chunk was handed over and that are not
    // known to have left yet. drainingCount is for this object's thread.
    int sendingCount() const;
    int drainingCount() const;
    int receivingCount() const { return int(m_receivingTasks.size()); }

    // A file under way of which nothing more comes for this long is lost (FileStalled); applies
    // to the files under way too. 0 or less: files never stall.
    void setStallLimit(int ms);
    int stallLimit() const { return m_stallLimitMs; }

    // The session is over: the files under way may still complete, but no new transfer starts.
    // The first chunk of a new one is dropped with a log line and announced as lost
    // (FileAfterEnd; the first maxActiveTransfers() of them, the others only counted), its later
    // chunks quietly.
    void refuseNewTransfers();

    // The connection is gone: every file still arriving is lost. Each is logged and announced
    // with lostFile, its partial file removed; chunks that come later are dropped, and a later
    // first chunk is announced as lost as well, so that no transfer ends unheard.
    void abandonReceiving();

    static QByteArray buildChunk(const QUuid &transferId, qint64 index, qint64 count, const QString &fileName,
                                 const QByteArray &payload);
    // The number of chunks of a file of that size; an empty file still travels as one chunk.
    static qint64 chunkCountFor(qint64 size);

    // The one process-wide folder for received files: the received-files folder inside the
    // program's temporary folder, or a folder inside that one. Anything else is refused.
    static bool setDownloadDirectory(const QDir &directory);
    static QDir downloadDirectory();

    // Bounds from the settings "fileTransferMaxActive" (per direction and connection) and
    // "fileTransferMaxBytes".
    static int maxActiveTransfers();
    static qint64 maxTransferBytes();

Q_SIGNALS:
    void sendData(QByteArray chunk);
    void receivedFile(QString label, QString filename);
    void reportError(QString error);
    void taskProgress(QString label, double complete);
    // A file that had begun to arrive (label: the sender's name for it) will never be complete.
    void lostFile(QString label, TLPeerConnection::FileLoss reason);
    // A file sent from here (fileName: the name its chunks carry) does not reach the other side.
    // Once per transfer.
    void sendFailed(QUuid transferId, QString fileName, TLPeerConnection::FileSendFailure reason);

public Q_SLOTS:
    void sendChunk(QByteArray chunk);
    void removeSendingTask();
    void finishReceivingTask(QUuid uuid);
    void error(QString error);
    void onTaskProgress(QString label, double complete);

private Q_SLOTS:
    void dropReceivingTask(QUuid uuid);
    void onTaskStalled(QUuid uuid);

private:
    void applyPaused(bool paused);
    void checkBufferedAmount();
    void releaseSendingTask(FileSendingTask *task);
    // Lets go of the handed-over files that are known to have left.
    void forgetLeftFiles();
    void rejectChunk(const QString &text);
    void handleChunkAfterClose(const QByteArray &bytes, const QUuid &uuid);
    void handleLateChunk(const QByteArray &bytes, const QUuid &uuid);
    // The sender's name for the file, from any chunk; empty when the chunk does not hold one.
    static QString labelOf(const QByteArray &bytes);
    // Its later chunks are dropped quietly from now on.
    void forget(const QUuid &uuid);
    // The file will not reach the other side: its task stops, nothing more of it is sent, and
    // the failure is logged (detail: why, for the log) and announced once.
    void failSend(const QUuid &uuid, const QString &fileName, TLPeerConnection::FileSendFailure reason,
                  const QString &detail);

    std::atomic<bool> m_paused {false};
    std::atomic<qint64> m_peakBufferedAmount {0};
    std::function<qint64()> m_bufferedAmountReader;
    std::function<qint64()> m_messageSizeReader;
    std::function<CarrierState(const QObject *)> m_carrierReader;
    // Read from the signalling thread by bufferedAmountChanged.
    mutable QMutex m_sendingLock;
    QMap<FileSendingTask *, QThread *> m_sendingTasks;
    struct Outgoing
    {
        QString name;
        bool lastHandedOver = false;
        // Chunks handed over that no channel took yet: they wait for a channel to open.
        int waiting = 0;
        // By each channel that took chunks of it: the bytes that channel had taken with the
        // latest of them.
        QHash<const QObject *, qint64> ends;
    };
    // Files of which a chunk was handed over, by transfer id, until they are known to have left
    // or are not sent. This object's thread only.
    QMap<QUuid, Outgoing> m_outgoing;
    bool m_sendingAbandoned = false;
    QMap<QUuid, FileReceivingTask *> m_receivingTasks;
    bool m_receivingAbandoned = false;
    bool m_refusingNew = false;
    int m_lateNamed = 0;
    int m_lateUnnamed = 0;
    int m_stallLimitMs = TLPeerConnection::fileStallMs;
    // Transfers that ended without their file (lost, refused, never begun here); their later
    // chunks are dropped quietly. The oldest are forgotten beyond forgottenTransfersKept, so a
    // peer that makes up ids cannot grow it without end.
    QSet<QUuid> m_lostTransfers;
    std::deque<QUuid> m_lostOrder;
    static constexpr int forgottenTransfersKept = 1024;
    // Sends that failed, so each is announced once and its chunks still on their way are
    // dropped; the oldest are forgotten beyond forgottenTransfersKept.
    QSet<QUuid> m_failedSends;
    std::deque<QUuid> m_failedSendOrder;
};
