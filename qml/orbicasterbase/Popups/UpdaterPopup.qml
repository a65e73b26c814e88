import QtQuick 2.12
import QtQuick.Controls 2.5
import orbicasterbase 1.0
import OCUpdater 1.0

// Tells the user whether a newer version can be installed, and starts its installation.
OCPopup {
    id: popup
    objectName: "updaterPopup"

    property bool updateAvailable: false

    implicitWidth: updateAvailable ? 500 : 350
    implicitHeight: updateAvailable ? 220 : 200
    closePolicy: Popup.CloseOnEscape

    contentItem: Item {
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            spacing: OrbicasterTheme.moduleMargin

            Text {
                objectName: "updaterTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: popup.updateAvailable ? qsTr("A new and improved version of Q7N Orbicaster is available!")
                                            : qsTr("You're up-to-date!")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 18
                font.bold: true
                color: OrbicasterTheme.primaryTextColor
            }

            Text {
                objectName: "updaterText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: popup.updateAvailable
                      ? qsTr("Version ") + OCUpdater.version
                        + qsTr(" is ready to download and install. Would you like to update now?")
                      : qsTr("No updates are available right now.")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 13
                color: OrbicasterTheme.secondaryTextColor
            }
        }

        Row {
            id: buttonRow
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            spacing: OrbicasterTheme.moduleMargin

            UpdaterPopupButton {
                objectName: "updaterLaterButton"
                buttonText: popup.updateAvailable ? qsTr("Remind Me Later") : qsTr("Close")
                onClicked: popup.close()
            }

            UpdaterPopupButton {
                objectName: "updaterUpdateButton"
                visible: popup.updateAvailable
                emphasized: true
                buttonText: qsTr("Update Now")
                onClicked: OCUpdater.installUpdate()
            }
        }
    }
}
