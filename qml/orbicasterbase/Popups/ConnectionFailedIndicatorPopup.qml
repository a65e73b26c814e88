import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// Tells the user that the connection attempt failed.
OCPopup {
    id: popup

    implicitWidth: OrbicasterTheme.connectionPopUpWidth
    implicitHeight: OrbicasterTheme.connectionPopUpHeight

    contentItem: Item {
        Text {
            objectName: "connectionFailedText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: closeButton.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: qsTr("The attempted connection has failed. Please try again.")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }

        OcButton {
            id: closeButton
            objectName: "connectionFailedCloseButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: 110
            height: OrbicasterTheme.cancelButtonHeight
            buttonText: qsTr("CLOSE")
            boldText: true
            buttonTextColor: OrbicasterTheme.baseColor
            highlightedButtonTextColor: OrbicasterTheme.baseColor
            initialButtonColor: OrbicasterTheme.primaryColor
            highlightedButtonColor: OrbicasterTheme.secondaryColor
            onClicked: popup.close()
        }
    }
}
