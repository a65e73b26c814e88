import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Tells the user that the hub ended the session, in the hub's words when it gave any. It shows
// whole from its first frame: an unfolding backing without its words would say nothing.
OCPopup {
    id: popup

    property string reasonSessionEnded: OrbicasterClientManager.reasonSessionEnded

    unfolds: false
    implicitWidth: 350
    implicitHeight: 150

    contentItem: Item {
        Text {
            objectName: "endSessionText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: closeButton.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            // The reason is the hub's text: never markup.
            textFormat: Text.PlainText
            text: popup.reasonSessionEnded !== "" ? popup.reasonSessionEnded : qsTr("The host ended this session.")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }

        OcButton {
            id: closeButton
            objectName: "endSessionCloseButton"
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
