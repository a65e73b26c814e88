import QtQuick 2.15
import orbicasterbase 1.0

// A row with an on/off switch; it starts at defaultStartState and reports every change.
BaseOption {
    id: option

    property alias control: switchControl

    controlHovered: switchControl.hovered

    OcSwitchButton {
        id: switchControl
        objectName: "optionSwitch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: option.defaultStartState
        onCheckedChanged: option.optionSelection(checked)
    }
}
