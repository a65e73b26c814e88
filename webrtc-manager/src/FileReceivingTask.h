#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

// Receives one transfer: checks each chunk against the header rules and the transfer's state,
// appends its payload to "<id>.part" in the download folder and renames it to "<id>" once every
// chunk has arrived. A transfer that fails, or is dropped unfinished, leaves no file behind.
// Once it has taken a chunk, a task that gets no further one for its stall limit says so
// (stalled). Lives in the peer connection's thread.
class FileReceivingTask : public QObject
{
    Q_OBJECT

public:
    FileReceivingTask(const QUuid &transferId, const QDir &directory);
    ~FileReceivingTask() override;

    // Returns false (after error and failed) when the chunk is refused; the task is then over.
    bool processChunk(const QByteArray &bytes);

    QUuid transferId() const { return m_transferId; }
    // The sender's name for the file, plain; empty until a first chunk was readable enough to
    // give it.
    QString label() const { return m_label; }
    // The completed file's full path (empty until complete).
    QString filePath() const { return m_complete ? m_directory.filePath(m_fileStem) : QString(); }
    bool isComplete() const { return m_complete; }
    qint64 receivedChunks() const { return m_receivedChunks; }
    qint64 expectedChunks() const { return m_expectedChunks; }
    // 0 or less: never stalls.
    void setStallLimit(int ms);

Q_SIGNALS:
    void taskProgress(QString label, double complete);
    void finished(QUuid uuid);
    void error(QString errorMessage);
    void failed(QUuid uuid);
    void stalled(QUuid uuid);

private:
    bool reject(const QString &text);
    void discardPartial();

    const QUuid m_transferId;
    const QDir m_directory;
    const QString m_fileStem;
    QString m_label;
    qint64 m_receivedChunks = 0;
    qint64 m_expectedChunks = -1;
    QFile m_file;
    bool m_complete = false;
    bool m_failed = false;
    QTimer m_stallTimer;
};
