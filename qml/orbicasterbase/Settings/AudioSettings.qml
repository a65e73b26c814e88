import QtQuick 2.15
import orbicasterbase 1.0
import TLCommon 1.0
import "./Options"

// Sharing the computer's sound along with the screen. Where the session cannot route the sound
// (the "linux" audio system) there is nothing to choose, and the dialog leaves the tab out.
SettingsPage {
    id: page

    readonly property QtObject peerConnection: Settings.peerConnection
    readonly property bool available: peerConnection !== null && peerConnection.audioSystemType !== "linux"

    // The sound can only be routed once its driver is installed.
    signal audioRoutingInstallRequested()

    SwitchButtonOption {
        id: audioOption
        objectName: "shareAudioOption"
        width: parent.width
        height: page.rowHeight
        visible: page.available
        descriptionString: qsTr("Share Computer Audio")
        hoverTipText: qsTr("If enabled, also shares audio from your computer when you share your screen")
        defaultStartState: page.peerConnection ? page.peerConnection.handlingAudioRouting : false
        onOptionSelection: {
            if (checked && TLCommon.osPropertyType() === "macos" && !page.peerConnection.canHandleAudioRouting) {
                control.checked = false
                page.audioRoutingInstallRequested()
                return
            }
            Settings.audioSettingEnabled = checked
        }
    }
}
