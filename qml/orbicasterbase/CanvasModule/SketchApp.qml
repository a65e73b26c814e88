import QtQuick 2.15
import QmlUiFramework 1.0

// A sketch: a white card to draw on with a thin black pen.
Rectangle {
    objectName: "sketchApp"
    color: "#ffffff"

    DrawingCanvas {
        objectName: "sketchAppCanvas"
        anchors.fill: parent
        penHexColor: "#000000"
        penWidth: 2
        eraseWidth: 2
        eraseMode: false
        drawingEnabled: true
    }
}
