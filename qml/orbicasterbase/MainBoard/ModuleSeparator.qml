import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// The handle between two modules of a split view: a thin line along the gap with a grip in its
// middle that follows the handle's long side (upright in a handle taller than wide) and darkens
// while dragged.
Item {
    id: root

    property bool dragging: SplitHandle.pressed
    property bool hovered: SplitHandle.hovered
    readonly property bool vertical: height > width
    property color lineColor: OrbicasterTheme.dividerGray
    property color gripColor: OrbicasterTheme.neutralMediumColor
    property color draggingGripColor: OrbicasterTheme.neutralDarkColor

    implicitWidth: OrbicasterTheme.moduleMargin
    implicitHeight: OrbicasterTheme.moduleMargin

    Rectangle {
        objectName: "separatorLine"
        anchors.centerIn: parent
        width: root.vertical ? 1 : parent.width
        height: root.vertical ? parent.height : 1
        color: root.lineColor
    }

    Rectangle {
        id: grip
        objectName: "separatorGrip"
        anchors.centerIn: parent
        width: root.vertical ? 4 : 30
        height: root.vertical ? 30 : 4
        radius: 2
        color: root.dragging ? root.draggingGripColor : root.gripColor

        Behavior on color {
            ColorAnimation { duration: 100 }
        }
    }
}
