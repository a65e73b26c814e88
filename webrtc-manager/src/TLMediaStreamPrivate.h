#pragma once

#include "TLMediaStream.h"

#include <QMutex>
#include <QString>

#include <api/media_stream_interface.h>
#include <api/scoped_refptr.h>

#include <map>
#include <memory>

class TLVideoSinkHandler;

// The implementation over a native stream. The peer connection wraps each remote stream in one,
// the capture manager each local one; both read the native stream back to add or inspect it.
// Destroying it detaches every receiver still added, so no frame reaches a receiver after the
// last reference to its stream is gone.
class TLMediaStreamPrivate : public TLMediaStream
{
public:
    explicit TLMediaStreamPrivate(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream);
    ~TLMediaStreamPrivate() override;

    void addVideoSink(TLVideoSinkInterface *sink) override;
    void removeVideoSink(TLVideoSinkInterface *sink) override;
    void pauseVideo(bool paused) override;

    // The native stream's id, for log lines.
    QString streamId() const;

    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream() const { return m_stream; }
    // The stream's first video track, taken once at construction; null without one.
    rtc::scoped_refptr<webrtc::VideoTrackInterface> videoTrack() const { return m_videoTrack; }

    // Number of receivers currently attached (diagnostics and tests).
    int videoSinkCount() const;

private:
    rtc::scoped_refptr<webrtc::MediaStreamInterface> m_stream;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> m_videoTrack;
    // The last reference may go on a WebRTC thread, so the table is guarded, not thread-bound.
    mutable QMutex m_sinksMutex;
    std::map<TLVideoSinkInterface *, std::unique_ptr<TLVideoSinkHandler>> m_sinks;
};
