#include "TLDesktopVideoSource.h"

#include "WebRTCLogging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <modules/desktop_capture/desktop_capture_options.h>

namespace {

// Only on the application's thread, where the screens live; invalid elsewhere.
QSize largestScreenSize()
{
    QSize largest;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return largest;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QSize pixels = screen->size() * screen->devicePixelRatio();
        if (qint64(pixels.width()) * pixels.height() > qint64(largest.width()) * largest.height())
            largest = pixels;
    }
    return largest;
}

}

TLDesktopVideoSource::TLDesktopVideoSource(qint64 screenId, QObject *parent)
    : DesktopCapturerVideoSource(parent)
    , m_screenId(screenId)
    , m_screenSize(largestScreenSize())
{
}

TLDesktopVideoSource::~TLDesktopVideoSource()
{
    StopLiveCapture();
}

std::unique_ptr<webrtc::DesktopCapturer> TLDesktopVideoSource::createCapturer()
{
    auto capturer = webrtc::DesktopCapturer::CreateScreenCapturer(webrtc::DesktopCaptureOptions::CreateDefault());
    if (!capturer) {
        qCCritical(lcWebRTC, "TLDesktopVideoSource: Cannot start desktop capture: WebRTC capturer was null");
        return nullptr;
    }
    capturer->SelectSource(webrtc::DesktopCapturer::SourceId(m_screenId));
    return capturer;
}

QSize TLDesktopVideoSource::expectedFrameSize() const
{
    const QSize last = DesktopCapturerVideoSource::expectedFrameSize();
    return last.isValid() ? last : m_screenSize;
}
