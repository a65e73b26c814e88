import QtQuick 2.12
import orbicasterbase 1.0

// Shows whether the root item counts as connected and lets a developer pretend to be. A click
// while really in a session ends that session; otherwise it flips the simulated state.
DebugPropertyToggle {
    id: indicator
    objectName: "connectedIndicator"

    // The root item (Orbicaster).
    property Item root: null

    label: "Connected"
    active: Settings.showDebugConnectedToggle
    checked: root ? root.connected : false

    onClicked: {
        if (!root)
            return
        if (root.connected && !root.debugConnected)
            root.disconnectSession()
        else
            root.debugConnected = !root.debugConnected
    }
}
