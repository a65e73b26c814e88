/*
 * Carries frames from the sendNewFrame signal to the current surface: the constructor connects
 * that signal to the object's own slot, so a producer only has to emit it. Surface and format may
 * arrive in either order, and the second to come starts the surface with the nearest format it
 * supports. Presented frames also feed the snapshot, paced by m_snapshotElapsed.
 */
#include "DeviceFrameProvider.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {
void registerFrameProviderTypes()
{
    // The static initialiser runs the registration once per process; queued signals need these
    // argument types registered.
    static const bool registered = [] {
        qRegisterMetaType<QAbstractVideoSurface *>("QAbstractVideoSurface*");
        qRegisterMetaType<QVideoSurfaceFormat>("QVideoSurfaceFormat");
        qRegisterMetaType<QVideoFrame>("QVideoFrame");
        qRegisterMetaType<QElapsedTimer>("QElapsedTimer");
        return true;
    }();
    Q_UNUSED(registered)
}
}

DeviceFrameProvider::DeviceFrameProvider(QObject *parent)
    : QObject(parent)
{
    registerFrameProviderTypes();
    connect(this, &DeviceFrameProvider::sendNewFrame, this, &DeviceFrameProvider::onNewVideoFrameReceived);
}

// A surface still held belongs to its VideoOutput and is left alone.
DeviceFrameProvider::~DeviceFrameProvider() = default;

void DeviceFrameProvider::setSlowUpdates(bool value)
{
    if (m_slowUpdates == value)
        return;
    m_slowUpdates = value;
    Q_EMIT slowUpdatesChanged(value);
}

void DeviceFrameProvider::setAspectRatio(float value)
{
    // The tolerance is relative: going from 1.5 to 1.50001 gives about 1 <= 1.5 and counts as
    // unchanged. With zero on either side the limit is 0, so only an equal value is ignored.
    if (std::abs(m_aspectRatio - value) * 100000.f <= std::min(std::abs(m_aspectRatio), std::abs(value)))
        return;
    m_aspectRatio = value;
    Q_EMIT aspectRatioChanged(value);
}

void DeviceFrameProvider::setRotation(double value)
{
    if (std::abs(m_rotation - value) * 1000000000000. <= std::min(std::abs(m_rotation), std::abs(value)))
        return;
    m_rotation = value;
    Q_EMIT rotationChanged(value);
}

void DeviceFrameProvider::setVideoSurface(QAbstractVideoSurface *surface)
{
    if (m_surface && m_surface != surface && m_surface->isActive())
        m_surface->stop();
    m_surface = surface;
    if (m_surface && m_format.isValid()) {
        m_format = m_surface->nearestFormat(m_format);
        m_surface->start(m_format);
    }
    Q_EMIT videoSurfaceChanged();
}

void DeviceFrameProvider::setFormat(const QVideoSurfaceFormat &format)
{
    if (m_surface) {
        if (m_surface->isActive())
            m_surface->stop();
        // The surface may settle on a format other than the one asked for, so frameWidth() and
        // frameHeight() report its choice, while the trace below logs the requested size.
        m_format = m_surface->nearestFormat(format);
        m_surface->start(m_format);
    } else {
        m_format = format;
    }
    OCLOG_TRACE("[{}] format={}x{}", TLCommon::objectDescription(this).toStdString(), format.frameWidth(),
                format.frameHeight());
    Q_EMIT formatChanged();
    Q_EMIT frameWidthChanged();
    Q_EMIT frameHeightChanged();
}

void DeviceFrameProvider::onNewVideoFrameReceived(QVideoFrame frame)
{
    if (!m_surface)
        return;
    m_surface->present(frame);
    // An invalid timer means no attempt was made yet, so the first presented frame goes on to a
    // snapshot at once.
    if (m_snapshotElapsed.isValid() && !m_snapshotElapsed.hasExpired(snapshotIntervalMs))
        return;

    QVideoFrame copy(frame);
    if (copy.map(QAbstractVideoBuffer::ReadOnly)) {
        m_snapshot = copy.image();
        copy.unmap();
        Q_EMIT newSnapshot(m_snapshot);
    } else {
        OCLOG_ERROR("{}: Error trying to map video frame for snapshot", TLCommon::objectDescription(this).toStdString());
    }
    // The clock restarts after a failed mapping too, which keeps a feed that cannot be mapped from
    // retrying and logging on every frame.
    m_snapshotElapsed.start();
}
