#pragma once

#include "CaptureManager.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QWeakPointer>

#include <api/media_stream_interface.h>
#include <api/scoped_refptr.h>
#include <modules/video_capture/video_capture.h>

#include <memory>

class QThread;
class WindowEnumerator;

// The one capture manager. Descriptions are cached weakly by source id, so a source keeps its
// object while anybody holds it; streams are cached strongly per source and per audio choice,
// and cost nothing while no sink is attached. Its caches are GUI-thread only; the capture thread
// runs the video sources alone.
class CaptureManagerPrivate : public QObject, public CaptureManager
{
    Q_OBJECT

public:
    CaptureManagerPrivate();
    ~CaptureManagerPrivate() override;

    QSharedPointer<TLMediaStream> getStream(QSharedPointer<CaptureInfo> info, bool withAudio) override;
    QList<QSharedPointer<CaptureInfo>> allCaptures() override;
    QList<QSharedPointer<CaptureInfo>> cameraCaptures() override;
    QList<QSharedPointer<CaptureInfo>> desktopCaptures() override;
    QList<QSharedPointer<CaptureInfo>> windowCaptures() override;
    QList<QSharedPointer<CaptureInfo>> ownedWindowCaptures(QSharedPointer<CaptureInfo> info) override;

    // The one thread on which every local video source captures.
    QThread *captureThread() const { return m_captureThread; }

    // Lets go of every cached stream; their sources stop and go once no one else holds them.
    void releaseStreams();
    int cachedStreamCount() const { return m_streamCache.size(); }

private:
    static QString streamCacheKey(const CaptureInfo &info, bool withAudio);
    QSharedPointer<CaptureInfo> cachedOrNew(const QString &id, const QString &name, CaptureInfo::Type type);
    rtc::scoped_refptr<webrtc::VideoTrackInterface> createVideoTrack(const QSharedPointer<CaptureInfo> &info);
    void addDefaultAudioTrack(webrtc::MediaStreamInterface *stream);

    QMap<QString, QSharedPointer<TLMediaStream>> m_streamCache;
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> m_cameraDeviceList;
    QMap<QString, QWeakPointer<CaptureInfo>> m_captureInfoCache;
    std::unique_ptr<WindowEnumerator> m_windows;
    QThread *m_captureThread = nullptr;
};
