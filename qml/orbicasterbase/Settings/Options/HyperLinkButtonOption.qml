import QtQuick 2.15
import orbicasterbase 1.0

// A row with the link that puts the basic preferences back to their defaults.
BaseOption {
    id: option

    controlHovered: linkArea.containsMouse

    function resetToDefaults() {
        Settings.displayName = Settings.getSystemDefaultUsername()
        Settings.castPrimaryScreen = false
        Settings.notifyByInApp = true
        Settings.notifyByEmail = true
        Settings.touchControlEnabled = true
    }

    Text {
        id: linkText
        objectName: "optionLink"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Reset to Defaults")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        font.underline: !linkArea.containsMouse
        color: OrbicasterTheme.primaryColor

        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: option.resetToDefaults()
        }
    }
}
