import QtQuick 2.15
import QtQuick.Layouts 1.15
import crossroom 1.0
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import "../../Popups"
import ".."
import "Elements"

// Downloads the whole hub canvas, as a session file or as a PDF, with a live look at it.
SubmenuPanel {
    id: panel

    readonly property QtObject receiveDownload: OrbicasterClientManager.receiveDownload
    readonly property QtObject access: OrbicasterClientManager.access !== undefined ? OrbicasterClientManager.access : null
    readonly property bool permitted: OrbicasterClientManager.permissions
                                      ? OrbicasterClientManager.permissions.permission : false
    readonly property alias indicator: indicator
    readonly property alias largeFilesTimer: largeFilesTimer

    function startDownload() {
        indicator.start()
        largeFilesTimer.restart()
    }

    identifier: "downloadSession"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Download Canvas")
        }

        DeviceFeedItem {
            objectName: "canvasPreview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.permitted
            deviceName: panel.access ? panel.access.deviceName : ""
        }

        Text {
            objectName: "downloadPermissionText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !panel.permitted
            wrapMode: Text.WordWrap
            text: qsTr("You don't have permission to download the canvas. Toggle pemissions on the host to allow downloading.")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.primaryTextColor
        }

        DownloadFolderPathText {
            Layout.fillWidth: true
        }

        DownloadIndicator {
            id: indicator
            Layout.alignment: Qt.AlignHCenter
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ActionButton {
                objectName: "downloadSessionButton"
                Layout.fillWidth: true
                text: qsTr("DOWNLOAD SESSION")
                buttonState: panel.permitted ? "action" : "disabled"
                onClicked: {
                    panel.startDownload()
                    panel.receiveDownload.downloadCurrentSession()
                }
            }

            ActionButton {
                objectName: "downloadPdfButton"
                Layout.fillWidth: true
                text: qsTr("DOWNLOAD PDF")
                buttonState: panel.permitted ? "action" : "disabled"
                onClicked: {
                    panel.startDownload()
                    panel.receiveDownload.downloadCanvasPDF()
                }
            }
        }
    }

    // A download still running after this long is a large one: the person may go on meanwhile.
    Timer {
        id: largeFilesTimer
        interval: 5000
        onTriggered: largeFilesWarning.open()
    }

    Connections {
        target: panel.receiveDownload
        function onDownloadReceived(filename) { largeFilesTimer.stop() }
        function onConnectionWarning(warning) { largeFilesTimer.stop() }
    }

    LargeFilesWarning {
        id: largeFilesWarning
    }
}
