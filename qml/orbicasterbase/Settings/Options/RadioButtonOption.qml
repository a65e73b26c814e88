import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A row with a round checkable button for casting the primary screen.
BaseOption {
    id: option

    property alias control: radioButton

    controlHovered: radioButton.hovered

    RadioButton {
        id: radioButton
        objectName: "optionRadio"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        checked: Settings.castPrimaryScreen
        onToggled: Settings.castPrimaryScreen = checked
    }
}
