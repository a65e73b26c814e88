#include "TLMediaStreamPrivate.h"

#include "TLVideoSinkHandler.h"
#include "WebRTCLogging.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

#include <api/video/video_sink_interface.h>
#include <pc/video_track_source_proxy.h>

namespace {

using SourceProxy = webrtc::VideoTrackSourceProxyWithInternal<webrtc::VideoTrackSourceInterface>;

// A track made by the factory reaches its source through a proxy; the pausable screen and window
// sources are QObjects behind it.
QObject *sourceObject(webrtc::VideoTrackSourceInterface *source)
{
    if (auto *proxy = dynamic_cast<SourceProxy *>(source))
        source = proxy->internal();
    return dynamic_cast<QObject *>(source);
}

}

TLMediaStreamPrivate::TLMediaStreamPrivate(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream)
    : m_stream(std::move(stream))
{
    if (!m_stream)
        return;
    const webrtc::VideoTrackVector tracks = m_stream->GetVideoTracks();
    if (!tracks.empty())
        m_videoTrack = tracks.front();
}

TLMediaStreamPrivate::~TLMediaStreamPrivate()
{
    // A receiver usually outlives the stream it watched; left registered, it would keep getting
    // frames from a track that other owners still hold, through a handler freed right here.
    QMutexLocker locker(&m_sinksMutex);
    if (!m_sinks.empty()) {
        qCDebug(lcWebRTC, "TLMediaStream: detaching %d video sink(s) of stream %s", int(m_sinks.size()),
                qPrintable(streamId()));
    }
    for (auto &entry : m_sinks)
        m_videoTrack->RemoveSink(entry.second.get());
    m_sinks.clear();
}

void TLMediaStreamPrivate::addVideoSink(TLVideoSinkInterface *sink)
{
    if (!sink || !m_videoTrack)
        return;
    QMutexLocker locker(&m_sinksMutex);
    if (m_sinks.count(sink))
        return;
    auto handler = std::make_unique<TLVideoSinkHandler>(sink);
    m_videoTrack->AddOrUpdateSink(handler.get(), rtc::VideoSinkWants());
    m_sinks.emplace(sink, std::move(handler));
}

void TLMediaStreamPrivate::removeVideoSink(TLVideoSinkInterface *sink)
{
    if (!m_videoTrack)
        return;
    QMutexLocker locker(&m_sinksMutex);
    const auto entry = m_sinks.find(sink);
    if (entry == m_sinks.end())
        return;
    // Returns only once the track delivers no frame to the handler any more.
    m_videoTrack->RemoveSink(entry->second.get());
    m_sinks.erase(entry);
}

void TLMediaStreamPrivate::pauseVideo(bool paused)
{
    if (!m_videoTrack)
        return;
    webrtc::VideoTrackSourceInterface *source = m_videoTrack->GetSource();
    if (!source || !source->is_screencast())
        return;
    QObject *object = sourceObject(source);
    if (!object || !QMetaObject::invokeMethod(object, "pauseVideo", Q_ARG(bool, paused)))
        qCDebug(lcWebRTC, "TLMediaStream: the screencast source of stream %s cannot pause", qPrintable(streamId()));
}

QString TLMediaStreamPrivate::streamId() const
{
    return m_stream ? QString::fromStdString(m_stream->id()) : QString();
}

int TLMediaStreamPrivate::videoSinkCount() const
{
    QMutexLocker locker(&m_sinksMutex);
    return int(m_sinks.size());
}
