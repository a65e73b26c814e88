import QtQuick 2.15
import orbicasterbase 1.0

// A row with a name and an "Update" button that asks for a new choice.
BaseOption {
    id: option

    property string nameString: ""

    signal updateClicked()

    controlHovered: updateButton.hovered

    Text {
        anchors.left: parent.left
        anchors.right: updateButton.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: option.nameString
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 18
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    TextBackgroundButton {
        id: updateButton
        objectName: "optionUpdate"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 60
        height: parent.height
        text: qsTr("Update")
        hoverEnabled: true
        onClicked: option.updateClicked()
    }
}
