import QtQuick 2.15
import crossroom 1.0
import orbicasterbase 1.0

// The conference's feeds side by side, each as wide as its picture's shape asks at the row's
// height, with its colour above, the name below and its sound state in the corner.
Item {
    id: feeds
    objectName: "vcFeeds"

    property QtObject videoConference: null
    readonly property var model: videoConference ? videoConference.connectedFeeds : null

    Row {
        anchors.centerIn: parent
        height: parent.height
        spacing: 5

        Repeater {
            model: feeds.model

            Item {
                id: feed
                objectName: "vcFeed"
                readonly property real nameHeight: 20
                readonly property real videoHeight: Math.max(0, height - 5 - nameHeight)
                height: feeds.height
                width: videoHeight * (video.deviceAspectRatio > 0 ? video.deviceAspectRatio : 16 / 9)

                Rectangle {
                    id: colourBar
                    width: parent.width
                    height: 5
                    color: model.color !== undefined ? model.color : "transparent"
                }

                DeviceFeedItem {
                    id: video
                    anchors.top: colourBar.bottom
                    width: parent.width
                    height: feed.videoHeight
                    implicitWidth: 1280
                    implicitHeight: 720
                    deviceName: model.deviceName !== undefined ? model.deviceName : ""
                }

                ThemedSVGImage {
                    anchors.left: video.left
                    anchors.bottom: video.bottom
                    width: 30
                    height: 30
                    source: model.audioMuted ? OrbicasterTheme.vcAudioOff : OrbicasterTheme.vcAudioOn
                }

                Text {
                    anchors.top: video.bottom
                    width: parent.width
                    height: feed.nameHeight
                    text: model.displayName !== undefined ? model.displayName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: OrbicasterTheme.fontFamilyMain
                    font.pixelSize: 14
                    color: OrbicasterTheme.primaryTextColor
                }
            }
        }
    }
}
