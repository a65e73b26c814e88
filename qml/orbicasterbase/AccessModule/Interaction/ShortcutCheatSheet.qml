import QtQuick 2.15
import orbicasterbase 1.0
import "../../Settings" as SettingsScreens

// The canvas view's shortcuts as the settings list them, shown while their key is held.
Rectangle {
    id: sheet
    objectName: "shortcutCheatSheet"

    width: 400
    height: title.height + list.contentHeight + 3 * OrbicasterTheme.moduleMargin
    color: Qt.rgba(OrbicasterTheme.neutralLightColor.r, OrbicasterTheme.neutralLightColor.g,
                   OrbicasterTheme.neutralLightColor.b, 0.9)
    radius: OrbicasterTheme.moduleCornerRadius

    Text {
        id: title
        x: OrbicasterTheme.moduleMargin
        y: OrbicasterTheme.moduleMargin
        text: qsTr("Shortcuts")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 16
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    SettingsScreens.ShortcutSettings {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.margins: OrbicasterTheme.moduleMargin
        enabled: false
        interactive: false
    }
}
