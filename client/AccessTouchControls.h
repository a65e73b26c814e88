#pragma once

#include "OrbicasterPeerComponent.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVariantMap>

namespace OCC {

// Sends what the user does on the viewed hub canvas: touches, scrolls, zooms, and questions
// about the item under a point. Positions are fractions of the shown canvas.
class AccessTouchControls : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool pinnedZooming READ pinnedZooming WRITE setPinnedZooming NOTIFY pinnedZoomingChanged)

public:
    // The hub reads every remote touch of a laptop under this one id.
    static constexpr int remoteTouchId = 32;

    explicit AccessTouchControls(QObject *parent = nullptr);

    bool pinnedZooming() const { return m_pinnedZooming; }
    void setPinnedZooming(bool value);

Q_SIGNALS:
    void pinnedZoomingChanged(bool value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void resizeRequest(double delta, QPointF point);
    void requestDownloadInfo(QPointF point);
    void sendRemoteTouch(int phase, int touchId, QPointF point, int type, QString controlState, double width,
                         QColor color);
    void sendRemoteScroll(QPointF delta);

private:
    bool m_pinnedZooming = false;
};

}
