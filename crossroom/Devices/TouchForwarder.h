#pragma once

#include "CaptureInfo.h"

#include <QQuickItem>
#include <QSharedPointer>

#include <memory>

class QScreen;
class QTouchEvent;
struct TouchForwarderPrivate;

// Laid over the feed of a screen of this machine: works out which screen touches on the feed
// would go to and how large the touch area is. It forwards nothing yet; the touches it receives
// end here, so the feed below never sees them.
class TouchForwarder : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int displayIndex READ displayIndex WRITE setDisplayIndex NOTIFY displayIndexChanged)
    Q_PROPERTY(CaptureInfo *captureInfo READ captureInfo WRITE setCaptureInfo NOTIFY captureInfoChanged)

public:
    explicit TouchForwarder(QQuickItem *parent = nullptr);
    ~TouchForwarder() override;

    int displayIndex() const { return m_displayIndex; }
    void setDisplayIndex(int index);
    CaptureInfo *captureInfo() const { return m_captureInfo.data(); }
    void setCaptureInfo(CaptureInfo *info);

    // The screen touches would go to (null until one is chosen) and the touch area's size.
    QScreen *targetScreen() const;
    QSizeF touchAreaSize() const;

Q_SIGNALS:
    void displayIndexChanged();
    void captureInfoChanged();

public Q_SLOTS:
    void sizeUpdated();

protected:
    void touchEvent(QTouchEvent *event) override;

private:
    int m_displayIndex = 0;
    QSharedPointer<CaptureInfo> m_captureInfo;
    std::unique_ptr<TouchForwarderPrivate> d;
};
