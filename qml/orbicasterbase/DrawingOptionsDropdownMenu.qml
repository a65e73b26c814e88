import QtQuick 2.15
import QtQuick.Controls 2.15
import uiframework 1.0
import orbicasterbase 1.0
import "MainBoard"
import "SketchOptions"

// The pen's options under the sketch tool: three pen sizes above the colour grid. Picking a
// colour is the last step of setting the pen up, so it asks for the menu to close.
ModuleBacking {
    id: menu

    property int selectedWidth: OrbicasterTheme.mediumDrawingWidth
    property url selectedWidthImage: "qrc:/ui_assets/Orbicaster3/btn-canvas-annotate.svg"
    property alias selectedColor: colorPicker.selectedColor
    property int uiWidth: OrbicasterTheme.mediumUiWidth

    signal closeDrawSubmenu()

    radius: 1
    width: 145
    height: 130

    Column {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Row {
            id: sizeRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5

            ButtonGroup {
                id: sizeGroup
            }

            Repeater {
                model: [
                    { "name": "small", "width": OrbicasterTheme.smallDrawingWidth, "ui": OrbicasterTheme.smallUiWidth },
                    { "name": "medium", "width": OrbicasterTheme.mediumDrawingWidth, "ui": OrbicasterTheme.mediumUiWidth },
                    { "name": "large", "width": OrbicasterTheme.largeDrawingWidth, "ui": OrbicasterTheme.largeUiWidth }
                ]

                SketchSizeButton {
                    objectName: modelData.name + "PenButton"
                    imageSource: "qrc:/ui_assets/Orbicaster3/btn-canvas-annotate.svg"
                    toolWidth: modelData.width
                    uiWidth: modelData.ui
                    barColor: menu.selectedColor
                    checked: index === 1
                    ButtonGroup.group: sizeGroup
                    onCheckedChanged: {
                        if (checked) {
                            menu.selectedWidth = toolWidth;
                            menu.selectedWidthImage = imageSource;
                            menu.uiWidth = uiWidth;
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: OrbicasterTheme.dividerGray
        }

        ColorPickerSubmenu {
            id: colorPicker
            objectName: "drawingColorPicker"
            anchors.horizontalCenter: parent.horizontalCenter
            buttonSize: 22
            spacing: 5
            ringColor: OrbicasterTheme.primaryColor
            onColorSelected: menu.closeDrawSubmenu()
        }
    }
}
