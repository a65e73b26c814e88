/*
 * Passes frames from a capture device to the attached sinks and ties the device to their presence.
 * The first sink queues startAliveTimer and the last removal queues stopAliveTimer, so opening and
 * closing run in this object's thread whichever thread changed the sinks. OnFrame counts frames as
 * it hands them on, and checkAliveState uses that count each second to decide whether to reopen.
 */
#include "HardlineVideoSource.h"

#include "WebRTCLogging.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <modules/video_capture/video_capture_factory.h>

#include <algorithm>
#include <memory>

HardlineVideoSource::HardlineVideoSource(QSharedPointer<CaptureInfo> info, QObject *parent)
    : CaptureThreadVideoSource(parent)
    , m_uniqueId(info ? info->captureID().toUtf8() : QByteArray())
    , m_name(info ? info->name().toUtf8() : QByteArray())
{
}

HardlineVideoSource::~HardlineVideoSource()
{
    delete m_aliveTimer;
    closeCaptureDevice();
}

void HardlineVideoSource::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink, const rtc::VideoSinkWants &)
{
    if (!sink)
        return;
    bool first = false;
    {
        QMutexLocker locker(&m_mutex);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            return;
        first = m_sinks.empty();
        m_sinks.push_back(sink);
    }
    if (first)
        QMetaObject::invokeMethod(this, "startAliveTimer", Qt::QueuedConnection);
}

void HardlineVideoSource::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame> *sink)
{
    bool last = false;
    {
        QMutexLocker locker(&m_mutex);
        const auto before = m_sinks.size();
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
        // True only if this call emptied the list; removing an unknown sink from an empty list
        // queues nothing.
        last = before != m_sinks.size() && m_sinks.empty();
    }
    if (last)
        QMetaObject::invokeMethod(this, "stopAliveTimer", Qt::QueuedConnection);
}

void HardlineVideoSource::OnFrame(const webrtc::VideoFrame &frame)
{
    ++m_framesSinceCheck;
    // Held during delivery, so RemoveSink waits until a running frame is through. The mutex is not
    // recursive: a sink must not add or remove sinks from inside its OnFrame.
    QMutexLocker locker(&m_mutex);
    for (auto *sink : m_sinks)
        sink->OnFrame(frame);
}

void HardlineVideoSource::startAliveTimer()
{
    // The QPointer clears itself on delete, so a repeated start or stop finds null here, not a
    // stale timer.
    delete m_aliveTimer;
    closeCaptureDevice();
    m_aliveTimer = new QTimer(this);
    connect(m_aliveTimer, &QTimer::timeout, this, &HardlineVideoSource::checkAliveState);
    m_aliveTimer->start(1000);
    openCaptureDevice();
}

void HardlineVideoSource::stopAliveTimer()
{
    delete m_aliveTimer;
    closeCaptureDevice();
}

void HardlineVideoSource::checkAliveState()
{
    // Reads and resets the count in one step, so no frame is lost between the two. A device that
    // failed to open also counts zero and is tried again at the next tick.
    if (m_framesSinceCheck.exchange(0) == 0)
        openCaptureDevice();
}

void HardlineVideoSource::openCaptureDevice()
{
    closeCaptureDevice();
    if (m_uniqueId.isEmpty())
        return;
    rtc::scoped_refptr<webrtc::VideoCaptureModule> device = webrtc::VideoCaptureFactory::Create(m_uniqueId.constData());
    if (!device)
        return;
    // The device's own choice nearest to what a shared input is sent at.
    webrtc::VideoCaptureCapability requested;
    requested.width = 1280;
    requested.height = 720;
    requested.maxFPS = 30;
    // Stays at 1280x720 and 30 frames per second if no device info can be created.
    webrtc::VideoCaptureCapability capability = requested;
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(webrtc::VideoCaptureFactory::CreateDeviceInfo());
    if (info)
        info->GetBestMatchedCapability(m_uniqueId.constData(), requested, capability);
    // Registered before the start so the first frames already have a receiver; a failed start
    // takes the registration back and leaves m_device null.
    device->RegisterCaptureDataCallback(this);
    if (device->StartCapture(capability) != 0) {
        device->DeRegisterCaptureDataCallback();
        return;
    }
    qCDebug(lcWebRTC, "HardlineVideoSource: opened %s", m_name.constData());
    m_device = device;
    m_deviceOpen = true;
}

void HardlineVideoSource::closeCaptureDevice()
{
    if (!m_device)
        return;
    m_deviceOpen = false;
    m_device->StopCapture();
    m_device->DeRegisterCaptureDataCallback();
    m_device = nullptr;
}
