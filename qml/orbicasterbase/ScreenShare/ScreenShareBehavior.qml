import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Starts the share flow: casts the default source straight away when the user asked to skip the
// picker and one is stored, and opens the picker otherwise.
Item {
    id: behavior

    readonly property alias feedSharingManager: feedSharingManager

    FeedSharingManager {
        id: feedSharingManager
    }

    function start() {
        feedSharingManager.loadCaptureInfoFromDefault()
        if (Settings.showExpandedShareMenu)
            ScreenShareGlobal.showExpandedShareMenu()
        else
            ScreenShareGlobal.showCollapsedShareMenu()

        if (ScreenShareGlobal.shareScreenFromSettings) {
            ScreenShareGlobal.screenSharePopupOpen = true
            return
        }
        var capture = feedSharingManager.defaultCaptureInfo
        if (Settings.bypassShareMenu && capture) {
            OrbicasterClientManager.castingComponent.shareCaptures([capture])
            OrbicasterClientManager.touchBack.setCaptureInfo(capture)
            feedSharingManager.lastCaptureInfo = capture
        } else {
            ScreenShareGlobal.screenSharePopupOpen = true
        }
        ScreenShareGlobal.shareScreenFromLogin = false
    }

    Connections {
        target: ScreenShareGlobal
        function onShareDefaultScreen() {
            behavior.start()
        }
    }
}
