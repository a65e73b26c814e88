#pragma once

#include "CaptureInfo.h"
#include "OrbicasterPeerComponent.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include <memory>

class DesktopGeometry;

namespace OCC {

// Lets people at the hub drive the laptop's pointer on the source the laptop casts: holds the
// user's permission and where that source sits on the desktop. TouchBack carries the requests
// out.
class AbstractTouchBack : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QRect screenGeometry READ screenGeometry WRITE setScreenGeometry NOTIFY screenGeometryChanged)

public:
    static constexpr const char *enabledSetting = "touchControlEnabled";

    explicit AbstractTouchBack(QObject *parent = nullptr);
    ~AbstractTouchBack() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QRect screenGeometry() const { return m_screenGeometry; }
    void setScreenGeometry(const QRect &geometry);

Q_SIGNALS:
    void enabledChanged(bool value);
    void screenGeometryChanged(QRect value);

public Q_SLOTS:
    void setCaptureInfo(CaptureInfo *captureInfo);
    void handleMessage(QVariantMap msg) override;

protected:
    // Whether a pointer request may act now: the user allows it, there is a target, and it comes
    // from the hub of the session that is up.
    bool acceptsRequest(const QVariantMap &msg);
    // The desktop pixel for fractions of the target, measured from its top-left corner; always
    // inside the target, whatever the hub sent.
    QPoint targetPoint(const QVariantMap &msg) const;

private:
    void refreshWindowGeometry();

    bool m_enabled;
    QRect m_screenGeometry;
    // A cast window can move while it is cast: its rectangle is asked again for each request.
    QPointer<CaptureInfo> m_window;
    std::unique_ptr<DesktopGeometry> m_desktop;
};

}
