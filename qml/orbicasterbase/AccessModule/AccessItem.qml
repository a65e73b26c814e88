import QtQuick 2.15
import orbicasterbase 1.0
import AccessModuleController 1.0
import AccessControlType 1.0
import "Interaction"

// The canvas view: the mode buttons beside the hub's picture. The buttons sit above the picture
// while that leaves the picture its height, and move to the left when the view is wide enough
// that the picture would leave room at its sides anyway.
AccessModuleController {
    id: accessItem
    objectName: "accessItem"

    property bool horizontalControls: true
    readonly property int controlsSize: OrbicasterTheme.accessControlsHeight
    readonly property alias accessControls: controls
    readonly property alias contentContainer: content
    readonly property real feedAspectRatio: round3(content.feedAspectRatio)
    readonly property real accessAspectRatio: height - controlsSize > 0 ? round3(width / (height - controlsSize)) : 0

    signal toggleAccessFullScreen()

    function round3(value) {
        return Math.round(value * 1000) / 1000
    }

    function chooseControlsPlacement() {
        if (horizontalControls && accessAspectRatio > feedAspectRatio
                && controlsSize > (feedAspectRatio - accessAspectRatio) * width / 2)
            horizontalControls = false
        else if (!horizontalControls && accessAspectRatio < feedAspectRatio
                 && (feedAspectRatio - accessAspectRatio) * width / 2 > controlsSize)
            horizontalControls = true
    }

    onWidthChanged: chooseControlsPlacement()
    // Keys go to the hub in Control mode, so the view takes them as the mode begins.
    onControlStateChanged: {
        if (controlState === AccessControlType.Control)
            content.forceActiveFocus()
    }

    AccessControls {
        id: controls
        // The option menus drop over the picture and must take their own clicks.
        z: 2
        x: 0
        y: 0
        width: accessItem.horizontalControls ? accessItem.width : accessItem.controlsSize
        height: accessItem.horizontalControls ? accessItem.controlsSize : accessItem.height
        onToggleAccessFullScreen: accessItem.toggleAccessFullScreen()
    }

    AccessContentContainer {
        id: content
        x: accessItem.horizontalControls ? 0 : accessItem.controlsSize + 5
        y: accessItem.horizontalControls ? accessItem.controlsSize + 5 : 0
        width: accessItem.width - x
        height: accessItem.height - y
        annotationWidth: controls.annotationWidth
        annotationColor: controls.annotationColor
        onModeRequested: function(mode) { controls.requestMode(mode) }
    }
}
