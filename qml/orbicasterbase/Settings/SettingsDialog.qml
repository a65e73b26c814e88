import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import ApplicationReporter 1.0
import "../Popups"

// The preferences in tabbed pages. It closes only through its close button or Escape, so a
// stray click beside it loses nothing being typed. The pages are made when the dialog first
// opens: a start of the program that never shows them does not wait for them.
OCPopup {
    id: dialog
    objectName: "settingsDialog"

    property int currentIndex: 0
    readonly property alias view: viewLoader.item

    // The share state chooses the default screen; the root item carries the request there.
    signal shareDefaultScreenRequested()
    signal audioRoutingInstallRequested()

    implicitWidth: 500
    implicitHeight: 600
    closePolicy: Popup.CloseOnEscape

    function openRegistrationTab() {
        viewLoader.active = true
        currentIndex = viewLoader.item.accountIndex
        open()
    }

    onCurrentIndexChanged: {
        if (view)
            view.currentIndex = currentIndex
    }
    onAboutToShow: {
        viewLoader.active = true
        viewLoader.item.readOptionalTabs()
    }
    onVisibleChanged: {
        if (visible)
            ApplicationReporter.sendGScreenView("Settings")
    }

    Loader {
        id: viewLoader
        anchors.fill: parent
        active: false
        sourceComponent: SettingsView {
            onCloseRequested: dialog.close()
            onShareDefaultScreenRequested: dialog.shareDefaultScreenRequested()
            onAudioRoutingInstallRequested: dialog.audioRoutingInstallRequested()
            // The tabs change the page here and the dialog's index follows; the dialog's index
            // changes the page.
            Component.onCompleted: currentIndex = dialog.currentIndex
            onCurrentIndexChanged: dialog.currentIndex = currentIndex
        }
    }
}
