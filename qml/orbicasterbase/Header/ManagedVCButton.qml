import QtQuick 2.12
import QtQuick.Window 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Joins the meeting the hub manages: in the program's own meeting window when the user prefers it
// and the service has one, else in the system browser. The hub supplies the address, so only
// secure web addresses are used (plain http only to this machine): anything else (a local file,
// a program's scheme, a plain address elsewhere) is refused and logged.
OcButton {
    id: button
    objectName: "managedVCButton"

    readonly property QtObject managedVC: OrbicasterClientManager.managedVC !== undefined
                                          ? OrbicasterClientManager.managedVC : null
    readonly property string meetingType: managedVC ? managedVC.managedVCType : ""
    readonly property string meetingUrl: managedVC ? managedVC.managedVCUrl : ""
    // How an address reaches the system browser; tests put a recorder here.
    property var openExternally: function(url) { return Qt.openUrlExternally(url) }
    // The meeting window, made the first time it is asked for: the web engine loads only then.
    property Window meetingWindow: null
    readonly property bool usesMeetingWindow: Settings.preferZoomWebAppOverExternal
                                              && meetingType.indexOf("Zoom") >= 0

    function isWebAddress(url) {
        var match = /^(https?):\/\/([^\s\/?#]+)/i.exec(String(url))
        if (!match)
            return false
        if (match[1].toLowerCase() === "https")
            return true
        var host = match[2].replace(/^[^@]*@/, "").replace(/:\d*$/, "").toLowerCase()
        return /^127(\.\d{1,3}){3}$/.test(host) || host === "localhost" || host === "[::1]"
    }

    // Returns whether the address was handed on.
    function openMeeting(url) {
        if (!isWebAddress(url)) {
            console.warn("ManagedVCButton: refused to open a meeting address that is not https:",
                         String(url).substring(0, 80))
            return false
        }
        return openExternally(url) !== false
    }

    // Returns whether the window shows.
    function showMeetingWindow() {
        if (!isWebAddress(meetingUrl)) {
            console.warn("ManagedVCButton: refused to join a meeting address that is not https:",
                         String(meetingUrl).substring(0, 80))
            return false
        }
        if (!meetingWindow)
            meetingWindow = meetingWindowComponent.createObject(button)
        meetingWindow.show()
        meetingWindow.raise()
        meetingWindow.requestActivate()
        return true
    }

    // Implicit, so that the header's row layout gives the button its room.
    implicitWidth: 200
    implicitHeight: 40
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
        if (usesMeetingWindow)
            showMeetingWindow()
        else
            openMeeting(meetingUrl)
    }

    Component {
        id: meetingWindowComponent

        Window {
            id: meetingWindow
            objectName: "managedVCWindow"
            width: 1000
            height: 600
            title: "Join " + button.meetingType
            readonly property alias page: pageLoader.item

            // Only showing joins: the meeting goes on while the window is hidden.
            onVisibleChanged: {
                if (visible && pageLoader.item)
                    pageLoader.item.urlHandler()
            }

            Loader {
                id: pageLoader
                objectName: "managedVCPageLoader"
                anchors.fill: parent
                source: "qrc:/managedvc/ZoomWebApp.qml"
                onLoaded: {
                    if (meetingWindow.visible)
                        item.urlHandler()
                }
            }
        }
    }
}
