import QtQuick 2.12
import QtQuick.Controls 2.5
import orbicasterbase 1.0

// A labelled switch for a debug flag. (Its id is not "toggle": inside the switch that name is
// the switch's own toggle() method.) The switch only shows the flag: the clicks go to a
// transparent button above it, so that a binding on `checked` is never broken by the switch.
Item {
    id: debugToggle

    property bool active: false
    property bool checked: false
    property string label: ""
    property bool highlightWhenChecked: false

    signal clicked()

    width: 95
    height: OrbicasterTheme.debugToolHeight
    visible: active

    Loader {
        anchors.fill: parent
        active: debugToggle.active
        sourceComponent: Row {
            spacing: 4

            OcSwitchButton {
                anchors.verticalCenter: parent.verticalCenter
                height: debugToggle.height * 0.8
                width: height * 2
                checked: debugToggle.checked
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: debugToggle.label
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 11
                font.bold: debugToggle.highlightWhenChecked && debugToggle.checked
                color: debugToggle.highlightWhenChecked && debugToggle.checked ? "red" : OrbicasterTheme.primaryTextColor
            }
        }
    }

    Button {
        objectName: "debugToggleButton"
        anchors.fill: parent
        enabled: debugToggle.active
        focusPolicy: Qt.NoFocus
        background: Item {}
        contentItem: Item {}
        onClicked: debugToggle.clicked()
    }
}
