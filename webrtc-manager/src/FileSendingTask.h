#pragma once

#include "TLPeerConnection.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>

// Reads one file and turns it into chunks, one per turn of its thread's event loop, so a pause
// takes effect at the next chunk. Moved to a thread of its own by FileManager; setPaused may be
// called from any thread.
class FileSendingTask : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool m_paused READ isPaused WRITE setPaused)

public:
    FileSendingTask(const QString &path, const QUuid &transferId, bool paused = false);
    ~FileSendingTask() override;

    bool isPaused() const { return m_paused.load(); }
    QUuid transferId() const { return m_transferId; }
    // The name the chunks carry: the name part of the path.
    QString fileName() const { return m_fileName; }
    // Chunks exported so far, of how many (0 until the file was opened). Callable from any thread.
    qint64 chunksMade() const { return m_chunkIndex.load(); }
    qint64 chunkCount() const { return m_chunkCount.load(); }
    // The manager has handed one exported chunk to the data channel. Callable from any thread.
    void chunkSent();
    // The file cannot reach the other side: no further chunk is made, and finished follows in the
    // task's thread (unless it came already). Callable from any thread.
    void cancel();

    // Chunks exported but not yet handed to the channel: the buffered amount cannot pause a
    // task before its chunks reach the channel, so this bounds what waits in between.
    static constexpr int maxChunksInFlight = 4;

Q_SIGNALS:
    void exportChunk(QByteArray chunk);
    void finished();
    void error(QString errorMessage);
    // Comes right before error, with the reason.
    void failed(TLPeerConnection::FileSendFailure reason);

public Q_SLOTS:
    void run();
    void setPaused(bool pause);
    void chunkFile();

private:
    void schedule();
    void fail(TLPeerConnection::FileSendFailure reason, const QString &logText);
    void stop();

    const QUuid m_transferId;
    const QString m_path;
    const QString m_fileName;
    std::atomic<qint64> m_chunkIndex {0};
    std::atomic<qint64> m_chunkCount {0};
    qint64 m_size = 0;
    QFile m_file;
    bool m_opened = false;
    bool m_done = false;
    std::atomic<bool> m_paused;
    // One chunkFile at a time waits in the event loop, however often the task is resumed.
    std::atomic<bool> m_scheduled {false};
    std::atomic<int> m_inFlight {0};
    std::atomic<bool> m_cancelled {false};
};
