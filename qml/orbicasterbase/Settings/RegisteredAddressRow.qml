import QtQuick 2.15
import orbicasterbase 1.0

// One registered address of the account page: the address, what the scheduling service last said
// of it, and its Delete button.
Item {
    id: row
    objectName: "registeredAddressRow"

    property string address: ""
    property QtObject addressManager: null
    property QtObject updatesManager: null
    property alias status: statusText.text

    signal deleteRequested()

    function checkStatus() {
        if (addressManager)
            addressManager.checkStatus(address)
    }

    implicitHeight: 40
    Component.onCompleted: checkStatus()
    onStatusChanged: checkStatus()

    Connections {
        target: row.updatesManager
        function onCheckStatusReturned(result, email) {
            if (email === row.address)
                statusText.text = result
        }
    }

    Text {
        objectName: "registeredAddressText"
        anchors.left: parent.left
        anchors.right: statusText.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.address
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 13
        color: OrbicasterTheme.primaryTextColor
    }

    Text {
        id: statusText
        objectName: "registeredAddressStatus"
        anchors.right: deleteButton.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 110
        text: qsTr("Pending")
        elide: Text.ElideRight
        // The scheduling service's words.
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        color: OrbicasterTheme.secondaryTextColor
    }

    OcButton {
        id: deleteButton
        objectName: "registeredAddressDeleteButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 70
        height: 26
        buttonText: qsTr("Delete")
        buttonTextSize: 12
        buttonTextColor: OrbicasterTheme.baseColor
        highlightedButtonTextColor: OrbicasterTheme.baseColor
        initialButtonColor: OrbicasterTheme.negativeColor
        highlightedButtonColor: Qt.darker(OrbicasterTheme.negativeColor)
        onClicked: row.deleteRequested()
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: OrbicasterTheme.dividerGray
    }
}
