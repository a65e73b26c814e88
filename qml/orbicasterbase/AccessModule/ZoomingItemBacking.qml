import QtQuick 2.15
import QtGraphicalEffects 1.15
import orbicasterbase 1.0

// What shows behind the hub's picture while it is smaller than the view or not there yet.
Rectangle {
    id: backing

    anchors.fill: parent
    anchors.margins: -1
    color: OrbicasterTheme.accessBackingColor
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.01)

    Rectangle {
        id: shape
        anchors.fill: parent
        color: backing.color
        visible: false
    }

    InnerShadow {
        anchors.fill: parent
        source: shape
        radius: 10
        samples: 32
        color: "#33000000"
        spread: 0.2
        cached: true
    }
}
