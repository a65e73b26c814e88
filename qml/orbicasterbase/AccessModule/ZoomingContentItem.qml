import QtQuick 2.15
import orbicasterbase 1.0

// The zoomed content: the hub's picture over its backing, and files dropped on it go to the hub.
Item {
    id: content

    readonly property Item feedItem: feedLoader.item

    ZoomingItemBacking {}

    Loader {
        id: feedLoader
        objectName: "accessFeedLoader"
        anchors.fill: parent
        source: "AccessFeedItem.qml"
    }

    FileDropArea {
        anchors.fill: parent
        overCanvas: true
    }
}
