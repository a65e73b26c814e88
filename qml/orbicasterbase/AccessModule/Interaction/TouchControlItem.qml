import QtQuick 2.15
import QmlUiFramework 1.0
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import AccessModuleController 1.0
import AccessControlType 1.0

// The touch layer over the hub's picture: presses, drags, wheel turns, pinches and right clicks
// become the hub's remote-control messages, or local zooming in View mode. Points reach the hub
// as fractions of its picture (normalizePoint).
Item {
    id: layer
    objectName: "touchControlItem"

    readonly property QtObject touchControls: OrbicasterClientManager.accessTouchControls
    readonly property int controlState: AccessModuleController.controlState
    readonly property bool remoteControl: controlState === AccessControlType.Control
    readonly property string controlStateName: controlState === AccessControlType.View ? "view"
                                               : controlState === AccessControlType.Point ? "point" : "control"
    readonly property int annotationState: controlState === AccessControlType.Draw ? 2
                                           : controlState === AccessControlType.Erase ? 3 : 0
    readonly property int touchInterval: Math.floor(1000 / Math.max(1, Settings.accessTouchUpdateRate))
    readonly property int hoverInterval: Math.floor(1000 / Math.max(1, Settings.accessHoverUpdateRate))
    readonly property bool hovered: mouseArea.containsMouse
    readonly property alias mouseArea: mouseArea
    readonly property alias rightClickMenu: rightClickMenu

    // Set by the container: this layer's point as the hub counts it.
    property var normalizePoint: function(x, y) { return Qt.point(0, 0) }
    property real annotationWidth: 0
    property color annotationColor: "black"
    // Held by the wheel-zoom key: trackpad scrolls reach the mouse area and zoom instead.
    property bool scrollGesturesAllowed: false
    property bool panning: false

    // What the debug overlay shows.
    readonly property point hoverPoint: normalizePoint(mouseArea.mouseX, mouseArea.mouseY)
    property point touchBegin: Qt.point(0, 0)
    property point touchMove: Qt.point(0, 0)
    property point touchEnd: Qt.point(0, 0)
    property int messageRate: 0

    // center in this layer's coordinates.
    signal zoomAction(point center, real delta, real maxRate)

    function countMessage() {
        d.messageCount += 1
    }

    function sendTouch(phase, x, y) {
        if (!touchControls)
            return
        var point = normalizePoint(x, y)
        touchControls.sendRemoteTouch(phase, 32, point, annotationState, controlStateName, annotationWidth,
                                      annotationColor)
        if (phase === 0) {
            touchBegin = point
            touchMove = Qt.point(0, 0)
            touchEnd = Qt.point(0, 0)
        } else if (phase === 1) {
            touchMove = point
        } else {
            touchEnd = point
        }
        countMessage()
    }

    function endTouch(x, y) {
        if (!d.touching)
            return
        d.touching = false
        sendTouch(3, x, y)
    }

    QtObject {
        id: d
        property bool touching: false
        property int messageCount: 0
        property real previousScale: 1
        property real currentScale: 1
        property bool savedScrollGestures: false
    }

    // The debug overlay's rate: the messages of the last whole second.
    Timer {
        interval: 1000
        repeat: true
        running: Settings.accessDebugPanelEnabled
        onTriggered: {
            layer.messageRate = d.messageCount
            d.messageCount = 0
        }
    }

    // Moves keep to the touch rate: never two closer together than the interval, however late
    // the machine lets one of them go.
    PacedTimer {
        id: moveTimer
        interval: layer.touchInterval
        running: d.touching
        onTriggered: layer.sendTouch(1, mouseArea.mouseX, mouseArea.mouseY)
    }

    PacedTimer {
        interval: layer.hoverInterval
        running: Settings.accessHoverUpdatesEnabled && mouseArea.containsMouse
        onTriggered: {
            if (layer.touchControls)
                layer.touchControls.requestDownloadInfo(layer.normalizePoint(mouseArea.mouseX, mouseArea.mouseY))
        }
    }

    PacedTimer {
        id: pinchTimer
        interval: layer.touchInterval
        onTriggered: {
            var delta = (1 - d.currentScale / d.previousScale) * 3
            d.previousScale = d.currentScale
            if (Math.abs(delta) <= 0.015 || !layer.touchControls)
                return
            delta = Math.max(-0.1, Math.min(0.1, delta * 30 / interval))
            layer.touchControls.resizeRequest(delta, layer.hoverPoint)
            layer.countMessage()
        }
    }

    // Trackpad scrolls (the mouse area leaves them) scroll the hub's canvas.
    WheelHandler {
        target: null
        enabled: layer.controlState === AccessControlType.Control || layer.controlState === AccessControlType.Draw
                 || layer.controlState === AccessControlType.Erase
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: function(event) {
            if (!layer.touchControls)
                return
            var speed = Settings.accessRemoteScrollInverted ? Settings.accessRemoteScrollSpeed
                                                            : -Settings.accessRemoteScrollSpeed
            layer.touchControls.sendRemoteScroll(Qt.point(event.angleDelta.x / 120 * speed * 0.2,
                                                          event.angleDelta.y / 120 * speed * 0.2))
        }
    }

    AccessPinchArea {
        anchors.fill: parent

        onPinchStarted: function(pinch) {
            d.savedScrollGestures = mouseArea.scrollGestureEnabled
            mouseArea.scrollGestureEnabled = false
            d.previousScale = 1
            d.currentScale = pinch.scale
            if (layer.remoteControl)
                pinchTimer.start()
            else
                layer.zoomAction(pinch.center, pinch.scale - 1, 0.03)
        }
        onPinchUpdated: function(pinch) {
            d.currentScale = pinch.scale
            if (!layer.remoteControl)
                layer.zoomAction(pinch.center, pinch.scale - 1, 0.03)
        }
        onPinchFinished: function(pinch) {
            pinchTimer.stop()
            mouseArea.scrollGestureEnabled = d.savedScrollGestures
            if (!layer.remoteControl)
                layer.zoomAction(pinch.center, pinch.scale - 1, 0.03)
        }

        AccessMouseArea {
            id: mouseArea
            anchors.fill: parent
            controlState: layer.controlState
            panning: layer.panning
            scrollGestureEnabled: layer.scrollGesturesAllowed

            onPressed: function(mouse) {
                if (mouse.button !== Qt.LeftButton || layer.controlState === AccessControlType.View)
                    return
                // The first move is an interval after the touch began, not after the press.
                layer.sendTouch(0, mouse.x, mouse.y)
                d.touching = true
            }
            // A touch that began also ends, whatever the mode has become meanwhile.
            onReleased: function(mouse) {
                if (mouse.button === Qt.LeftButton) {
                    layer.endTouch(mouse.x, mouse.y)
                    return
                }
                if (mouse.button === Qt.RightButton) {
                    if (layer.touchControls)
                        layer.touchControls.requestDownloadInfo(layer.normalizePoint(mouse.x, mouse.y))
                    rightClickMenu.popupAt(mouse.x, mouse.y)
                }
            }
            onCanceled: layer.endTouch(mouseX, mouseY)
            onWheel: function(wheel) {
                var delta = wheel.angleDelta.y / 240
                if (wheel.inverted)
                    delta = -delta
                if (layer.remoteControl) {
                    if (layer.touchControls)
                        layer.touchControls.resizeRequest(delta, layer.normalizePoint(wheel.x, wheel.y))
                    layer.countMessage()
                } else {
                    layer.zoomAction(Qt.point(wheel.x, wheel.y), delta, 0.05)
                }
            }
        }
    }

    RightClickMenu {
        id: rightClickMenu
        anchors.fill: parent
    }
}
