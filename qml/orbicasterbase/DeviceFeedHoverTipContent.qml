import QtQuick 2.15
import orbicasterbase 1.0
import crossroom 1.0

// The source that "Share" would cast straight away, live under its title: the tip of a share
// button while a default source is stored.
Column {
    id: content

    readonly property alias feedSharingManager: feedSharingManager
    readonly property QtObject capture: feedSharingManager.defaultCaptureInfo

    spacing: 4

    FeedSharingManager {
        id: feedSharingManager
    }

    // A tip is made once and shown many times; the default may have changed in between.
    Component.onCompleted: feedSharingManager.loadCaptureInfoFromDefault()
    onVisibleChanged: {
        if (visible)
            feedSharingManager.loadCaptureInfoFromDefault()
    }

    Text {
        objectName: "hoverTipTitle"
        width: parent.width
        text: qsTr("Share this Window")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        color: OrbicasterTheme.hoverTipTextColor
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 11
        font.bold: true
    }

    DeviceFeedItem {
        objectName: "hoverTipFeed"
        width: 200
        height: 112
        captureInfo: content.capture
    }
}
