import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import "../MainBoard"

// The video conference above the canvases: the feeds and, below them, this laptop's camera,
// microphone and hang-up buttons.
BaseModule {
    id: module
    objectName: "vcModule"

    readonly property QtObject videoConference: OrbicasterClientManager.videoConference !== undefined
                                                ? OrbicasterClientManager.videoConference : null

    minimumSize: 120

    ModuleBacking {
        anchors.fill: parent

        VCFeeds {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: tools.top
            anchors.margins: OrbicasterTheme.moduleMargin
            videoConference: module.videoConference
        }

        VCTools {
            id: tools
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            videoConference: module.videoConference
        }
    }
}
