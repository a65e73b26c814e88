import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import DefaultsAccess 1.0

// The share bar: a small always-on-top strip at the top of the screen with the cast's controls
// and what is being shared with how many people. Four of its buttons show only when the user
// turned them on in its menu.
Window {
    id: shareWindow

    readonly property QtObject casting: OrbicasterClientManager.castingComponent
    readonly property bool paused: casting ? casting.screenSharePaused : false
    readonly property bool tipsWide: HoverTipGlobal.disableHoverTipDelay
    readonly property int baseWidth: buttonRow.implicitWidth + 20
    // A text of the session widens the bar so that it reads in a few lines, and it shows under
    // the buttons (and under the room a hover tip takes).
    readonly property bool messageShown: statusMessage.message !== ""
    readonly property int contentWidth: Math.max(baseWidth, messageShown ? 460 : 0)
    readonly property int buttonsHeight: tipsWide ? 55 : 25

    property bool switchShareVisible: preference("userSwitchShareVisiblePreference", false)
    property bool takeSnapshotVisible: preference("userTakeSnapshotVisiblePreference", false)
    property bool focusScreenVisible: preference("userFocusScreenVisiblePreference", true)
    property bool endScreenShareVisible: preference("userEndScreenShareVisiblePreference", false)

    // The hub is out of reach and the session waits for it to come back: the cast is not reaching
    // anybody meanwhile, and the bar must not say it does.
    readonly property bool connectionLost: OrbicasterClientManager.connectionLost
    readonly property string statusText: {
        if (connectionLost) {
            var settings = OrbicasterClientManager.connectionSettings
            var hub = settings && settings.name !== "" ? settings.name : qsTr("the hub")
            return qsTr("Connection lost. Reconnecting to %1...").arg(hub)
        }
        if (paused)
            return qsTr("Screen Sharing is paused.")
        var clients = OrbicasterClientManager.orbicasterClients
        var others = (clients ? clients.connectionCount : 0) - 1
        var type = OrbicasterClientManager.feedType !== "" ? OrbicasterClientManager.feedType : "screen"
        if (others > 0)
            return qsTr("You are sharing your ") + type + qsTr(" with ") + others + qsTr(" other people.")
        return qsTr("You are sharing your ") + type + "."
    }

    // A stored choice wins over the default; stored values come back as text.
    function preference(key, fallback) {
        var value = Defaults.getVariantDefault(key, fallback)
        return value === true || value === "true"
    }

    function setPreference(key, checked) {
        Defaults.setDefaultValue(key, checked ? "true" : "false")
    }

    function togglePause() {
        casting.pauseFeed(!paused)
    }

    // The cast never runs without its bar: closed from outside (the window manager's close button
    // or key), the bar ends the cast as its own end entry does, and the main window comes back.
    // Ended a turn later, so that the bar is not destroyed inside its own close.
    function endCast() {
        casting.shareCaptures([])
    }

    function switchShare() {
        ScreenShareGlobal.shareMenuCollapsed = false
        ScreenShareGlobal.screenSharePopupWindowOpen = true
    }

    title: qsTr("Screen Share")
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
    color: OrbicasterTheme.baseColor
    width: contentWidth + (tipsWide ? 70 : 0)
    height: buttonsHeight + (messageShown ? statusMessage.implicitHeight + 1 : 0)
    x: (Screen.width - contentWidth) / 2 - (tipsWide ? 40 : 0) + dragOffset.x
    y: dragOffset.y

    property point dragOffset: Qt.point(0, 0)

    onClosing: {
        if (!casting)
            return
        close.accepted = false
        console.info("Orbicaster: the share bar was closed; ending the cast")
        Qt.callLater(shareWindow.endCast)
    }

    MouseArea {
        id: dragArea
        objectName: "shareBarDragArea"
        anchors.fill: parent
        property point pressedAt
        onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: shareWindow.dragOffset = Qt.point(shareWindow.dragOffset.x + mouse.x - pressedAt.x,
                                                             shareWindow.dragOffset.y + mouse.y - pressedAt.y)
    }

    Row {
        id: buttonRow
        anchors.left: parent.left
        // The window moves left as it widens for a tip; the buttons stay where they were.
        anchors.leftMargin: 10 + (shareWindow.tipsWide ? 40 : 0)
        anchors.top: parent.top
        height: 25
        spacing: 8

        IconOnlyButton {
            objectName: "sharePauseButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            // Shown checked while paused; a click asks the casting component, which says.
            checkable: false
            checked: shareWindow.paused
            sourcePath: shareWindow.paused ? OrbicasterTheme.playButtonPath : OrbicasterTheme.pauseButtonPath
            hoverEnabled: true
            HoverTip {
                visible: parent.hovered
                anchorToBottom: true
                anchorOffset: 4
                tipString: shareWindow.paused ? qsTr("Resume Sharing") : qsTr("Pause Sharing")
            }
            onClicked: shareWindow.togglePause()
        }

        IconOnlyButton {
            objectName: "shareSnapshotButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: shareWindow.takeSnapshotVisible
            sourcePath: OrbicasterTheme.assetFolder + "icon-share-snapshot.svg"
            hoverEnabled: true
            HoverTip {
                visible: parent.hovered
                anchorToBottom: true
                anchorOffset: 4
                tipString: qsTr("Take Snapshot")
            }
            onClicked: shareWindow.casting.takeCaptureSnapshot()
        }

        IconOnlyButton {
            objectName: "shareSwitchButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: shareWindow.switchShareVisible
            sourcePath: OrbicasterTheme.assetFolder + "icon-share-selectWindow.svg"
            hoverEnabled: true
            HoverTip {
                visible: parent.hovered
                anchorToBottom: true
                anchorOffset: 4
                tipString: qsTr("Switch Share")
            }
            onClicked: shareWindow.switchShare()
        }

        IconOnlyButton {
            objectName: "shareFocusButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: shareWindow.focusScreenVisible
            sourcePath: OrbicasterTheme.assetFolder + "icon-share-focus.svg"
            hoverEnabled: true
            HoverTip {
                visible: parent.hovered
                anchorToBottom: true
                anchorOffset: 4
                tipString: qsTr("Focus Screen")
            }
            onClicked: OrbicasterClientManager.screenSharingActions.focusMyScreen()
        }

        IconOnlyButton {
            objectName: "shareStopButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: shareWindow.endScreenShareVisible
            sourcePath: OrbicasterTheme.assetFolder + "icon-share-endShare.svg"
            hoverEnabled: true
            HoverTip {
                visible: parent.hovered
                anchorToBottom: true
                anchorOffset: 4
                tipString: qsTr("Stop Sharing")
            }
            onClicked: shareWindow.casting.shareCaptures([])
        }

        Text {
            objectName: "shareStatusText"
            anchors.verticalCenter: parent.verticalCenter
            text: shareWindow.statusText
            textFormat: Text.PlainText
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 11
            color: shareWindow.connectionLost ? OrbicasterTheme.negativeColor : "#898989"
        }

        IconOnlyButton {
            id: menuButton
            objectName: "shareMenuButton"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            sourcePath: OrbicasterTheme.assetFolder + "icon-share-menu.svg"
            onClicked: menuWindow.showMenu()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: statusMessage.top
        height: 1
        visible: shareWindow.messageShown
        color: OrbicasterTheme.dividerGray
    }

    StatusMessageLine {
        id: statusMessage
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        height: implicitHeight
        textObjectName: "shareBarStatusMessageText"
        dismissObjectName: "shareBarStatusMessageDismiss"
        fontPixelSize: 11
        padding: 6
        crossSize: 10
    }

    // The bar is only 25 pixels high and a menu cannot leave its window: the menu gets a popup
    // window of its own under the menu button, and its submenu opens over it.
    Window {
        id: menuWindow
        objectName: "shareBarMenuWindow"

        function showMenu() {
            var corner = menuButton.mapToGlobal(0, menuButton.height)
            x = corner.x
            y = corner.y + 2
            show()
            requestActivate()
            barMenu.open()
        }

        transientParent: shareWindow
        title: qsTr("Screen Share Menu")
        flags: Qt.Popup | Qt.FramelessWindowHint
        width: barMenu.width
        height: Math.max(barMenu.implicitHeight, actionsMenu.implicitHeight)
        color: OrbicasterTheme.baseColor
        onActiveChanged: {
            if (!active)
                barMenu.close()
        }

        Menu {
            id: barMenu
            objectName: "shareBarMenu"
            width: 220
            cascade: false
            onClosed: {
                if (!actionsMenu.visible)
                    menuWindow.hide()
            }

            MenuItem {
                objectName: "menuPauseItem"
                text: shareWindow.paused ? qsTr("Resume Screen Share") : qsTr("Pause Screen Share")
                onTriggered: shareWindow.togglePause()
            }
            MenuItem {
                objectName: "menuSwitchItem"
                text: qsTr("Switch Share")
                onTriggered: shareWindow.switchShare()
            }
            MenuItem {
                objectName: "menuSnapshotItem"
                text: qsTr("Take Snapshot")
                onTriggered: shareWindow.casting.takeCaptureSnapshot()
            }
            MenuItem {
                objectName: "menuFocusItem"
                text: qsTr("Focus Screen")
                onTriggered: OrbicasterClientManager.screenSharingActions.focusMyScreen()
            }
            Menu {
                id: actionsMenu
                objectName: "actionsBarMenu"
                title: qsTr("Actions Bar")
                width: 220
                onClosed: menuWindow.hide()

                MenuItem {
                    objectName: "prefSwitchShareItem"
                    text: qsTr("Switch Share")
                    checkable: true
                    checked: shareWindow.switchShareVisible
                    onTriggered: {
                        shareWindow.switchShareVisible = checked
                        shareWindow.setPreference("userSwitchShareVisiblePreference", checked)
                    }
                }
                MenuItem {
                    objectName: "prefTakeSnapshotItem"
                    text: qsTr("Take Snapshot")
                    checkable: true
                    checked: shareWindow.takeSnapshotVisible
                    onTriggered: {
                        shareWindow.takeSnapshotVisible = checked
                        shareWindow.setPreference("userTakeSnapshotVisiblePreference", checked)
                    }
                }
                MenuItem {
                    objectName: "prefFocusScreenItem"
                    text: qsTr("Focus Screen")
                    checkable: true
                    checked: shareWindow.focusScreenVisible
                    onTriggered: {
                        shareWindow.focusScreenVisible = checked
                        shareWindow.setPreference("userFocusScreenVisiblePreference", checked)
                    }
                }
                MenuItem {
                    objectName: "prefEndScreenShareItem"
                    text: qsTr("End Screen Share")
                    checkable: true
                    checked: shareWindow.endScreenShareVisible
                    onTriggered: {
                        shareWindow.endScreenShareVisible = checked
                        shareWindow.setPreference("userEndScreenShareVisiblePreference", checked)
                    }
                }
            }
            MenuItem {
                objectName: "menuEndItem"
                text: qsTr("End Screen Share")
                onTriggered: shareWindow.casting.shareCaptures([])
            }
        }
    }
}
