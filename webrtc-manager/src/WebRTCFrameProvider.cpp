/*
 * Turns decoded I420 frames into Qt video frames and moves them from the delivering thread to this
 * object's thread. onFrame() copies the picture and parks it in a one-frame slot under a mutex;
 * deliverPending() empties that slot and passes the frame to onNewFrame(), which updates the
 * format and emits it when the tracker agrees.
 */
#include "WebRTCFrameProvider.h"

#include "QueuedCall.h"
#include "TLCommon.h"
#include "YUVVideoBuffer.h"

#include <QMutexLocker>

WebRTCFrameProvider::WebRTCFrameProvider(QObject *parent)
    : DeviceFrameProvider(parent)
{
    frameTracker().setFrameDescription(TLCommon::objectDescription(this));
}

WebRTCFrameProvider::~WebRTCFrameProvider()
{
    if (m_stream) {
        m_stream->removeVideoSink(this);
        m_stream.reset();
    }
}

void WebRTCFrameProvider::setStream(const QSharedPointer<TLMediaStream> &stream)
{
    if (m_stream == stream)
        return;
    if (m_stream)
        m_stream->removeVideoSink(this);
    m_stream = stream;
    if (m_stream)
        m_stream->addVideoSink(this);
}

void WebRTCFrameProvider::onFrame(QSharedPointer<TLI420Frame> frame)
{
    if (!frame)
        return;
    auto *buffer = new YUVVideoBuffer(frame);
    if (buffer->size().isEmpty()) {
        // No QVideoFrame owns the buffer yet, so it must be deleted by hand.
        delete buffer;
        return;
    }
    const QVideoFrame videoFrame(buffer, buffer->size(), QVideoFrame::Format_YUV420P);
    bool post = false;
    {
        QMutexLocker locker(&m_pendingMutex);
        m_pending = videoFrame;
        // If frames A, B and C arrive before the delivery runs, only A posts a call, and that call
        // finds C.
        post = !m_deliveryPosted;
        m_deliveryPosted = true;
    }
    if (post)
        postToObject(this, [this] { deliverPending(); });
}

void WebRTCFrameProvider::deliverPending()
{
    QVideoFrame frame;
    {
        QMutexLocker locker(&m_pendingMutex);
        frame = m_pending;
        m_pending = QVideoFrame();
        // Cleared together with the slot under one lock, so a frame arriving from now on posts its
        // own delivery.
        m_deliveryPosted = false;
    }
    if (frame.isValid())
        onNewFrame(frame);
}

void WebRTCFrameProvider::onNewFrame(QVideoFrame frame)
{
    const QSize size = frame.size();
    if (size.width() != frameWidth() || size.height() != frameHeight()) {
        setFormat(QVideoSurfaceFormat(size, QVideoFrame::Format_YUV420P, QAbstractVideoBuffer::NoHandle));
        setAspectRatio(float(size.width()) / float(size.height()));
    }
    if (frameTracker().shouldDrawFrame(slowUpdates()))
        Q_EMIT sendNewFrame(frame);
}
