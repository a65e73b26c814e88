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
            // The board gives the whole of itself to the hub's canvas only.
            fullScreenShown: false
            onClose: OrbicasterClientManager.localCanvasActive = false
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
