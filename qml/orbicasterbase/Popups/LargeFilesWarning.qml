import QtQuick 2.12
import orbicasterbase 1.0

// Said once a large download has run for a while: it goes on in the background.
OCPopup {
    id: popup
    objectName: "largeFilesWarning"

    maxWidth: 500
    maxHeight: 250
    implicitWidth: 500
    implicitHeight: 250

    contentItem: Item {
        Text {
            objectName: "largeFilesText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: okButton.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: qsTr("You are downloading a large file. Downloading will process in the background as you continue to use Orbicaster")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }

        UpdaterPopupButton {
            id: okButton
            objectName: "largeFilesOkButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            emphasized: true
            buttonText: qsTr("Ok")
            onClicked: popup.close()
        }
    }
}
