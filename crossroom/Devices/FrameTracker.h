#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

// Per-feed frame statistics and the per-frame decision whether a frame is drawn: every frame,
// one a second for a feed off screen, or a random thinning to about 34 a second for fast feeds
// when not every frame is to be drawn. Used on the GUI thread only.
class FrameTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString frameDescription READ frameDescription WRITE setFrameDescription NOTIFY frameDescriptionChanged)
public:
    explicit FrameTracker(QObject *parent = nullptr);
    ~FrameTracker() override;

    QString frameDescription() const { return m_frameDescription; }
    void setFrameDescription(const QString &value);

    // Called once per received frame.
    bool shouldDrawFrame(bool slow);

    qint64 averageIntervalMs() const { return m_averageIntervalMs; }
    int receivedCount() const { return m_receivedCount; }
    int drawnCount() const { return m_drawnCount; }
    int skippedCount() const { return m_skippedCount; }

    static int liveTrackers();
    static bool alwaysDraw();
    // For tests of the thinning; the next tracker made reads the settings again.
    static void setAlwaysDraw(bool value);

Q_SIGNALS:
    void frameDescriptionChanged(QString value);

private:
    QString m_frameDescription;
    qint64 m_loggingIntervalMs = 10000;
    qint64 m_averageIntervalMs = 1000;
    QElapsedTimer m_logTimer;
    QElapsedTimer m_lastDrawnTimer;
    QElapsedTimer m_frameTimer;
    int m_receivedCount = 0;
    int m_drawnCount = 0;
    int m_skippedCount = 0;
};
