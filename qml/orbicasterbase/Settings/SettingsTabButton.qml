import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A tab of the settings dialog; the tabs that only some users see are drawn muted.
AbstractButton {
    id: tab

    property bool optional: false

    checkable: true
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    implicitWidth: label.implicitWidth + 24
    implicitHeight: 30

    background: Rectangle {
        color: tab.hovered && !tab.checked ? OrbicasterTheme.hoverColor : "transparent"

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: OrbicasterTheme.primaryColor
            visible: tab.checked
        }
    }

    contentItem: Text {
        id: label
        text: tab.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        font.bold: tab.checked
        color: tab.optional ? OrbicasterTheme.neutralMediumColor
                            : tab.checked ? OrbicasterTheme.primaryColor : OrbicasterTheme.secondaryTextColor
    }
}
