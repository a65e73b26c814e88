import QtQuick 2.15

// A thin frame drawn just outside the item it fills, so a feed stands apart from a background of
// the same colour without covering any of its pixels.
Item {
    id: root

    property real shadowWidth: 2
    property color shadowColor: "gray"

    Rectangle {
        objectName: "topShadow"
        x: -root.shadowWidth
        y: -root.shadowWidth
        width: root.width + 2 * root.shadowWidth
        height: root.shadowWidth
        color: root.shadowColor
    }
    Rectangle {
        objectName: "bottomShadow"
        x: -root.shadowWidth
        y: root.height
        width: root.width + 2 * root.shadowWidth
        height: root.shadowWidth
        color: root.shadowColor
    }
    Rectangle {
        objectName: "leftShadow"
        x: -root.shadowWidth
        y: 0
        width: root.shadowWidth
        height: root.height
        color: root.shadowColor
    }
    Rectangle {
        objectName: "rightShadow"
        x: root.width
        y: 0
        width: root.shadowWidth
        height: root.height
        color: root.shadowColor
    }
}
