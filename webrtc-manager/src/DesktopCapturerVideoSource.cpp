#include "DesktopCapturerVideoSource.h"

#include "EncoderMemoryReserve.h"
#include "WebRTCLogging.h"

#include <QTimer>

#include <modules/desktop_capture/desktop_frame.h>

DesktopCapturerVideoSource::DesktopCapturerVideoSource(QObject *parent)
    : TLVideoSource(parent)
{
}

DesktopCapturerVideoSource::~DesktopCapturerVideoSource()
{
    // Subclasses are gone by now; only the timer and the capturer are left to release.
    if (m_liveTimer)
        m_liveTimer->stop();
    m_capturer.reset();
    if (m_holdsEncoderMemory)
        EncoderMemoryReserve::Shared()->release();
}

void DesktopCapturerVideoSource::StartLiveCapture()
{
    if (m_started)
        return;
    m_started = true;
    m_failures = 0;
    m_delivered = false;
    m_capturer = createCapturer();
    if (!m_capturer)
        return;
    // A cast encodes what is captured, and the share menu's preview is captured just before a
    // cast: its encoder's memory is prepared meanwhile.
    EncoderMemoryReserve::Shared()->acquire();
    m_holdsEncoderMemory = true;
    m_frameSize = QSize();
    m_capturer->Start(this);
    m_liveTimer = new QTimer(this);
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        if (m_capturer)
            m_capturer->CaptureFrame();
    });
    m_liveTimer->start(33);
}

void DesktopCapturerVideoSource::StopLiveCapture()
{
    if (m_liveTimer) {
        m_liveTimer->stop();
        delete m_liveTimer;
        m_liveTimer = nullptr;
    }
    m_capturer.reset();
    m_started = false;
    if (m_holdsEncoderMemory) {
        m_holdsEncoderMemory = false;
        EncoderMemoryReserve::Shared()->release();
    }
}

void DesktopCapturerVideoSource::OnCaptureResult(webrtc::DesktopCapturer::Result result,
                                                 std::unique_ptr<webrtc::DesktopFrame> frame)
{
    // A failed frame is only a missed tick: the next one tries again. A closed window keeps
    // failing until the last sink goes, which costs one cheap request per tick.
    if (result != webrtc::DesktopCapturer::Result::SUCCESS || !frame) {
        // The first failure and then one in a hundred, so a source that stays broken is seen.
        if (m_failures++ % 100 == 0)
            qCWarning(lcWebRTC, "DesktopCapturerVideoSource: capture failed (%s), %d time(s) since the last frame",
                      result == webrtc::DesktopCapturer::Result::ERROR_PERMANENT ? "permanent" : "temporary",
                      m_failures);
        return;
    }
    if (!m_delivered || m_failures > 0)
        qCDebug(lcWebRTC, "DesktopCapturerVideoSource: frame of %dx%d captured after %d failure(s)",
                frame->size().width(), frame->size().height(), m_failures);
    m_delivered = true;
    m_failures = 0;
    const QSize size(frame->size().width(), frame->size().height());
    if (size != m_frameSize) {
        m_frameSize = size;
        if (m_holdsEncoderMemory)
            EncoderMemoryReserve::Shared()->prepare(size);
    }
    deliverDesktopFrame(std::move(frame));
}
