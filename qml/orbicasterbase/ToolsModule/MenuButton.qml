import QtQuick 2.15
import orbicasterbase 1.0

// A group button of the tools menu: its top corners are round, and so are its bottom ones when it
// is the last and closed, since nothing hangs below it then.
Rectangle {
    id: button

    property bool checked: false
    property bool last: false
    property string tipText: ""
    property alias iconSource: icon.source

    signal clicked()

    width: OrbicasterTheme.toolsModuleButtonWidth
    height: OrbicasterTheme.toolsModuleButtonHeight
    radius: OrbicasterTheme.moduleCornerRadius
    color: checked ? OrbicasterTheme.secondaryColor
                   : area.containsMouse ? Qt.lighter(OrbicasterTheme.primaryColor, OrbicasterTheme.buttonHighlightFactor)
                                        : OrbicasterTheme.primaryColor

    // Squares off the bottom corners unless they show.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: button.radius
        color: button.color
        visible: !button.last || button.checked
    }

    ThemedSVGImage {
        id: icon
        anchors.centerIn: parent
        width: 18
        height: 18
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }

    HoverTip {
        tipString: button.tipText
        anchorToRight: true
        anchorOffset: 4
        visible: area.containsMouse && button.tipText !== ""
    }
}
