import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import CanvasModuleController 1.0
import "../MainBoard"

// The locally drawn canvas: notes and sketches that the user places, moves and resizes, with
// undo and redo. Nothing of it comes from or goes to the hub.
ModuleBacking {
    id: module
    objectName: "localCanvasModule"

    readonly property QtObject canvasController: moduleController.canvasController

    // Its maximize button: the board gives it the whole of itself, or takes it back.
    signal toggleFullScreen()

    CanvasModuleController {
        id: moduleController
        objectName: "canvasModuleController"
        anchors.fill: parent
        anchors.margins: OrbicasterTheme.moduleMargin

        CanvasControls {
            id: controls
            anchors.left: parent.left
            anchors.top: parent.top
        }

        ModuleHeaderMenu {
            objectName: "localCanvasHeaderMenu"
            anchors.right: parent.right
            anchors.verticalCenter: controls.verticalCenter
            onClose: OrbicasterClientManager.localCanvasActive = false
            onToggleFullScreen: module.toggleFullScreen()
        }

        CanvasView {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: controls.bottom
            anchors.topMargin: OrbicasterTheme.moduleMargin
            anchors.bottom: parent.bottom
        }
    }
}
