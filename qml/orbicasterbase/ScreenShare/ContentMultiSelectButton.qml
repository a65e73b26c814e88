import QtQuick 2.15
import orbicasterbase 1.0

// The select button of multiple mode: a toggle with a check box; its glow grows only in height.
ContentSelectButton {
    id: control

    glowWidthFactor: 1

    Rectangle {
        objectName: "multiSelectCheck"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        radius: 2
        color: control.checked ? OrbicasterTheme.primaryTextColor : "transparent"
        border.color: OrbicasterTheme.primaryTextColor
        border.width: 1
    }
}
