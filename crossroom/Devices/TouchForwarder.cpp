/*
 * Keeps the target screen and the touch area's size up to date for an item laid over a screen
 * feed. A display index picks the screen directly; a desktop capture is first turned into an index
 * and then takes the same path. Touches end in an empty handler, so neither value is applied to
 * them here.
 */
#include "TouchForwarder.h"

#include "ApplicationLogging.h"
#include "CaptureInfo.h"
#include "CaptureManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSizeF>
#include <QTouchEvent>

struct TouchForwarderPrivate
{
    QPointer<QScreen> screen;
    QSizeF itemSize;

    // Where forwarding would map the touch onto the screen; it stops here for now.
    void handleTouch(QTouchEvent *) {}
};

TouchForwarder::TouchForwarder(QQuickItem *parent)
    : QQuickItem(parent)
    , d(std::make_unique<TouchForwarderPrivate>())
{
    setAcceptTouchEvents(true);
    // A resize in both directions runs the slot once per direction. Until the first change the
    // stored size is the invalid QSizeF, -1 by -1.
    connect(this, &QQuickItem::widthChanged, this, &TouchForwarder::sizeUpdated);
    connect(this, &QQuickItem::heightChanged, this, &TouchForwarder::sizeUpdated);
}

TouchForwarder::~TouchForwarder() = default;

QScreen *TouchForwarder::targetScreen() const
{
    return d->screen.data();
}

QSizeF TouchForwarder::touchAreaSize() const
{
    return d->itemSize;
}

void TouchForwarder::sizeUpdated()
{
    d->itemSize = QSizeF(width(), height());
}

void TouchForwarder::setDisplayIndex(int index)
{
    if (index < 0)
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    // With two screens, index 1 is taken and index 2 is logged; a refused index leaves the earlier
    // screen in place.
    if (index >= screens.size()) {
        OCLOG_ERROR("TouchForwarder: Display index {} is larger than the number of screens ({})", index,
                    screens.size());
        return;
    }
    m_displayIndex = index;
    d->screen = screens.at(index);
    Q_EMIT displayIndexChanged();
}

void TouchForwarder::setCaptureInfo(CaptureInfo *info)
{
    if (!info) {
        m_captureInfo.reset();
        Q_EMIT captureInfoChanged();
        return;
    }
    m_captureInfo = info->sharedPointer();
    if (info->type() == CaptureInfo::Desktop) {
        const QList<QSharedPointer<CaptureInfo>> desktops = CaptureManager::Shared()->desktopCaptures();
        for (int i = 0; i < desktops.size(); ++i) {
            // The capture's place in this list serves as the screen index, so both lists must have
            // the same order. Without a match the earlier screen stays.
            if (desktops.at(i) && desktops.at(i)->captureID() == info->captureID()) {
                setDisplayIndex(i);
                break;
            }
        }
    }
    Q_EMIT captureInfoChanged();
}

// Accepted as it came: the items below the forwarder do not get the touch.
void TouchForwarder::touchEvent(QTouchEvent *event)
{
    d->handleTouch(event);
}
