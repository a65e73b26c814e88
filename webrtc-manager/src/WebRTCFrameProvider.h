#pragma once

#include "DeviceFrameProvider.h"
#include "TLMediaStream.h"
#include "TLVideoSinkInterface.h"

#include <QMutex>
#include <QSharedPointer>
#include <QVideoFrame>

// The frame provider of a WebRTC feed: receives a stream's decoded frames on the library's
// thread and presents them on the GUI thread, at the rate the frame tracker allows.
// A GUI thread that falls behind never builds a queue of stale frames: at most one hand-over is
// in flight, and it carries the newest frame received by the time it runs.
class WebRTCFrameProvider : public DeviceFrameProvider, public TLVideoSinkInterface
{
    Q_OBJECT
public:
    explicit WebRTCFrameProvider(QObject *parent = nullptr);
    // Detaches from the stream: no frame arrives once the destructor has begun.
    ~WebRTCFrameProvider() override;

    // Keeps the stream and receives its frames from now on. Call once, on the GUI thread.
    void setStream(const QSharedPointer<TLMediaStream> &stream);
    QSharedPointer<TLMediaStream> stream() const { return m_stream; }

    // TLVideoSinkInterface: on the library's thread.
    void onFrame(QSharedPointer<TLI420Frame> frame) override;

public Q_SLOTS:
    // On the GUI thread: negotiates the format for the frame's size and, when the tracker says
    // so, presents the frame.
    void onNewFrame(QVideoFrame frame);

private:
    void deliverPending();

    QSharedPointer<TLMediaStream> m_stream;
    QMutex m_pendingMutex;
    QVideoFrame m_pending;
    bool m_deliveryPosted = false;
};
