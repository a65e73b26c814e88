import QtQuick 2.12
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Joins the meeting the hub manages. The hub supplies the address, so only web addresses are
// opened: anything else (a local file, a program's scheme) is refused and logged.
OcButton {
    id: button
    objectName: "managedVCButton"

    readonly property QtObject managedVC: OrbicasterClientManager.managedVC !== undefined
                                          ? OrbicasterClientManager.managedVC : null
    readonly property string meetingType: managedVC ? managedVC.managedVCType : ""
    readonly property string meetingUrl: managedVC ? managedVC.managedVCUrl : ""
    // How an address reaches the system browser; tests put a recorder here.
    property var openExternally: function(url) { return Qt.openUrlExternally(url) }

    function isWebAddress(url) {
        return /^https?:\/\/[^\s\/]/i.test(String(url))
    }

    // Returns whether the address was handed on.
    function openMeeting(url) {
        if (!isWebAddress(url)) {
            console.warn("ManagedVCButton: refused to open a meeting address that is not http or https:",
                         String(url).substring(0, 80))
            return false
        }
        return openExternally(url) !== false
    }

    width: 200
    height: 40
    checkable: true
    visible: meetingUrl !== "" && managedVC !== null && managedVC.vcModeActive
    enabled: visible && meetingType !== ""
    buttonText: "Join " + meetingType
    label.textFormat: Text.PlainText
    boldText: true
    buttonTextSize: 13
    buttonTextColor: OrbicasterTheme.baseColor
    highlightedButtonTextColor: OrbicasterTheme.baseColor
    initialButtonColor: OrbicasterTheme.primaryColor
    highlightedButtonColor: OrbicasterTheme.secondaryColor

    onClicked: {
        // The embedded meeting page is not part of this build: the system browser opens every
        // meeting.
        openMeeting(meetingUrl)
    }
}
