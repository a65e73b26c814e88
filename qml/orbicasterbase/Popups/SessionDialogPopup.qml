import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A short message about the session with one button to dismiss it.
OCPopup {
    id: popup

    property alias message: messageText.text
    property alias buttonText: closeButton.buttonText

    signal dialogClosed()

    implicitWidth: 350
    implicitHeight: 150

    contentItem: Item {
        Text {
            id: messageText
            objectName: "sessionDialogMessage"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: closeButton.top
            anchors.bottomMargin: OrbicasterTheme.moduleMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            // Session messages can come from the hub.
            textFormat: Text.PlainText
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }

        OcButton {
            id: closeButton
            objectName: "sessionDialogCloseButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: 110
            height: 30
            buttonText: qsTr("CLOSE")
            boldText: true
            buttonTextColor: OrbicasterTheme.baseColor
            highlightedButtonTextColor: OrbicasterTheme.baseColor
            initialButtonColor: OrbicasterTheme.primaryColor
            highlightedButtonColor: OrbicasterTheme.secondaryColor
            onClicked: popup.close()
        }
    }

    onClosed: dialogClosed()
}
