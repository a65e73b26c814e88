/*
 * Turns each user action into one named request to the hub and keeps no state of its own, so
 * nothing here knows the hub's current layout.
 */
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

void ScreenSharingActions::focusMyScreen()
{
    sendRequest(QStringLiteral("showMe"));
}

void ScreenSharingActions::clearAnnotations()
{
    sendRequest(QStringLiteral("clearAnnotations"));
}

void ScreenSharingActions::toggleSingleMode()
{
    // The same text names the request and its argument. The limit is fixed, so a repeated call
    // asks for 1 again and does not switch back.
    sendRequest(viewLimitKey, {{viewLimitKey, 1}});
}

void ScreenSharingActions::toggleQuadMode()
{
    sendRequest(viewLimitKey, {{viewLimitKey, 4}});
}

void ScreenSharingActions::fullScreen()
{
    sendRequest(QStringLiteral("fullScreen"));
}

void ScreenSharingActions::toggleInfoPanel()
{
    sendRequest(QStringLiteral("toggleInfoPanel"));
}

}
