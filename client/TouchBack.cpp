/*
 * Turns a request message into pointer actions: it filters by request name, needs a pointer and
 * the acceptance of acceptsRequest, then moves, clicks, presses or releases. A drag spans several
 * messages, with the left button held from dragBeginRequest until dragEndRequest. Nothing about a
 * running drag is stored here, so its messages have to come in that order.
 */
#include "TouchBack.h"

#include "ApplicationLogging.h"
#include "PointerSynthesizer.h"

#include <QThread>

namespace OCC {

TouchBack::TouchBack(QObject *parent)
    : TouchBack(PointerSynthesizer::create(), parent)
{
}

TouchBack::TouchBack(std::unique_ptr<PointerSynthesizer> pointer, QObject *parent)
    : AbstractTouchBack(parent)
    , m_pointer(std::move(pointer))
{
}

TouchBack::~TouchBack() = default;

void TouchBack::settle()
{
    QThread::msleep(1);
}

void TouchBack::handleMessage(QVariantMap msg)
{
    const QString request = msg.value(QStringLiteral("request")).toString();
    // Tested before the pointer, so that other kinds of message pass by without logging the
    // warning below.
    const bool pointerRequest = request == QLatin1String("clickRequest") || request == QLatin1String("doubleClickRequest")
                                || request == QLatin1String("rightClickRequest")
                                || request == QLatin1String("dragBeginRequest")
                                || request == QLatin1String("dragMoveRequest")
                                || request == QLatin1String("dragEndRequest");
    if (!pointerRequest)
        return;
    if (!m_pointer) {
        OCLOG_WARN("TouchBack: dropped a pointer request: no display to drive the pointer on");
        return;
    }
    if (!acceptsRequest(msg))
        return;

    // Releases without reading a position or moving: the drag ends wherever the last move left the
    // pointer.
    if (request == QLatin1String("dragEndRequest")) {
        m_pointer->releaseLeft();
        return;
    }
    const QPoint point = targetPoint(msg);
    m_pointer->setPos(point.x(), point.y());
    if (request == QLatin1String("dragMoveRequest"))
        return;
    settle();
    // A hub sends "clickRequest" for the first tap of a double tap and "doubleClickRequest" for
    // the second: each is one click, and the desktop's own double-click rule makes the pair one
    // double click.
    if (request == QLatin1String("clickRequest") || request == QLatin1String("doubleClickRequest")) {
        m_pointer->clickLeft();
    } else if (request == QLatin1String("rightClickRequest")) {
        m_pointer->clickRight();
    } else {
        m_pointer->pressLeft();
    }
}

}
