import QtQuick 2.12
import QtQuick.Controls 2.5
import orbicasterbase 1.0
import OCUpdater 1.0

// The installation of an update: busy while it runs, then its outcome with a restart or a retry.
OCPopup {
    id: popup
    objectName: "installerProgressPopup"

    property bool installationComplete: false
    property bool installationSuccessful: true
    readonly property string supportAddress: "support@q7n.example"

    implicitWidth: 500
    implicitHeight: 220
    closePolicy: Popup.NoAutoClose

    contentItem: Item {
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            spacing: OrbicasterTheme.moduleMargin

            Text {
                objectName: "installerTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: !popup.installationComplete
                      ? qsTr("A new and improved version of Q7N Orbicaster is available!")
                      : popup.installationSuccessful ? qsTr("You're up-to-date!") : qsTr("Uh oh, your update failed!")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 18
                font.bold: true
                color: OrbicasterTheme.primaryTextColor
            }

            Text {
                objectName: "installerText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: !popup.installationComplete
                      ? qsTr("This should only take a moment.")
                      : popup.installationSuccessful
                        ? qsTr("Please select 'Restart App Now' to complete your installation.")
                        : qsTr("Select 'Retry Installation' to try again. If your update continues to fail, please contact Q7N Orbicaster Support at")
                          + " " + popup.supportAddress
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 13
                color: OrbicasterTheme.secondaryTextColor
            }

            OcBusyIndicator {
                objectName: "installerBusyIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                visible: !popup.installationComplete
                running: visible
            }
        }

        Row {
            id: buttonRow
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            spacing: OrbicasterTheme.moduleMargin
            visible: popup.installationComplete

            UpdaterPopupButton {
                objectName: "installerDismissButton"
                buttonText: popup.installationSuccessful ? qsTr("Restart Later") : qsTr("Dismiss")
                onClicked: popup.close()
            }

            UpdaterPopupButton {
                objectName: "installerRestartButton"
                visible: popup.installationSuccessful
                emphasized: true
                buttonText: qsTr("Restart App Now")
                onClicked: OCUpdater.restartApp()
            }

            UpdaterPopupButton {
                objectName: "installerRetryButton"
                visible: !popup.installationSuccessful
                emphasized: true
                buttonText: qsTr("Retry Installation")
                onClicked: {
                    popup.installationComplete = false
                    OCUpdater.installUpdate()
                }
            }
        }
    }
}
