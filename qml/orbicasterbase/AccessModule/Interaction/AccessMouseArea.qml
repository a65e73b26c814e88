import QtQuick 2.15
import AccessControlType 1.0

// The pointer on the hub's picture. In View mode it lets the zooming view take drags, so that
// they pan the picture; in the other modes it keeps its presses.
MouseArea {
    id: area
    objectName: "accessMouseArea"

    property int controlState: AccessControlType.View
    property bool panning: false

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    hoverEnabled: true
    preventStealing: controlState !== AccessControlType.View
    scrollGestureEnabled: false
    cursorShape: {
        switch (controlState) {
        case AccessControlType.View:
            return pressed || panning ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        case AccessControlType.Point:
            return Qt.PointingHandCursor
        default:
            return Qt.CrossCursor
        }
    }
}
