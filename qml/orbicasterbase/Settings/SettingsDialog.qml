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

    // By its file, so that the pages' types (the folder picker's dialogs among them) load with
    // the first opening as well.
    Loader {
        id: viewLoader
        anchors.fill: parent
        active: false
        source: Qt.resolvedUrl("SettingsView.qml")
        onLoaded: item.currentIndex = dialog.currentIndex
    }

    // The tabs change the page there and the dialog's index follows; the dialog's index changes
    // the page.
    Connections {
        target: viewLoader.item
        function onCloseRequested() {
            dialog.close()
        }
        function onShareDefaultScreenRequested() {
            dialog.shareDefaultScreenRequested()
        }
        function onAudioRoutingInstallRequested() {
            dialog.audioRoutingInstallRequested()
        }
        function onCurrentIndexChanged() {
            dialog.currentIndex = viewLoader.item.currentIndex
        }
    }
}
