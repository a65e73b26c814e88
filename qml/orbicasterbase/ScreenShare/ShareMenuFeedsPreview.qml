import QtQuick 2.15
import orbicasterbase 1.0
import crossroom 1.0

// The selected sources side by side: one fills the area; n of them are each 2/n of it, the i-th
// centred at (i + 1) / (n + 1) across and down.
Item {
    id: preview

    property var captures: []

    Repeater {
        model: preview.captures

        Rectangle {
            readonly property int count: preview.captures.length
            readonly property real fraction: count > 1 ? 2 / count : 1
            objectName: "previewTile"
            width: preview.width * fraction
            height: preview.height * fraction
            x: count > 1 ? preview.width * (index + 1) / (count + 1) - width / 2 : 0
            y: count > 1 ? preview.height * (index + 1) / (count + 1) - height / 2 : 0
            color: OrbicasterTheme.neutralDarkColor
            border.color: OrbicasterTheme.primaryColor

            DeviceFeedItem {
                objectName: "previewFeed"
                anchors.fill: parent
                anchors.margins: 1
                captureInfo: modelData
            }
        }
    }
}
