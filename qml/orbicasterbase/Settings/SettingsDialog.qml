import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import ApplicationReporter 1.0
import "../Popups"

// The preferences in tabbed pages. It closes only through its close button or Escape, so a
// stray click beside it loses nothing being typed.
OCPopup {
    id: dialog
    objectName: "settingsDialog"

    property alias currentIndex: settingsView.currentIndex
    property alias view: settingsView

    // The share state chooses the default screen; the root item carries the request there.
    signal shareDefaultScreenRequested()
    signal audioRoutingInstallRequested()

    implicitWidth: 500
    implicitHeight: 600
    closePolicy: Popup.CloseOnEscape

    function openRegistrationTab() {
        settingsView.currentIndex = settingsView.accountIndex
        open()
    }

    onAboutToShow: settingsView.readOptionalTabs()
    onVisibleChanged: {
        if (visible)
            ApplicationReporter.sendGScreenView("Settings")
    }

    SettingsView {
        id: settingsView
        anchors.fill: parent
        onCloseRequested: dialog.close()
        onShareDefaultScreenRequested: dialog.shareDefaultScreenRequested()
        onAudioRoutingInstallRequested: dialog.audioRoutingInstallRequested()
    }
}
