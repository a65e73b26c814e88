import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// What the canvas view sends and how the link is doing, over the picture's corner. The live rows
// show only while the pointer is over the picture.
Item {
    id: panel
    objectName: "accessDebugPanel"

    property bool active: false
    property string stateName: ""
    property int messageRate: 0
    property point cursorPoint: Qt.point(0, 0)
    property point touchBegin: Qt.point(0, 0)
    property point touchMove: Qt.point(0, 0)
    property point touchEnd: Qt.point(0, 0)

    readonly property QtObject connectionSettings: OrbicasterClientManager.connectionSettings
    readonly property QtObject networkMonitor: OrbicasterClientManager.networkMonitor

    function pointText(p) {
        return "(" + p.x.toFixed(3) + ", " + p.y.toFixed(3) + ")"
    }
    function isSet(p) {
        return p.x !== 0 || p.y !== 0
    }

    implicitWidth: column.implicitWidth + 10
    implicitHeight: column.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        color: OrbicasterTheme.baseColor
        opacity: 0.9
        radius: OrbicasterTheme.buttonCornerRadius
    }

    Column {
        id: column
        x: 5
        y: 5

        AccessDebugItem {
            objectName: "debugDeviceVersion"
            title: "Device Version"
            value: panel.connectionSettings ? panel.connectionSettings.zkdeckVersion : ""
        }
        AccessDebugItem {
            objectName: "debugState"
            visible: panel.active
            title: "State"
            value: panel.stateName
        }
        AccessDebugItem {
            objectName: "debugMessageRate"
            visible: panel.active
            title: "Msg Rate"
            value: panel.messageRate + " / sec"
        }
        AccessDebugItem {
            visible: panel.active
            title: "Net Quality"
            value: panel.networkMonitor ? String(panel.networkMonitor.connectionScore) : ""
        }
        AccessDebugItem {
            visible: panel.active
            title: "PMQ Ping"
            value: panel.networkMonitor ? String(panel.networkMonitor.rabbitPing) : ""
        }
        AccessDebugItem {
            objectName: "debugCursor"
            visible: panel.active
            title: "Cursor Pos"
            value: panel.pointText(panel.cursorPoint)
        }
        AccessDebugItem {
            objectName: "debugTouchBegin"
            visible: panel.active && panel.isSet(panel.touchBegin)
            title: "Touch Beg"
            value: panel.pointText(panel.touchBegin)
        }
        AccessDebugItem {
            objectName: "debugTouchMove"
            visible: panel.active && panel.isSet(panel.touchMove)
            title: "Touch Mov"
            value: panel.pointText(panel.touchMove)
        }
        AccessDebugItem {
            objectName: "debugTouchEnd"
            visible: panel.active && panel.isSet(panel.touchEnd)
            title: "Touch End"
            value: panel.pointText(panel.touchEnd)
        }
    }
}
