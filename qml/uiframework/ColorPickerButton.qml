import QtQuick 2.15
import QtQuick.Controls 2.15

// A round colour button; while checked a ring around it marks the chosen colour.
Button {
    id: control

    property color color: "black"
    property int buttonSize: 60
    property color ringColor: "white"
    property int ringWidth: Math.max(1, Math.round(buttonSize / 20))

    checkable: true
    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: buttonSize
    implicitHeight: buttonSize

    contentItem: Item {}

    background: Item {
        Rectangle {
            id: ring
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: control.ringColor
            border.width: control.ringWidth
            visible: control.checked
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 4 * control.ringWidth
            height: width
            radius: width / 2
            color: control.pressed ? Qt.darker(control.color, 1.2) : control.color
        }
    }
}
