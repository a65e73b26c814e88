import QtQuick 2.15
import QtQuick.Controls 2.15
import uiframework 1.0
import orbicasterbase 1.0

// One size choice of a sketch options menu: the tool's icon over a bar as thick as the marker the
// size draws. Checked, it turns into the theme's primary colour with the icon cut out in the base
// colour.
ThemedSVGButton {
    id: button

    // The tool's width on the canvas and the bar's thickness in the menu.
    property int toolWidth: 0
    property int uiWidth: 0
    property color barColor: OrbicasterTheme.primaryColor
    property color barBorderColor: "transparent"
    property alias bar: bar

    checkable: true
    resize: SVGButton.AspectFitHeight
    topPadding: 0
    bottomPadding: 10
    implicitWidth: 40
    implicitHeight: 25 + bottomPadding
    style: ({ "primary": { "fill": checked ? OrbicasterTheme.baseColor : OrbicasterTheme.primaryColor } })

    background: Item {
        Rectangle {
            objectName: "checkedBacking"
            anchors.fill: parent
            radius: OrbicasterTheme.buttonCornerRadius
            color: OrbicasterTheme.primaryColor
            visible: button.checked
        }
        Rectangle {
            id: bar
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: (button.bottomPadding - height) / 2
            width: 25
            height: button.uiWidth
            color: button.barColor
            border.color: button.barBorderColor
            border.width: button.barBorderColor.a > 0 ? 1 : 0
        }
    }
}
