/*
 * Lists screens, windows and cameras as shared descriptions and turns a chosen one into a local
 * media stream. The list methods ask the system afresh on each call but pass their results through
 * cachedOrNew(), so a source keeps the same description object for as long as someone holds it.
 * getStream() builds a video source for the description's type, moves it to the capture thread,
 * wraps it in a track and stream, and caches the result. The two caches differ: descriptions are
 * held weakly, streams strongly until releaseStreams().
 */
#include "CaptureManagerPrivate.h"

#include "HardlineVideoSource.h"
#include "SharedPeerConnectionFactory.h"
#include "TLDesktopVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TLWindowVideoSource.h"
#include "WebRTCLogging.h"
#include "WindowEnumerator.h"

#include <ApplicationLogging.h>

#include <QThread>

#include <api/audio_options.h>
#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_capturer.h>
#include <modules/video_capture/video_capture_factory.h>

namespace {

// Logged when the library gives no screen or window capturer; the list concerned is then empty.
const char *const noCaptureAccess = "CaptureMananger: Could not start DesktopCapturer. Application does not have access";

}

// The constructor runs inside the initialisation of the static below, so nothing it calls may come
// back to Shared(); CaptureInfo's id and type setters, for instance, do.
CaptureManager *CaptureManager::Shared()
{
    // Never deleted: streams handed out may be sent until the very end of the process.
    static CaptureManagerPrivate *const shared = new CaptureManagerPrivate;
    return shared;
}

CaptureManagerPrivate::CaptureManagerPrivate()
    : m_cameraDeviceList(webrtc::VideoCaptureFactory::CreateDeviceInfo())
    , m_windows(std::make_unique<WindowEnumerator>())
    , m_captureThread(new QThread(this))
{
    // Before any capturer exists: capturers save and restore whatever handler they find.
    WindowEnumerator::installErrorHandler();
    // Named before the start, because Qt takes the system thread's name from the object name as
    // the thread starts.
    m_captureThread->setObjectName(QStringLiteral("capture_thread"));
    m_captureThread->start(QThread::InheritPriority);
}

CaptureManagerPrivate::~CaptureManagerPrivate()
{
    // Streams go first, while the capture thread still runs, because their video sources live on
    // it. The thread must then be told to exit before the wait, which would otherwise block for
    // good, and must have finished before QObject deletes it as a child.
    releaseStreams();
    m_captureThread->exit(0);
    m_captureThread->wait();
}

void CaptureManagerPrivate::releaseStreams()
{
    // Swapped out first: dropping a stream may run arbitrary code in its receivers.
    QMap<QString, QSharedPointer<TLMediaStream>> streams;
    // After the swap the member is already empty, so a receiver that calls getStream() meanwhile
    // fills a fresh cache and does not touch the map being cleared.
    streams.swap(m_streamCache);
    streams.clear();
}

QSharedPointer<CaptureInfo> CaptureManagerPrivate::cachedOrNew(const QString &id, const QString &name, CaptureInfo::Type type)
{
    // The cache does not keep descriptions alive: once the last owner lets go, toStrongRef() gives
    // null and the insert below replaces the dead entry.
    if (QSharedPointer<CaptureInfo> cached = m_captureInfoCache.value(id).toStrongRef())
        return cached;
    // This constructor stores the values as they are. The id and type setters would look the
    // source up through allCaptures(), which leads back into this method. sharedPointer() makes
    // the one owner, so no second QSharedPointer may be built from the bare pointer.
    QSharedPointer<CaptureInfo> info = (new CaptureInfo(id, name, type))->sharedPointer();
    m_captureInfoCache.insert(id, info);
    return info;
}

QList<QSharedPointer<CaptureInfo>> CaptureManagerPrivate::desktopCaptures()
{
    QList<QSharedPointer<CaptureInfo>> captures;
    std::unique_ptr<webrtc::DesktopCapturer> capturer =
        webrtc::DesktopCapturer::CreateScreenCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (!capturer) {
        qCWarning(lcWebRTC, "%s", noCaptureAccess);
        return captures;
    }
    webrtc::DesktopCapturer::SourceList sources;
    if (!capturer->GetSourceList(&sources))
        return captures;
    for (size_t index = 0; index < sources.size(); ++index) {
        const webrtc::DesktopCapturer::Source &source = sources[index];
        QString name = QString::fromStdString(source.title);
        // Untitled screens are numbered from one by their place in the list: the source at index 0
        // becomes "Screen 1". The id stays the library's own and need not match that number.
        if (name.isEmpty())
            name = QStringLiteral("Screen %1").arg(index + 1);
        captures.append(cachedOrNew(QString::number(source.id), name, CaptureInfo::Desktop));
    }
    return captures;
}

QList<QSharedPointer<CaptureInfo>> CaptureManagerPrivate::windowCaptures()
{
    QList<QSharedPointer<CaptureInfo>> captures;
    // Only asked whether window capture works at all; the list itself comes from the desktop.
    if (!webrtc::DesktopCapturer::CreateWindowCapturer(webrtc::DesktopCaptureOptions::CreateDefault())) {
        qCWarning(lcWebRTC, "%s", noCaptureAccess);
        return captures;
    }
    for (const WindowEnumerator::Window &window : m_windows->topLevelWindows())
        captures.append(cachedOrNew(QString::number(window.handle), window.title, CaptureInfo::Window));
    return captures;
}

QList<QSharedPointer<CaptureInfo>> CaptureManagerPrivate::ownedWindowCaptures(QSharedPointer<CaptureInfo> info)
{
    QList<QSharedPointer<CaptureInfo>> captures;
    if (!info || info->type() != CaptureInfo::Window)
        return captures;
    bool ok = false;
    // Reverses the QString::number() of windowCaptures(): "42" gives handle 42, while an id that
    // is not a decimal number clears ok and yields an empty list.
    const quint64 owner = info->captureID().toULongLong(&ok);
    if (!ok)
        return captures;
    for (const WindowEnumerator::Window &window : m_windows->ownedWindows(owner))
        captures.append(cachedOrNew(QString::number(window.handle), window.title, CaptureInfo::Window));
    return captures;
}

QList<QSharedPointer<CaptureInfo>> CaptureManagerPrivate::cameraCaptures()
{
    QList<QSharedPointer<CaptureInfo>> captures;
    if (!m_cameraDeviceList)
        return captures;
    // The count is read again each round: devices can go while we list them.
    for (uint32_t index = 0; index < m_cameraDeviceList->NumberOfDevices(); ++index) {
        // Zero-filled and passed with their sizes; a device whose name cannot be read is left out
        // and the listing goes on.
        char name[256] = {};
        char uniqueId[256] = {};
        if (m_cameraDeviceList->GetDeviceName(index, name, sizeof(name), uniqueId, sizeof(uniqueId)) != 0)
            continue;
        captures.append(cachedOrNew(QString::fromUtf8(uniqueId), QString::fromUtf8(name), CaptureInfo::Hardline));
    }
    return captures;
}

// Not a cheap getter: each call queries the cameras and creates a screen and a window capturer.
// CaptureInfo calls it for its lookups whenever an id or type is set.
QList<QSharedPointer<CaptureInfo>> CaptureManagerPrivate::allCaptures()
{
    return cameraCaptures() + desktopCaptures() + windowCaptures();
}

// For window 42 the key is "42-", the character with code 1 (Window), then "/audio" or "/video".
// The type keeps a screen and a window with equal ids apart.
QString CaptureManagerPrivate::streamCacheKey(const CaptureInfo &info, bool withAudio)
{
    // A stream made without audio must not answer a request that wants the microphone sent.
    return info.key() + (withAudio ? QStringLiteral("/audio") : QStringLiteral("/video"));
}

rtc::scoped_refptr<webrtc::VideoTrackInterface> CaptureManagerPrivate::createVideoTrack(const QSharedPointer<CaptureInfo> &info)
{
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory =
        SharedPeerConnectionFactory::instance()->peerConnectionFactory();
    if (!TL_ASSERT(factory, "no peer-connection factory"))
        return nullptr;

    // Screen and window ids are decimal numbers. A camera's id is text, so the Hardline case
    // ignores this value and takes the whole description.
    const qint64 id = info->captureID().toLongLong();
    rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> source;
    // The same object as source, seen as a QObject, since moveToThread() is not part of the WebRTC
    // interface. Each case that goes on to the move must set both.
    QObject *sourceObject = nullptr;
    std::string trackId;
    switch (info->type()) {
    case CaptureInfo::Desktop: {
        auto *desktop = new TLDesktopVideoSource(id);
        source = rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>(desktop);
        sourceObject = desktop;
        trackId = "screen";
        break;
    }
    case CaptureInfo::Window: {
        auto *window = new TLWindowVideoSource(id);
        source = rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>(window);
        sourceObject = window;
        trackId = "window";
        break;
    }
    case CaptureInfo::Hardline: {
        // The source reads the description's id and name now, on this thread.
        auto *hardline = new HardlineVideoSource(info);
        source = rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>(hardline);
        sourceObject = hardline;
        trackId = "VideoV0";
        break;
    }
    default:
        qCWarning(lcWebRTC, "CaptureManager: no video source for capture %s of type %d",
                  qPrintable(info->captureID()), int(info->type()));
        return nullptr;
    }
    // Qt lets an object be pushed only from the thread it currently lives in, so this has to
    // happen here, where the source was made. From then on its queued slots and events run on the
    // capture thread.
    sourceObject->moveToThread(m_captureThread);
    return factory->CreateVideoTrack(trackId, source.get());
}

// Audio is an extra: on failure the stream keeps its video track and getStream() still returns it.
void CaptureManagerPrivate::addDefaultAudioTrack(webrtc::MediaStreamInterface *stream)
{
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory =
        SharedPeerConnectionFactory::instance()->peerConnectionFactory();
    if (!factory)
        return;
    rtc::scoped_refptr<webrtc::AudioSourceInterface> source = factory->CreateAudioSource(cricket::AudioOptions());
    rtc::scoped_refptr<webrtc::AudioTrackInterface> track = factory->CreateAudioTrack("DefaultAudioA0", source.get());
    if (!track || !stream->AddTrack(track))
        qCWarning(lcWebRTC, "PeerConnection Error: Could not add audio track to media stream");
}

QSharedPointer<TLMediaStream> CaptureManagerPrivate::getStream(QSharedPointer<CaptureInfo> info, bool withAudio)
{
    // key() is empty exactly when the id is, so a description that has not been matched to a
    // source stops here.
    if (!info || info->key().isEmpty())
        return {};
    const QString cacheKey = streamCacheKey(*info, withAudio);
    if (QSharedPointer<TLMediaStream> cached = m_streamCache.value(cacheKey))
        return cached;

    rtc::scoped_refptr<webrtc::VideoTrackInterface> track = createVideoTrack(info);
    if (!track)
        return {};
    // Not checked for null again: createVideoTrack() has just used the same factory and would have
    // returned null without one.
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory =
        SharedPeerConnectionFactory::instance()->peerConnectionFactory();
    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream = factory->CreateLocalMediaStream("stream");
    if (!stream->AddTrack(track))
        qCWarning(lcWebRTC, "PeerConnection Error: Could not add video track to media stream");
    if (withAudio)
        addDefaultAudioTrack(stream.get());

    QSharedPointer<TLMediaStream> result(new TLMediaStreamPrivate(stream));
    // The cache is an owner too, so the stream outlives its receivers and the next request with
    // the same source and audio choice gets this same object. Failed attempts return earlier and
    // are not cached, so they are tried anew.
    m_streamCache.insert(cacheKey, result);
    return result;
}
