import QtQuick 2.15
import QtQuick.Controls 2.15

// A grid of colour buttons, four to a row; choosing one checks it and emits colorSelected.
Grid {
    id: root

    property var colors: RoomDeckTheme.colors
    property color selectedColor: colors && colors.length > 0 ? colors[0] : "black"
    property int buttonSize: 60
    property color ringColor: "white"

    signal colorSelected(color selectedColor)

    columns: 4
    spacing: 10

    ButtonGroup {
        id: group
    }

    Repeater {
        model: root.colors

        ColorPickerButton {
            objectName: "colorPickerButton" + index
            buttonSize: root.buttonSize
            color: modelData
            ringColor: root.ringColor
            ButtonGroup.group: group
            checked: Qt.colorEqual(root.selectedColor, modelData)
            onClicked: {
                root.selectedColor = modelData;
                root.colorSelected(root.selectedColor);
            }
        }
    }
}
