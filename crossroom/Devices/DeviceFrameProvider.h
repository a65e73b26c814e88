#pragma once

#include "FrameTracker.h"

#include <QAbstractVideoSurface>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

// The source of a QML VideoOutput: the output writes its surface into videoSurface, and every
// frame that comes in through sendNewFrame is presented on it, with a snapshot of the feed taken
// at most every 30 seconds. Subclasses produce the frames; this class only presents them.
// Lives and is used on the GUI thread.
class DeviceFrameProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool slowUpdates READ slowUpdates WRITE setSlowUpdates NOTIFY slowUpdatesChanged)
    Q_PROPERTY(float aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(double rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(QImage snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QElapsedTimer snapshotElapsed READ snapshotElapsed NOTIFY snapshotElapsedChanged)
    Q_PROPERTY(QAbstractVideoSurface *videoSurface READ videoSurface WRITE setVideoSurface NOTIFY videoSurfaceChanged)
    Q_PROPERTY(QVideoSurfaceFormat format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY frameWidthChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY frameHeightChanged)
public:
    explicit DeviceFrameProvider(QObject *parent = nullptr);
    ~DeviceFrameProvider() override;

    bool slowUpdates() const { return m_slowUpdates; }
    void setSlowUpdates(bool value);
    float aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(float value);
    double rotation() const { return m_rotation; }
    void setRotation(double value);
    QImage snapshot() const { return m_snapshot; }
    QElapsedTimer snapshotElapsed() const { return m_snapshotElapsed; }

    QAbstractVideoSurface *videoSurface() const { return m_surface.data(); }
    void setVideoSurface(QAbstractVideoSurface *surface);
    QVideoSurfaceFormat format() const { return m_format; }
    void setFormat(const QVideoSurfaceFormat &format);
    int frameWidth() const { return m_format.frameWidth(); }
    int frameHeight() const { return m_format.frameHeight(); }

    FrameTracker &frameTracker() { return m_frameTracker; }

    // Frames closer than this to the previous snapshot attempt give no new snapshot.
    static constexpr qint64 snapshotIntervalMs = 30 * 1000;

Q_SIGNALS:
    void slowUpdatesChanged(bool value);
    void aspectRatioChanged(float value);
    void rotationChanged(double value);
    void snapshotChanged(QImage value);
    void snapshotElapsedChanged(QElapsedTimer value);
    void videoSurfaceChanged();
    void formatChanged();
    void frameWidthChanged();
    void frameHeightChanged();
    void sendNewFrame(QVideoFrame frame);
    void newSnapshot(QImage snapshot);

public Q_SLOTS:
    void onNewVideoFrameReceived(QVideoFrame frame);

protected:
    // Tests age the snapshot clock through this.
    QElapsedTimer &snapshotTimer() { return m_snapshotElapsed; }

private:
    bool m_slowUpdates = false;
    float m_aspectRatio = 0.0f;
    double m_rotation = 0.0;
    QImage m_snapshot;
    QElapsedTimer m_snapshotElapsed;
    FrameTracker m_frameTracker;
    // The VideoOutput owns its surface and clears this property before it lets go of it; the
    // guard only keeps a late frame from reaching a surface that went first.
    QPointer<QAbstractVideoSurface> m_surface;
    QVideoSurfaceFormat m_format;
};

Q_DECLARE_METATYPE(QElapsedTimer)
