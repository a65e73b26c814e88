import QtQuick 2.15
import QtQuick.Controls 2.15

// Local zoom and pan of the hub's picture; nothing of it reaches the hub.
Flickable {
    id: zooming
    objectName: "zoomingItem"

    readonly property real minimumZoom: 1
    readonly property real maximumZoom: 8
    readonly property real initialZoom: 1
    property real zoom: 1
    // The part of the content in view, as fractions of the content.
    readonly property real viewportX: contentWidth > 0 ? contentX / contentWidth : 0
    readonly property real viewportY: contentHeight > 0 ? contentY / contentHeight : 0
    readonly property real viewportWidth: contentWidth > 0 ? width / contentWidth : 1
    readonly property real viewportHeight: contentHeight > 0 ? height / contentHeight : 1
    readonly property alias verticalBar: verticalBar
    readonly property alias horizontalBar: horizontalBar

    // center in the view's own coordinates.
    function zoomAction(center, delta, maxRate) {
        delta = Math.min(delta, maxRate)
        var newZoom = Math.max(minimumZoom, Math.min(maximumZoom, zoom + delta))
        zoom = newZoom
        resizeContent(width * newZoom, height * newZoom, Qt.point(center.x + contentX, center.y + contentY))
        fitToScreen()
    }

    function fitToScreen() {
        if (zoom === minimumZoom || (contentWidth < width && contentHeight < height)) {
            zoom = minimumZoom
            resizeContent(width, height, Qt.point(width / 2 + contentX, height / 2 + contentY))
        }
        returnToBounds()
    }

    boundsBehavior: Flickable.DragOverBounds
    interactive: true
    pressDelay: 0
    synchronousDrag: true
    clip: true
    contentWidth: width
    contentHeight: height

    onWidthChanged: fitToScreen()
    onHeightChanged: fitToScreen()

    Timer {
        objectName: "zoomSettleTimer"
        interval: 1000
        running: true
        onTriggered: {
            zooming.zoom = zooming.initialZoom
            zooming.resizeContent(zooming.width * zooming.zoom, zooming.height * zooming.zoom,
                                  Qt.point(zooming.width / 2 + zooming.contentX, zooming.height / 2 + zooming.contentY))
            zooming.fitToScreen()
        }
    }

    ScrollBar.vertical: ScrollBar {
        id: verticalBar
        policy: zooming.zoom > zooming.minimumZoom ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        stepSize: 0.025
        topPadding: 20
        bottomPadding: 20
    }
    ScrollBar.horizontal: ScrollBar {
        id: horizontalBar
        policy: zooming.zoom > zooming.minimumZoom ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        stepSize: 0.025
        leftPadding: 20
        rightPadding: 20
    }
}
