#pragma once

#include "TLMediaStream.h"
#include "TLVideoSinkInterface.h"

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <atomic>

namespace OCC {

// Takes one still picture of a cast capture: watches the capture's local stream, turns the
// next frame after arm() into a JPEG on the user's desktop and announces the file.
class CaptureSnapshotHelper : public QObject, public TLVideoSinkInterface
{
    Q_OBJECT

public:
    explicit CaptureSnapshotHelper(QObject *parent = nullptr);
    ~CaptureSnapshotHelper() override;

    void setStream(QSharedPointer<TLMediaStream> stream);
    void arm();

    // Called by the media layer on its own thread for every frame.
    void onFrame(QSharedPointer<TLI420Frame> frame) override;

    // Where the picture taken at this moment goes: the desktop folder, a time stamp, and a
    // counter when that name is already taken.
    static QString snapshotBasePath();

Q_SIGNALS:
    // Emitted on the media thread; receivers on other threads get it queued.
    void newSnapshotPath(QUrl snapshotUrl);
    // Nothing was saved; path is the name it was meant to have.
    void snapshotFailed(QString path);

private:
    bool save(const QImage &image, QString *path);

    QSharedPointer<TLMediaStream> m_stream;
    QImage m_lastImage;
    std::atomic_bool m_armed {false};
};

}
