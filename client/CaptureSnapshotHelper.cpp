#include "CaptureSnapshotHelper.h"

#include "ApplicationLogging.h"
#include "JsonHelpers.h"
#include "YUVVideoBuffer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSound>
#include <QStandardPaths>
#include <QVideoFrame>

// The library is static: its resources are registered by hand, outside any namespace.
static void initClientSounds()
{
    Q_INIT_RESOURCE(clientsounds);
}

namespace OCC {

namespace {
const QString flashSound = QStringLiteral(":crossroom/CameraFlash.wav");
}

CaptureSnapshotHelper::CaptureSnapshotHelper(QObject *parent)
    : QObject(parent)
{
    initClientSounds();
}

CaptureSnapshotHelper::~CaptureSnapshotHelper()
{
    // After removal returns no frame reaches this object any more.
    if (m_stream)
        m_stream->removeVideoSink(this);
    m_stream.reset();
}

void CaptureSnapshotHelper::setStream(QSharedPointer<TLMediaStream> stream)
{
    if (m_stream)
        m_stream->removeVideoSink(this);
    m_stream = std::move(stream);
    if (m_stream)
        m_stream->addVideoSink(this);
}

void CaptureSnapshotHelper::arm()
{
    m_armed = true;
}

QString CaptureSnapshotHelper::snapshotBasePath()
{
    QString stamp = isoDateTimeText(QDateTime::currentDateTime(), false);
    stamp.replace(QLatin1Char(':'), QLatin1Char('.'));
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/OCSnapShot ") + stamp;
}

bool CaptureSnapshotHelper::save(const QImage &image, QString *path)
{
    // Helpers of several casts run on several media threads at once, often within one second:
    // each claims its own file, so none overwrites another's picture.
    static QMutex claiming;
    const QString base = snapshotBasePath();
    *path = base + QStringLiteral(".jpg");
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QFile file;
    {
        QMutexLocker locker(&claiming);
        for (int counter = 2; QFile::exists(*path); ++counter)
            *path = base + QStringLiteral(" (%1).jpg").arg(counter);
        file.setFileName(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
    }
    if (image.save(&file, "JPG"))
        return true;
    file.remove();
    return false;
}

void CaptureSnapshotHelper::onFrame(QSharedPointer<TLI420Frame> frame)
{
    if (!m_armed.exchange(false))
        return;

    const int width = (frame ? frame->width + 1 : 0) & ~1;
    const int height = (frame ? frame->height + 1 : 0) & ~1;
    QVideoFrame videoFrame(new YUVVideoBuffer(frame), QSize(width, height), QVideoFrame::Format_YUV420P);
    if (!videoFrame.map(QAbstractVideoBuffer::ReadOnly)) {
        OCLOG_ERROR("CaptureSnapshotHelper: Error trying to map video frame for snapshot");
        return;
    }
    m_lastImage = videoFrame.image();
    videoFrame.unmap();

    QString path;
    if (m_lastImage.isNull() || !save(m_lastImage, &path)) {
        OCLOG_WARN("CaptureSnapshotHelper: failed to save snapshot to {}", path.isEmpty() ? snapshotBasePath() : path);
        Q_EMIT snapshotFailed(path);
        return;
    }

    QMetaObject::invokeMethod(
        this,
        [] {
            // The sound belongs to the program's resources; a build without it stays silent.
            if (QFile::exists(flashSound))
                QSound::play(flashSound);
        },
        Qt::QueuedConnection);
    Q_EMIT newSnapshotPath(QUrl::fromLocalFile(path));
}

}
