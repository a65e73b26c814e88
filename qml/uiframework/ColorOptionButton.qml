import QtQuick 2.15

// A colour swatch: an ImageButton filled with the colour, crossed by a red diagonal when the
// colour is fully transparent.
ImageButton {
    id: control

    property string color: "transparent"
    property alias transparentOverlay: overlay
    readonly property color swatchColor: color
    readonly property bool transparentColor: swatchColor.a === 0

    checkable: true
    imageWidth: 30
    imageHeight: 30
    radius: 2
    uncheckedColor: swatchColor
    checkedColor: swatchColor
    pressedColor: Qt.darker(swatchColor, 1.2)
    uncheckedBorderColor: "#808080"
    uncheckedBorderWidth: 1
    checkedBorderColor: "white"
    checkedBorderWidth: 2
    pressedBorderColor: "white"
    pressedBorderWidth: 2

    Item {
        id: overlay
        anchors.fill: parent
        visible: control.transparentColor
        clip: true

        Rectangle {
            anchors.centerIn: parent
            width: Math.sqrt(parent.width * parent.width + parent.height * parent.height)
            height: 2
            color: "red"
            rotation: -Math.atan2(parent.height, parent.width) * 180 / Math.PI
        }
    }
}
