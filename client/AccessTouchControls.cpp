/*
 * Turns canvas gestures into named requests, each with its values in a map under the key data, and
 * hands them to sendRequest. Nothing is queued or remembered between calls except the pinned zoom
 * flag, which affects zoom requests alone.
 */
#include "AccessTouchControls.h"

namespace OCC {

AccessTouchControls::AccessTouchControls(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void AccessTouchControls::setPinnedZooming(bool value)
{
    if (m_pinnedZooming == value)
        return;
    m_pinnedZooming = value;
    Q_EMIT pinnedZoomingChanged(m_pinnedZooming);
}

// Incoming messages are ignored, as this component only sends.
void AccessTouchControls::handleMessage(QVariantMap)
{
}

void AccessTouchControls::resizeRequest(double delta, QPointF point)
{
    QVariantMap data {{QStringLiteral("delta"), delta},
                      {QStringLiteral("locationX"), point.x()},
                      {QStringLiteral("locationY"), point.y()}};
    // The behavior key is present only while pinning is on; otherwise the map holds just delta and
    // the two coordinates.
    if (m_pinnedZooming)
        data.insert(QStringLiteral("behavior"), QStringLiteral("pinned"));
    sendRequest(QStringLiteral("remoteZoomEvent"), {{QStringLiteral("data"), data}});
}

void AccessTouchControls::requestDownloadInfo(QPointF point)
{
    sendRequest(QStringLiteral("getDownloadInfo"),
                {{QStringLiteral("data"),
                  QVariantMap {{QStringLiteral("locationX"), point.x()}, {QStringLiteral("locationY"), point.y()}}}});
}

// The caller's touch id is unnamed because it is ignored: whatever is passed, remoteTouchId (32)
// is sent. Opaque red travels as #ff0000, and red with alpha 128 as #80ff0000.
void AccessTouchControls::sendRemoteTouch(int phase, int, QPointF point, int type, QString controlState,
                                          double width, QColor color)
{
    // The colour travels as its name text, with alpha first only when it is not opaque.
    const QString colorName = color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    sendRequest(QStringLiteral("remoteTouchEvent"),
                {{QStringLiteral("data"),
                  QVariantMap {{QStringLiteral("phase"), phase},
                               {QStringLiteral("locationX"), point.x()},
                               {QStringLiteral("locationY"), point.y()},
                               {QStringLiteral("touchId"), remoteTouchId},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("controlState"), controlState},
                               {QStringLiteral("width"), width},
                               {QStringLiteral("color"), colorName}}}});
}

// Carries only the distance moved on each axis, with no position, unlike the touch and zoom
// requests.
void AccessTouchControls::sendRemoteScroll(QPointF delta)
{
    sendRequest(QStringLiteral("remoteScrollEvent"),
                {{QStringLiteral("data"),
                  QVariantMap {{QStringLiteral("deltaX"), delta.x()}, {QStringLiteral("deltaY"), delta.y()}}}});
}

}
