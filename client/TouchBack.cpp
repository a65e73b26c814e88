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
    const bool pointerRequest = request == QLatin1String("clickRequest") || request == QLatin1String("doubleClickRequest")
                                || request == QLatin1String("rightClickRequest")
                                || request == QLatin1String("dragBeginRequest")
                                || request == QLatin1String("dragMoveRequest")
                                || request == QLatin1String("dragEndRequest");
    if (!pointerRequest || !m_pointer || !acceptsRequest(msg))
        return;

    if (request == QLatin1String("dragEndRequest")) {
        m_pointer->releaseLeft();
        return;
    }
    const QPoint point = targetPoint(msg);
    m_pointer->setPos(point.x(), point.y());
    if (request == QLatin1String("dragMoveRequest"))
        return;
    settle();
    if (request == QLatin1String("clickRequest")) {
        m_pointer->clickLeft();
    } else if (request == QLatin1String("doubleClickRequest")) {
        // Two clicks in quick succession at one spot: the desktop's own double-click rule
        // makes them one double click.
        m_pointer->clickLeft();
        m_pointer->clickLeft();
    } else if (request == QLatin1String("rightClickRequest")) {
        m_pointer->clickRight();
    } else {
        m_pointer->pressLeft();
    }
}

}
