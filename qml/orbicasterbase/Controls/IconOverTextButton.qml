import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A launcher tile: a square image with a short upper-case caption under it.
Button {
    id: control

    property alias sourcePath: buttonImage.source
    property alias imageWidth: buttonImage.width
    property alias imageHeight: buttonImage.height
    property color textColor: "black"
    property int textSize: 9

    display: AbstractButton.TextUnderIcon
    text: "Icon"
    implicitWidth: 66
    implicitHeight: 80
    padding: 0

    background: Rectangle {
        color: control.down ? "#e0666666" : "transparent"
    }

    contentItem: Item {
        Image {
            id: buttonImage
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: control.width * 0.8
            height: width
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(width, height)
        }

        Text {
            anchors.top: buttonImage.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            text: control.text
            font.capitalization: Font.AllUppercase
            font.pixelSize: control.textSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignBottom
            wrapMode: Text.WordWrap
            color: control.textColor
            opacity: control.enabled ? 1 : 0.3
        }
    }
}
