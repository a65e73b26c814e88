import QtQuick 2.12
import QtQuick.Window 2.12
import Qt.labs.platform 1.1 as Platform
import orbicasterbase 1.0

// The tray icon and its notifications. Where the session has no tray (no status-notifier
// service, as on a bare X server) nothing is created and the notifications are only kept in
// lastNotification.
Item {
    id: tray
    objectName: "systemTray"

    property bool connected: false
    property bool recording: false
    property Window window: null
    // The last notification asked for: {"title", "text"}.
    property var lastNotification: ({})

    readonly property bool available: SystemTrayProbe.available
    readonly property bool iconShown: trayLoader.status === Loader.Ready

    function notify(title, text) {
        lastNotification = {"title": title, "text": text}
        if (trayLoader.item)
            trayLoader.item.showMessage(title, text)
    }

    function receivedDownload(filename) {
        if (Settings.downloadFolder === "")
            notify("File received!", filename + " saved to the desktop, change your download folder in Settings.")
        else
            notify("File received!", filename)
    }

    onConnectedChanged: notify("Success!", connected ? "Orbicaster has successfully connected."
                                                     : "Orbicaster has successfully disconnected.")
    onRecordingChanged: {
        if (recording)
            notify("Screen Sharing", "Your screen is being shared with Orbicaster.")
        else
            notify("Screen Sharing Stopped.", "Your screen is no longer being shared with Orbicaster.")
    }

    Loader {
        id: trayLoader
        active: tray.available
        sourceComponent: Platform.SystemTrayIcon {
            visible: true
            icon.source: tray.recording ? OrbicasterTheme.ocLogoRecordingPath
                                        : tray.connected ? OrbicasterTheme.ocLogoOrangePath : OrbicasterTheme.ocLogoPath
            icon.mask: !tray.connected
            tooltip: "Orbicaster"
            onActivated: {
                if (!tray.window)
                    return
                tray.window.show()
                tray.window.raise()
                tray.window.requestActivate()
            }
        }
    }
}
