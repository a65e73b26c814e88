import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// Tells the user that one of their meetings has started or will start soon.
OCPopup {
    id: popup

    // The text shown, the meeting's title already in it.
    property string message: ""

    implicitWidth: 350
    implicitHeight: 150
    closePolicy: Popup.NoAutoClose

    contentItem: Item {
        Text {
            objectName: "meetingPopupText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: closeButton.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            // The title is the scheduling service's text: never markup.
            textFormat: Text.PlainText
            text: popup.message
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }

        OcButton {
            id: closeButton
            objectName: "meetingPopupCloseButton"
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
