import QtQuick 2.15
import uiframework 1.0
import orbicasterbase 1.0

// The buttons at the top corner of a session module: close it, or let it take the whole board.
Row {
    id: root

    property real buttonSize: 20
    // Off for a module that cannot take the whole board.
    property alias fullScreenShown: maximizeButton.visible

    signal close()
    signal toggleFullScreen()

    spacing: 5

    ThemedSVGButton {
        id: maximizeButton
        objectName: "maximizeButton"
        width: root.buttonSize
        height: root.buttonSize
        imageSource: Theme.resizeImage
        style: hovered ? ({ "primary": { "fill": OrbicasterTheme.secondaryColor } }) : ({})
        Accessible.name: qsTr("Maximize")
        onClicked: root.toggleFullScreen()

        HoverTip {
            visible: maximizeButton.hovered
            tipString: qsTr("Maximize")
            anchorToBottom: true
            anchorOffset: 5
        }
    }

    ThemedSVGButton {
        id: closeButton
        objectName: "closeButton"
        width: root.buttonSize
        height: root.buttonSize
        imageSource: OrbicasterTheme.closeCanvasButton
        style: hovered ? ({ "primary": { "fill": OrbicasterTheme.secondaryColor } }) : ({})
        Accessible.name: qsTr("Close")
        onClicked: root.close()

        HoverTip {
            visible: closeButton.hovered
            tipString: qsTr("Close")
            anchorToBottom: true
            anchorOffset: 5
        }
    }
}
