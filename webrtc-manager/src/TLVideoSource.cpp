#include "TLVideoSource.h"

#include "CpuBoundVideoEncoderFactory.h"
#include "TLDesktopVideoFrameBuffer.h"
#include "WebRTCLogging.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <modules/desktop_capture/desktop_frame.h>

#include <algorithm>
#include <utility>

TLVideoSource::TLVideoSource(QObject *parent)
    : CaptureThreadVideoSource(parent)
{
}

TLVideoSource::~TLVideoSource()
{
    CpuBoundVideoEncoderFactory::removeKeyFrameListener(m_keyFrameListener);
}

void TLVideoSource::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink, const rtc::VideoSinkWants &)
{
    if (!sink)
        return;
    bool paused = false;
    {
        // Start and stop requests are posted under the lock, so they reach the capture thread
        // in the order in which the sink list and the mode changed.
        QMutexLocker locker(&m_mutex);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            return;
        m_sinks.push_back(sink);
        if (m_sinks.size() != 1) {
            handOverLastFrame(sink);
            return;
        }
        paused = m_paused;
        startCapture(paused);
    }
    logStart(paused);
}

void TLVideoSource::handOverLastFrame(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink)
{
    // A sink that joins a running capture (the encoder of a cast whose preview already runs) gets
    // the picture at once instead of at the next tick, which may be a whole period away. Queued:
    // the caller is one of the library's threads in the middle of attaching the sink.
    if (!m_lastFrame)
        return;
    const quint64 seen = m_delivered;
    QMetaObject::invokeMethod(
        this,
        [this, sink, seen] {
            QMutexLocker locker(&m_mutex);
            // Gone meanwhile, or already fed by a newer frame: nothing to hand over.
            if (m_delivered != seen || std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
                return;
            webrtc::VideoFrame frame = *m_lastFrame;
            frame.set_timestamp_us(0);
            sink->OnFrame(frame);
        },
        Qt::QueuedConnection);
}

void TLVideoSource::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink)
{
    QMutexLocker locker(&m_mutex);
    const auto before = m_sinks.size();
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    if (before != m_sinks.size() && m_sinks.empty())
        stopCapture(m_paused);
}

bool TLVideoSource::isPaused() const
{
    QMutexLocker locker(&m_mutex);
    return m_paused;
}

int TLVideoSource::sinkCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_sinks.size());
}

void TLVideoSource::pauseVideo(bool paused)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_paused == paused)
            return;
        // Without a sink nothing runs, and nothing should start: the next sink starts the
        // capture in the mode stored here.
        const bool capturing = !m_sinks.empty();
        if (capturing)
            stopCapture(m_paused);
        m_paused = paused;
        if (!capturing)
            return;
        startCapture(paused);
    }
    logStart(paused);
}

void TLVideoSource::startCapture(bool paused)
{
    // Always queued: the capturer and timers belong to the capture thread, and a caller on the
    // library's threads must not wait for a capture to start.
    QMetaObject::invokeMethod(this, paused ? "StartPausedCapture" : "StartLiveCapture", Qt::QueuedConnection);
}

void TLVideoSource::logStart(bool paused)
{
    qCDebug(lcWebRTC, paused ? "Start paused capture" : "Start desktop capture");
}

void TLVideoSource::stopCapture(bool paused)
{
    QMetaObject::invokeMethod(this, paused ? "StopPausedCapture" : "StopLiveCapture", Qt::QueuedConnection);
}

void TLVideoSource::StartPausedCapture()
{
    StopPausedCapture();
    m_pausedTimer = new QTimer(this);
    connect(m_pausedTimer, &QTimer::timeout, this, &TLVideoSource::repeatLastFrame);
    m_pausedTimer->start(1000);
    // A key frame asked for (the connection came back from a cut) is made from the next frame:
    // the picture goes out again now rather than up to a second later.
    m_keyFrameListener = CpuBoundVideoEncoderFactory::addKeyFrameListener(
        [this] { QMetaObject::invokeMethod(this, &TLVideoSource::repeatLastFrame, Qt::QueuedConnection); });
}

void TLVideoSource::StopPausedCapture()
{
    CpuBoundVideoEncoderFactory::removeKeyFrameListener(std::exchange(m_keyFrameListener, 0));
    if (!m_pausedTimer)
        return;
    m_pausedTimer->stop();
    delete m_pausedTimer;
}

void TLVideoSource::repeatLastFrame()
{
    // A request that was on its way when the pause ended: live capture sends its own frames.
    if (!m_pausedTimer)
        return;
    QMutexLocker locker(&m_mutex);
    if (!m_lastFrame)
        return;
    m_lastFrame->set_timestamp_us(0);
    for (auto *sink : m_sinks)
        sink->OnFrame(*m_lastFrame);
}

void TLVideoSource::deliverFrame(const webrtc::VideoFrame &frame)
{
    QMutexLocker locker(&m_mutex);
    m_lastFrame = frame;
    ++m_delivered;
    for (auto *sink : m_sinks)
        sink->OnFrame(frame);
}

void TLVideoSource::deliverDesktopFrame(std::unique_ptr<webrtc::DesktopFrame> frame)
{
    if (!frame)
        return;
    rtc::scoped_refptr<TLDesktopVideoFrameBuffer> buffer = TLDesktopVideoFrameBuffer::fromDesktopFrame(*frame);
    frame.reset();
    if (!buffer)
        return;
    deliverFrame(webrtc::VideoFrame::Builder()
                     .set_video_frame_buffer(buffer)
                     .set_timestamp_us(0)
                     .set_timestamp_rtp(0)
                     .set_rotation(webrtc::kVideoRotation_0)
                     .build());
}
