import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The share picker over the window: open while ScreenShareGlobal says so; the first shared source
// becomes the one the hub's touches land on.
OCPopup {
    id: popup

    property real menuMaxHeight: ScreenShareGlobal.shareMenuCollapsed ? 300 : 600
    // Open while this flag is; the picker window (from the share bar) gives its own.
    property bool shown: ScreenShareGlobal.screenSharePopupOpen
    readonly property alias menu: shareMenu

    implicitWidth: 600
    implicitHeight: 600
    maxWidth: 600
    maxHeight: menuMaxHeight
    visible: shown
    signal dismissed()
    onClosed: dismissed()
    onDismissed: ScreenShareGlobal.screenSharePopupOpen = false

    // Only while open: the unfolding takes the height the popup has when it starts to open.
    Behavior on menuMaxHeight {
        enabled: popup.opened
        SmoothedAnimation {
            velocity: 3000
        }
    }

    Connections {
        target: ScreenShareGlobal
        function onShowCollapsedShareMenu() {
            ScreenShareGlobal.shareMenuCollapsed = true
        }
        function onShowExpandedShareMenu() {
            ScreenShareGlobal.shareMenuCollapsed = false
        }
    }

    contentItem: Item {
        ShareMenu {
            id: shareMenu
            objectName: "shareMenu"
            anchors.fill: parent
            visible: popup.visible
            onCloseRequested: popup.close()
            onExpandRequested: ScreenShareGlobal.shareMenuCollapsed = false
            onShareCaptures: {
                OrbicasterClientManager.castingComponent.shareCaptures(captures)
                OrbicasterClientManager.touchBack.setCaptureInfo(captures[0])
            }
        }

        TextButton {
            objectName: "shareMenuCloseButton"
            anchors.top: parent.top
            anchors.right: parent.right
            width: 24
            height: 24
            buttonText: "✕"
            maxFontSize: 16
            onClicked: popup.close()
        }
    }
}
