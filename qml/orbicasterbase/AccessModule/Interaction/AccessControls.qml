import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import AccessModuleController 1.0
import AccessControlType 1.0
import "../../MainBoard"

// The canvas view's mode buttons and their option menus, with the module's own buttons (close,
// whole board) at the other end. A mode that acts on the hub needs the hub's permission; without
// it the view stays in View and says why.
Item {
    id: controls
    objectName: "accessControls"

    readonly property QtObject permissions: OrbicasterClientManager.permissions
    readonly property QtObject access: OrbicasterClientManager.access
    readonly property QtObject touchControls: OrbicasterClientManager.accessTouchControls
    readonly property bool permitted: permissions ? permissions.permission : false
    readonly property bool horizontal: width > height
    readonly property int controlState: AccessModuleController.controlState
    readonly property real annotationWidth: eraserMenu.visible ? eraserMenu.selectedWidth : penMenu.selectedWidth
    readonly property color annotationColor: penMenu.selectedColor
    readonly property var modeButtons: [viewButton, pointButton, controlButton, drawButton, eraseButton]
    readonly property alias permissionPopup: permissionPopup
    readonly property alias penMenu: penMenu
    readonly property alias eraserMenu: eraserMenu

    signal toggleAccessFullScreen()

    function setMode(mode) {
        AccessModuleController.controlState = mode
    }

    // Point, Control, Draw and Erase act on the hub.
    function requestMode(mode) {
        if (mode !== AccessControlType.View && !permitted) {
            permissionPopup.open()
            viewButton.checked = true
            setMode(AccessControlType.View)
            return
        }
        setMode(mode)
    }

    function checkModeButton() {
        var button = modeButtons[controlState]
        if (button)
            button.checked = true
        if (controlState !== AccessControlType.Draw)
            penMenu.visible = false
        if (controlState !== AccessControlType.Erase)
            eraserMenu.visible = false
    }

    onControlStateChanged: checkModeButton()
    Component.onCompleted: checkModeButton()

    Connections {
        target: controls.permissions
        function onPermissionChanged(value) {
            if (!value)
                controls.setMode(AccessControlType.View)
        }
    }

    ButtonGroup {
        id: modeGroup
    }

    Grid {
        id: buttons
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: controls.horizontal ? 0 : (controls.width - 25) / 2
        anchors.topMargin: controls.horizontal ? (controls.height - 25) / 2 : 0
        flow: controls.horizontal ? Grid.LeftToRight : Grid.TopToBottom
        rows: controls.horizontal ? 1 : 6
        columns: controls.horizontal ? 6 : 1
        spacing: 5

        AccessControlButton {
            id: viewButton
            objectName: "accessViewButton"
            tipText: qsTr("View")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-view.svg"
            iconRatio: 0.8
            ButtonGroup.group: modeGroup
            onReleased: controls.requestMode(AccessControlType.View)
        }
        AccessControlButton {
            id: pointButton
            objectName: "accessPointButton"
            tipText: qsTr("Point")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-point.svg"
            iconRatio: 0.9
            ButtonGroup.group: modeGroup
            onReleased: controls.requestMode(AccessControlType.Point)
        }
        AccessControlButton {
            id: controlButton
            objectName: "accessControlButton"
            tipText: qsTr("Control")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-control.svg"
            iconRatio: 0.7
            ButtonGroup.group: modeGroup
            onReleased: controls.requestMode(AccessControlType.Control)
        }
        AccessControlButton {
            id: drawButton
            objectName: "accessDrawButton"
            tipText: qsTr("Draw")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-annotate.svg"
            iconRatio: 0.65
            ButtonGroup.group: modeGroup
            onReleased: {
                controls.requestMode(AccessControlType.Draw)
                penMenu.visible = controls.controlState === AccessControlType.Draw
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                width: parent.width * 0.6
                height: penMenu.uiWidth / 2
                color: penMenu.selectedColor
            }
        }
        AccessControlButton {
            id: eraseButton
            objectName: "accessEraseButton"
            tipText: qsTr("Erase")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-erase.svg"
            iconRatio: 0.65
            ButtonGroup.group: modeGroup
            onReleased: {
                controls.requestMode(AccessControlType.Erase)
                eraserMenu.visible = controls.controlState === AccessControlType.Erase
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                width: parent.width * 0.6
                height: eraserMenu.uiWidth / 2
                color: OrbicasterTheme.neutralMediumColor
            }
        }
        AccessControlButton {
            id: pinnedButton
            objectName: "accessPinnedButton"
            tipText: qsTr("Pinned")
            imageSource: OrbicasterTheme.assetFolder + "btn-canvas-erase.svg"
            iconRatio: 0.65
            visible: Settings.pinnedZoomingEnabled
            onReleased: {
                if (controls.touchControls)
                    controls.touchControls.pinnedZooming = checked
            }
        }
    }

    DrawingOptionsDropdownMenu {
        id: penMenu
        objectName: "accessPenMenu"
        visible: false
        x: controls.horizontal ? drawButton.x : buttons.x + buttons.width + 5
        y: controls.horizontal ? buttons.y + buttons.height + 5 : drawButton.y
        onCloseDrawSubmenu: visible = false
    }

    EraserOptionsDropdownMenu {
        id: eraserMenu
        objectName: "accessEraserMenu"
        visible: false
        x: controls.horizontal ? eraseButton.x : buttons.x + buttons.width + 5
        y: controls.horizontal ? buttons.y + buttons.height + 5 : eraseButton.y
    }

    ModuleHeaderMenu {
        objectName: "accessHeaderMenu"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: controls.horizontal ? 0 : (controls.width - width) / 2
        anchors.bottomMargin: controls.horizontal ? (controls.height - height) / 2 : 0
        onClose: {
            if (controls.access)
                controls.access.active = false
        }
        onToggleFullScreen: controls.toggleAccessFullScreen()
    }

    SessionDialogPopup {
        id: permissionPopup
        objectName: "accessPermissionPopup"
        message: qsTr("You don't have permission to control the canvas. Toggle pemissions on the host to allow control")
        buttonText: qsTr("Ok")
    }
}
