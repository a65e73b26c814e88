import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Turns while a download the panel asked for is on its way. A saved file ends it, and so does
// the download component's warning that a received file could not be saved: the person would
// otherwise watch it turn for good.
Column {
    id: indicator

    readonly property QtObject receiveDownload: OrbicasterClientManager.receiveDownload
    property alias running: busy.running

    function start() {
        busy.running = true
    }

    visible: running
    spacing: 4

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Downloading...")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        color: OrbicasterTheme.primaryTextColor
    }

    OcBusyIndicator {
        id: busy
        objectName: "downloadBusyIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40
        running: false
        palette.dark: OrbicasterTheme.primaryColor
    }

    Connections {
        target: indicator.receiveDownload
        ignoreUnknownSignals: true
        function onDownloadReceived(filename) { busy.running = false }
        function onConnectionWarning(warning) { busy.running = false }
    }
}
