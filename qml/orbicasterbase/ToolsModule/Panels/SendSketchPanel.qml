import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QmlUiFramework 1.0
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// Draws a sketch and places it on the hub canvas. Sending again before "NEW SKETCH" updates the
// sketch already there.
SubmenuPanel {
    id: panel

    readonly property QtObject sketchActions: OrbicasterClientManager.sendSketchActions
    property bool sent: false
    property string groupName: ""
    readonly property alias canvas: drawingCanvas

    function sendSketch() {
        if (!sketchActions)
            return
        sketchActions.sendSketch(drawingCanvas.getVariant(), titleField.text, groupName)
        sent = true
        newButton.enabled = true
    }

    function newSketch() {
        if (sketchActions)
            sketchActions.newSketch()
        titleField.text = ""
        drawingCanvas.clearImage()
        sent = false
        newButton.enabled = false
    }

    identifier: "sendSketch"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Send Sketch")
        }

        GroupSelector {
            objectName: "sketchGroupSelector"
            Layout.fillWidth: true
            onGroupSelected: panel.groupName = name
        }

        TextField {
            id: titleField
            objectName: "sketchTitleField"
            Layout.fillWidth: true
            placeholderText: qsTr("Untitled Sketch")
            font.family: OrbicasterTheme.fontFamilyMain
            onAccepted: panel.sendSketch()
        }

        Row {
            spacing: 8

            ThemedSVGButton {
                objectName: "sketchPenButton"
                width: 30
                height: 30
                imageSource: drawingMenu.selectedWidthImage
                onClicked: {
                    drawingCanvas.eraseMode = false
                    drawingMenu.visible = !drawingMenu.visible
                    eraserMenu.visible = false
                }
            }

            ThemedSVGButton {
                objectName: "sketchEraserButton"
                width: 30
                height: 30
                imageSource: eraserMenu.selectedWidthImage
                onClicked: {
                    drawingCanvas.eraseMode = true
                    eraserMenu.visible = !eraserMenu.visible
                    drawingMenu.visible = false
                }
            }
        }

        // The sketch pad: it grows with the panel.
        Rectangle {
            objectName: "sketchPad"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 192
            color: OrbicasterTheme.baseColor
            border.color: OrbicasterTheme.neutralMediumColor
            clip: true

            DrawingCanvas {
                id: drawingCanvas
                objectName: "sketchCanvas"
                anchors.fill: parent
                anchors.margins: 1
                penHexColor: drawingMenu.selectedColor
                penWidth: drawingMenu.selectedWidth
                eraseWidth: eraserMenu.selectedWidth
                eraseMode: false
                drawingEnabled: true
                onDrawingStarted: newButton.enabled = true
            }

            DrawingOptionsDropdownMenu {
                id: drawingMenu
                objectName: "sketchDrawingMenu"
                visible: false
                x: 4
                y: 4
                onCloseDrawSubmenu: visible = false
            }

            EraserOptionsDropdownMenu {
                id: eraserMenu
                objectName: "sketchEraserMenu"
                visible: false
                x: 40
                y: 4
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TextBackgroundButton {
                id: newButton
                objectName: "newSketchButton"
                Layout.fillWidth: true
                implicitHeight: 32
                text: qsTr("NEW SKETCH")
                enabled: false
                onClicked: panel.newSketch()
            }

            TextBackgroundButton {
                objectName: "sendSketchButton"
                Layout.fillWidth: true
                implicitHeight: 32
                text: panel.sent ? qsTr("UPDATE SKETCH") : qsTr("SEND SKETCH")
                onClicked: panel.sendSketch()
            }
        }
    }
}
