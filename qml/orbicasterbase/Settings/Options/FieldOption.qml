import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A row with the device name field; the name is kept when editing finishes.
BaseOption {
    id: option

    property alias control: field

    controlHovered: field.hovered

    TextField {
        id: field
        objectName: "optionField"
        anchors.fill: parent
        hoverEnabled: true
        horizontalAlignment: TextInput.AlignHCenter
        maximumLength: 40
        selectByMouse: true
        text: Settings.displayName
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        color: OrbicasterTheme.primaryTextColor
        onEditingFinished: Settings.displayName = text
    }
}
