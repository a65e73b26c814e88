import QtQuick 2.15
import orbicasterbase 1.0
import "../MainBoard"

// The hub's canvas in the board's split view: its live picture, the mode buttons above it and
// the touch layer that turns the person's input into remote control of the hub.
BaseModule {
    id: module
    objectName: "accessModule"

    readonly property alias accessItem: accessItem
    readonly property alias accessControls: accessItem.accessControls

    signal toggleAccessFullScreen()

    minimumSize: 20
    maximumSize: 3840
    fadeEnabled: true

    ModuleBacking {
        anchors.fill: parent

        AccessItem {
            id: accessItem
            anchors.fill: parent
            anchors.margins: 5
            onToggleAccessFullScreen: module.toggleAccessFullScreen()
        }
    }
}
