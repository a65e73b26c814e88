import QtQuick 2.15
import QtGraphicalEffects 1.15
import orbicasterbase 1.0

// The card every session panel and popup sits on: a rounded rectangle in the theme's base colour
// with a soft glow around it. It takes every touch and click that its content leaves, so nothing
// reaches the board behind a panel.
Item {
    id: root

    property color color: OrbicasterTheme.baseColor
    property real radius: OrbicasterTheme.moduleCornerRadius
    property real glowRadius: 5
    property color glowColor: OrbicasterTheme.moduleShadowColor
    property alias backing: backing

    RectangularGlow {
        anchors.fill: backing
        glowRadius: root.glowRadius
        spread: 0.1
        color: root.glowColor
        cornerRadius: root.radius + root.glowRadius
        visible: root.glowRadius > 0
    }

    Rectangle {
        id: backing
        objectName: "moduleBackingRectangle"
        anchors.fill: parent
        radius: root.radius
        color: root.color
    }

    // Declared before the content that users add, so the content stays above it and keeps its
    // own input.
    MultiPointTouchArea {
        anchors.fill: parent
        mouseEnabled: true
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true; }
    }
}
