import QtQuick 2.12
import orbicasterbase 1.0

// Holds the place of a panel of the board that this build does not carry yet.
Rectangle {
    property string title: ""

    color: OrbicasterTheme.accessBackingColor
    radius: OrbicasterTheme.moduleCornerRadius

    Text {
        anchors.centerIn: parent
        text: parent.title
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
        color: OrbicasterTheme.secondaryTextColor
    }
}
