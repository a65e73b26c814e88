import QtQuick 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// Sends a file to the middle of the hub canvas, dropped on the panel or picked in a dialog.
SubmenuPanel {
    id: panel

    property alias fileDialog: fileDialog

    function sendFile(url) {
        var peerConnection = OrbicasterClientManager.peerConnection
        if (peerConnection)
            peerConnection.sendFileURL(url, 0.5, 0.5)
    }

    identifier: "sendFile"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Send File")
        }

        FileDropArea {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ActionButton {
            objectName: "selectFileButton"
            Layout.fillWidth: true
            text: qsTr("SELECT FILE")
            onClicked: fileDialog.open()
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "sendFileDialog"
        title: qsTr("Please choose a file to send.")
        folder: shortcuts.home
        selectMultiple: false
        onAccepted: panel.sendFile(fileUrl)
    }
}
