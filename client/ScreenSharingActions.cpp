#include "ScreenSharingActions.h"

namespace OCC {

namespace {

const QString viewLimitKey = QStringLiteral("viewLimit");

}

ScreenSharingActions::ScreenSharingActions(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void ScreenSharingActions::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void ScreenSharingActions::sendCommand(const QString &request, const QVariantMap &payload)
{
    QVariantMap msg = payload;
    msg.insert(QStringLiteral("request"), request);
    Q_EMIT sendMessage(msg);
}

void ScreenSharingActions::focusMyScreen()
{
    sendCommand(QStringLiteral("showMe"));
}

void ScreenSharingActions::clearAnnotations()
{
    sendCommand(QStringLiteral("clearAnnotations"));
}

void ScreenSharingActions::toggleSingleMode()
{
    sendCommand(viewLimitKey, {{viewLimitKey, 1}});
}

void ScreenSharingActions::toggleQuadMode()
{
    sendCommand(viewLimitKey, {{viewLimitKey, 4}});
}

void ScreenSharingActions::fullScreen()
{
    sendCommand(QStringLiteral("fullScreen"));
}

void ScreenSharingActions::toggleInfoPanel()
{
    sendCommand(QStringLiteral("toggleInfoPanel"));
}

}
