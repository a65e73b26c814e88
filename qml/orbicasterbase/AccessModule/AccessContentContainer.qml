import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import AccessModuleController 1.0
import AccessControlType 1.0
import "Interaction"

// The hub's picture, zoomable, under the touch layer, with the debug overlay, the shortcut list
// and the connecting indicator over it. It takes the keyboard while the pointer is over the
// picture: keys then drive the modes, or go to the hub in Control mode.
Item {
    id: container
    objectName: "accessContentContainer"

    property real annotationWidth: 0
    property color annotationColor: "black"
    property bool shortcutListShown: false
    readonly property Item feed: zoomContent.feedItem
    readonly property real feedAspectRatio: feed ? feed.deviceAspectRatio : 1
    readonly property alias zooming: zooming
    readonly property alias touchLayer: touchLayer
    readonly property int controlState: AccessModuleController.controlState

    // A mode the keys ask for; the controls decide whether the hub allows it.
    signal modeRequested(int mode)

    // A point of item as fractions of the hub's picture, the vertical axis pointing up.
    function normalizePoint(item, x, y) {
        var video = feed ? feed.feed : null
        if (!video || video.width <= 0 || video.height <= 0)
            return Qt.point(0, 0)
        var p = item.mapToItem(video, x, y)
        return Qt.point(p.x / video.width, 1 - p.y / video.height)
    }

    function keyIs(event, shortcut) {
        return shortcut !== undefined && shortcut !== null && Number(shortcut.code) === event.key
    }

    function sendKey(event) {
        var actions = OrbicasterClientManager.sendNoteActions
        if (actions)
            actions.sendKeyToNote(event.text, event.key)
    }

    function moveScrollBars(event) {
        switch (event.key) {
        case Qt.Key_Up:
            zooming.verticalBar.decrease()
            break
        case Qt.Key_Down:
            zooming.verticalBar.increase()
            break
        case Qt.Key_Left:
            zooming.horizontalBar.decrease()
            break
        case Qt.Key_Right:
            zooming.horizontalBar.increase()
            break
        default:
            return false
        }
        return true
    }

    Keys.onPressed: function(event) {
        if (Settings.accessHotKeysEnabled) {
            if (keyIs(event, Settings.accessAllowWheelZoomHotKey)) {
                touchLayer.scrollGesturesAllowed = true
                event.accepted = true
                return
            }
            if (keyIs(event, Settings.accessPreviousStateHotKey)) {
                if (!event.isAutoRepeat)
                    container.modeRequested(AccessModuleController.previousControlState)
                event.accepted = true
                return
            }
            if (keyIs(event, Settings.accessNextStateShortcut)) {
                container.modeRequested((controlState + 1) % AccessControlType.NumberOfTypes)
                event.accepted = true
                return
            }
            if (keyIs(event, Settings.accessShowShortcutListHotKey)) {
                shortcutListShown = true
                event.accepted = true
                return
            }
        }
        if (controlState === AccessControlType.Control) {
            sendKey(event)
            event.accepted = true
            return
        }
        event.accepted = moveScrollBars(event)
    }

    Keys.onReleased: function(event) {
        if (!Settings.accessHotKeysEnabled)
            return
        if (keyIs(event, Settings.accessAllowWheelZoomHotKey)) {
            touchLayer.scrollGesturesAllowed = false
            event.accepted = true
        } else if (keyIs(event, Settings.accessPreviousStateHotKey)) {
            if (!event.isAutoRepeat)
                container.modeRequested(AccessModuleController.previousControlState)
            event.accepted = true
        } else if (keyIs(event, Settings.accessShowShortcutListHotKey)) {
            shortcutListShown = false
            event.accepted = true
        }
    }

    onActiveFocusChanged: {
        if (!activeFocus) {
            shortcutListShown = false
            touchLayer.scrollGesturesAllowed = false
        }
    }

    ZoomingItem {
        id: zooming
        anchors.fill: parent

        ZoomingContentItem {
            id: zoomContent
            width: zooming.contentWidth
            height: zooming.contentHeight
        }

        TouchControlItem {
            id: touchLayer
            width: zooming.contentWidth
            height: zooming.contentHeight
            normalizePoint: function(x, y) { return container.normalizePoint(touchLayer, x, y) }
            annotationWidth: container.annotationWidth
            annotationColor: container.annotationColor
            panning: zooming.moving
            onZoomAction: function(center, delta, maxRate) {
                zooming.zoomAction(touchLayer.mapToItem(zooming, center.x, center.y), delta, maxRate)
            }
            onHoveredChanged: {
                if (hovered)
                    container.forceActiveFocus()
                else
                    container.focus = false
            }
        }
    }

    AccessConnectingIndicator {
        anchors.centerIn: parent
    }

    Loader {
        objectName: "accessDebugPanelLoader"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 5
        active: Settings.accessDebugPanelEnabled
        sourceComponent: AccessDebugPanel {
            active: container.activeFocus
            stateName: touchLayer.controlStateName
            messageRate: touchLayer.messageRate
            cursorPoint: touchLayer.hoverPoint
            touchBegin: touchLayer.touchBegin
            touchMove: touchLayer.touchMove
            touchEnd: touchLayer.touchEnd
        }
    }

    Loader {
        objectName: "shortcutListLoader"
        anchors.centerIn: parent
        active: container.shortcutListShown
        sourceComponent: ShortcutCheatSheet {}
    }
}
