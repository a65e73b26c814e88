import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import "MainBoard"
import "SketchOptions"

// The eraser's options under the sketch tool: three eraser sizes.
ModuleBacking {
    id: menu

    property int selectedWidth: OrbicasterTheme.mediumEraserWidth
    property url selectedWidthImage: "qrc:/ui_assets/Orbicaster3/btn-canvas-erase.svg"
    property int uiWidth: OrbicasterTheme.mediumUiWidth

    radius: 1
    width: 140
    height: 70

    Row {
        anchors.centerIn: parent
        spacing: 5

        ButtonGroup {
            id: sizeGroup
        }

        Repeater {
            model: [
                { "name": "small", "width": OrbicasterTheme.smallEraserWidth, "ui": OrbicasterTheme.smallUiWidth },
                { "name": "medium", "width": OrbicasterTheme.mediumEraserWidth, "ui": OrbicasterTheme.mediumUiWidth },
                { "name": "large", "width": OrbicasterTheme.largeEraserWidth, "ui": OrbicasterTheme.largeUiWidth }
            ]

            SketchSizeButton {
                objectName: modelData.name + "EraserButton"
                imageSource: "qrc:/ui_assets/Orbicaster3/btn-canvas-erase.svg"
                toolWidth: modelData.width
                uiWidth: modelData.ui
                barColor: OrbicasterTheme.baseColor
                barBorderColor: OrbicasterTheme.primaryColor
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
}
