import QtQuick 2.15
import orbicasterbase 1.0

// A page or dialog title over a divider.
Item {
    id: title

    property string titleString: qsTr("Settings")

    implicitHeight: 30

    Text {
        objectName: "settingsTitleText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: title.titleString
        elide: Text.ElideRight
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 18
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: OrbicasterTheme.dividerGray
    }
}
