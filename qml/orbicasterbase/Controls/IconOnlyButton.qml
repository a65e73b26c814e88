import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A button that is only its image; the user of the button gives its size.
Button {
    id: control

    property alias sourcePath: buttonImage.source

    display: AbstractButton.IconOnly
    padding: 0

    background: Rectangle {
        color: control.down ? "#e0666666" : "transparent"
    }

    contentItem: Image {
        id: buttonImage
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(width, height)
    }
}
