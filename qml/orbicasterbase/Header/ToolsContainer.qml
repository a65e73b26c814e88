import QtQuick 2.12
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Brings back the session's panels that are not shown: the video conference, the hub's canvas
// feed and the locally drawn canvas. Laid out from the right.
Row {
    id: container
    objectName: "toolsContainer"

    // Components of the session that this build may not have yet read as null.
    readonly property QtObject videoConference: OrbicasterClientManager.videoConference !== undefined
                                                ? OrbicasterClientManager.videoConference : null
    readonly property QtObject access: OrbicasterClientManager.access !== undefined
                                       ? OrbicasterClientManager.access : null

    layoutDirection: Qt.RightToLeft
    spacing: OrbicasterTheme.moduleMargin

    HeaderButton {
        objectName: "showVCModuleButton"
        width: 140
        buttonText: qsTr("Show VC Module")
        visible: container.videoConference !== null
                 && (container.videoConference.available || Settings.showVCModuleToggle)
                 && !container.videoConference.joined
        onClicked: container.videoConference.joined = !container.videoConference.joined
    }

    HeaderButton {
        objectName: "showCanvasFeedButton"
        width: 140
        buttonText: qsTr("Show Canvas Feed")
        visible: container.access !== null && !container.access.active
        onClicked: container.access.active = true
    }

    HeaderButton {
        objectName: "showLocalCanvasButton"
        width: 190
        buttonText: qsTr("Show Locally-Rendered Canvas")
        visible: !OrbicasterClientManager.localCanvasActive && Settings.showCanvasModuleToggle
        onClicked: OrbicasterClientManager.localCanvasActive = !OrbicasterClientManager.localCanvasActive
    }
}
