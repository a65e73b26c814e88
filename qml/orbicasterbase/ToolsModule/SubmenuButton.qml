import QtQuick 2.15
import orbicasterbase 1.0

// One entry of the tools menu: an icon that stays highlighted while its panel is open.
Item {
    id: entry

    property string identifier: ""
    property string tipText: ""
    property bool checked: false
    property alias iconSource: button.imageSource

    signal released()

    width: OrbicasterTheme.toolsModuleButtonWidth
    height: OrbicasterTheme.toolsModuleButtonHeight + 4

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: OrbicasterTheme.buttonCornerRadius
        color: entry.checked ? OrbicasterTheme.secondaryColor
                             : button.hovered ? OrbicasterTheme.hoverColor : "transparent"
    }

    ThemedSVGButton {
        id: button
        objectName: entry.identifier + "Entry"
        anchors.centerIn: parent
        width: 22
        height: 22
        hoverEnabled: true
        style: entry.checked ? { "primary": { "fill": OrbicasterTheme.baseColor } } : ({})
        onReleased: entry.released()
    }

    HoverTip {
        parent: button
        tipString: entry.tipText
        anchorToRight: true
        anchorOffset: 12
        visible: button.hovered && entry.tipText !== ""
    }
}
