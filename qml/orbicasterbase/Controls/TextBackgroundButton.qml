import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A filled text button whose background and text swap their colours while pressed.
Button {
    id: control

    property color selectedColor: OrbicasterTheme.baseColor
    property color unselectedColor: OrbicasterTheme.secondaryColor
    property color selectedTextColor: OrbicasterTheme.neutralDarkColor
    property color unselectedTextColor: OrbicasterTheme.baseColor

    focusPolicy: Qt.NoFocus
    text: "Button"
    implicitWidth: 180
    implicitHeight: 40
    padding: 0

    background: Rectangle {
        color: control.down ? control.selectedColor : control.unselectedColor
        opacity: control.enabled ? 1 : 0.3
    }

    contentItem: Text {
        text: control.text
        font.family: OrbicasterTheme.fontFamilyMain
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.down ? control.selectedTextColor : control.unselectedTextColor
        opacity: control.enabled ? 1 : 0.3
    }
}
