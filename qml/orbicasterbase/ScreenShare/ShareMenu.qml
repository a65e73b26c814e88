import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// What to share: a preview of the choice and its options above the type buttons and the grid of
// sources, kept fresh while the menu shows.
Item {
    id: menu

    property bool collapsed: ScreenShareGlobal.shareMenuCollapsed
    property var selection: []
    readonly property alias feedSharingManager: feedSharingManager

    signal shareCaptures(var captures)
    signal closeRequested()
    signal expandRequested()

    FeedSharingManager {
        id: feedSharingManager
    }

    function share() {
        var first = selection.length > 0 ? selection[0] : null
        if (!first)
            return
        if (options.dontAskAgain)
            feedSharingManager.defaultCaptureInfo = first
        if (options.castChildWindows)
            OrbicasterClientManager.castingComponent.autoCastChildWindows = true
        if (ScreenShareGlobal.shareScreenFromSettings)
            feedSharingManager.defaultCaptureInfo = first
        else
            shareCaptures(selection.slice())
        closeRequested()
    }

    onVisibleChanged: {
        if (!visible)
            return
        selection = []
        feedSharingManager.loadCaptureInfoFromDefault()
        feedSharingManager.refresh()
        OrbicasterClientManager.castingComponent.autoCastChildWindows = false
        options.castChildWindows = false
        grid.preselect()
    }

    Timer {
        interval: 5000
        repeat: true
        running: menu.visible
        onTriggered: feedSharingManager.refresh()
    }

    Text {
        id: header
        objectName: "shareMenuHeader"
        height: 30
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Select Screen to Share")
        color: OrbicasterTheme.primaryTextColor
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 18
    }

    // In the header's row: collapsed, the menu has no room to spare below.
    TextBackgroundButton {
        id: expandButton
        objectName: "showDifferentWindowButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.rightMargin: 30
        visible: menu.collapsed
        width: 230
        height: 30
        text: qsTr("Show a Different Window")
        onClicked: menu.expandRequested()
    }

    ShareMenuFeedsPreview {
        id: preview
        objectName: "shareMenuPreview"
        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        width: parent.width / 2 - 5
        // Collapsed, the menu is 300 high: the grid needs the room.
        height: menu.collapsed ? 90 : 150
        captures: menu.selection
    }

    SharingOptions {
        id: options
        objectName: "sharingOptions"
        anchors.top: preview.top
        anchors.left: preview.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        selection: menu.selection
        collapsed: menu.collapsed
        onShare: menu.share()
        onCancel: menu.closeRequested()
        onMultipleChanged: menu.selection = []
    }

    ShareMenuPicker {
        id: typePicker
        objectName: "shareMenuPicker"
        anchors.top: preview.bottom
        anchors.topMargin: 10
        visible: !menu.collapsed
        height: 30
        onTypeClicked: feedSharingManager.refresh()
    }

    ShareMenuFeedsGrid {
        id: grid
        objectName: "shareMenuGrid"
        anchors.top: menu.collapsed ? preview.bottom : typePicker.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: [feedSharingManager.desktopListModel, feedSharingManager.windowListModel,
                feedSharingManager.cameraListModel][typePicker.captureType]
        selection: menu.selection
        multiple: options.multiple
        preferredCapture: feedSharingManager.defaultCaptureInfo ? feedSharingManager.defaultCaptureInfo
                                                                : feedSharingManager.lastCaptureInfo
        onSelectionEdited: menu.selection = captures
        onShareNow: menu.share()
    }
}
