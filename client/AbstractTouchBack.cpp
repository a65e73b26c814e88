/*
 * Decides whether a pointer request from the hub may act and turns its fractions into a desktop
 * pixel. setCaptureInfo chooses the target rectangle, acceptsRequest brings it up to date for a
 * window, and targetPoint computes within it. targetPoint therefore has to follow an
 * acceptsRequest that returned true: in an empty rectangle the upper limit of its clamp would lie
 * below the lower one.
 */
#include "AbstractTouchBack.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "DesktopGeometry.h"
#include "LogFormatters.h"
#include "NetworkConnection.h"
#include "OrbicasterClientManager.h"

#include <algorithm>
#include <cmath>

namespace OCC {

AbstractTouchBack::AbstractTouchBack(QObject *parent)
    : OrbicasterPeerComponent(parent)
    , m_enabled(settingValue(QLatin1String(enabledSetting), true).toBool())
    , m_desktop(std::make_unique<DesktopGeometry>())
{
    // Connected after m_enabled was read from the same setting, so loading writes nothing back;
    // setEnabled emits only on a real change, and each change is stored at once.
    connect(this, &AbstractTouchBack::enabledChanged, this, [](bool enabled) {
        ApplicationSettingsManager::instance()->setValue(QLatin1String(enabledSetting), enabled);
    });
}

AbstractTouchBack::~AbstractTouchBack() = default;

void AbstractTouchBack::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(m_enabled);
}

void AbstractTouchBack::setScreenGeometry(const QRect &geometry)
{
    if (m_screenGeometry == geometry)
        return;
    m_screenGeometry = geometry;
    Q_EMIT screenGeometryChanged(m_screenGeometry);
}

void AbstractTouchBack::setCaptureInfo(CaptureInfo *captureInfo)
{
    if (!captureInfo)
        return;
    switch (captureInfo->type()) {
    case CaptureInfo::Desktop: {
        // Otherwise the next request would replace the monitor's rectangle with that of the window
        // cast before.
        m_window.clear();
        // The capture names its monitor itself: lists of screens from different sources need
        // not be in the same order.
        const QRect rect = m_desktop->screenRect(captureInfo->captureID());
        if (rect.isEmpty())
            OCLOG_DEBUG("TouchBack: Unable to locate Desktop screen {}", captureInfo->captureID());
        else
            OCLOG_DEBUG("TouchBack: Setting screenGeometry to {}", rect);
        // An empty rectangle is stored as well: acceptsRequest then refuses requests instead of
        // letting them act on the previous target.
        setScreenGeometry(rect);
        break;
    }
    case CaptureInfo::Window:
        // The hub sees only the window, so its fractions are of the window.
        m_window = captureInfo;
        // Sets the rectangle at once, so that screenGeometry is right before the first request
        // arrives.
        refreshWindowGeometry();
        break;
    default:
        // A capture-card input shows nothing of this desktop to point at.
        break;
    }
}

void AbstractTouchBack::refreshWindowGeometry()
{
    // For a monitor cast there is no window to ask about, and the rectangle from setCaptureInfo
    // stays.
    if (!m_window)
        return;
    const QRect rect = m_desktop->windowRect(m_window->captureID());
    if (rect.isEmpty())
        OCLOG_DEBUG("TouchBack: the cast window {} is gone", m_window->captureID());
    setScreenGeometry(rect);
}

void AbstractTouchBack::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

bool AbstractTouchBack::acceptsRequest(const QVariantMap &msg)
{
    if (!m_enabled) {
        OCLOG_DEBUG("TouchBack: dropped a pointer request: pointing from the hub is turned off");
        return false;
    }
    OrbicasterClientManager *manager = clientManager();
    // A missing manager is treated like an empty hub identifier: no session is up.
    const QString hub = manager ? manager->hubIdentifier() : QString();
    if (hub.isEmpty()) {
        OCLOG_DEBUG("TouchBack: dropped a pointer request outside a session");
        return false;
    }
    const QString sender = NetworkConnection::metaIdentifier(msg);
    if (!sender.isEmpty() && sender != hub) {
        OCLOG_WARN("TouchBack: dropped a pointer request from {}: not the hub of this session", sender);
        return false;
    }
    // Has to come before the emptiness test, which would otherwise judge a window that has closed
    // since by its old rectangle.
    refreshWindowGeometry();
    if (m_screenGeometry.isEmpty()) {
        OCLOG_WARN("TouchBack: dropped a pointer request: nothing cast from this desktop to point at");
        return false;
    }
    return true;
}

QPoint AbstractTouchBack::targetPoint(const QVariantMap &msg) const
{
    const QVariantMap data = msg.value(QStringLiteral("data")).toMap();
    const auto place = [](const QVariant &value, int origin, int length) {
        // A missing or non-numeric value gives 0, the left or top edge. NaN and infinity are set
        // to 0 too, since NaN would pass through the clamp and has no int value.
        double fraction = value.toDouble();
        if (!std::isfinite(fraction))
            fraction = 0;
        // Truncation, as the hub's fractions of a pixel grid mean; then kept on the target so a
        // stray fraction cannot press on another screen or window.
        const double pixel = std::trunc(length * fraction + origin);
        // With origin 1920 and length 1920, fraction 0.5 gives 2880; 1.0 gives 3840, which is held
        // at 3839, the last pixel inside; -0.2 gives 1536, which is raised to 1920. Clamping
        // before the conversion also keeps a huge fraction from overflowing int.
        return int(std::clamp(pixel, double(origin), double(origin + length - 1)));
    };
    return QPoint(place(data.value(QStringLiteral("x")), m_screenGeometry.left(), m_screenGeometry.width()),
                  place(data.value(QStringLiteral("y")), m_screenGeometry.top(), m_screenGeometry.height()));
}

}
