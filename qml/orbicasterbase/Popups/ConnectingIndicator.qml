import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import ConnectionStatus 1.0
import OrbicasterClientManager 1.0

// What the connecting popup shows: a busy indicator, the four session steps (signalling,
// password, peer connection, features) as dots, and CANCEL.
Item {
    id: root

    readonly property var circles: [messengerCircle, passwordCircle, peerCircle, featuresCircle]

    signal cancel()

    implicitWidth: OrbicasterTheme.connectionPopUpWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: OrbicasterTheme.moduleMargin

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrbicasterTheme.moduleMargin

            OcBusyIndicator {
                width: 30
                height: 30
                running: root.visible
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Connecting...")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 16
                color: OrbicasterTheme.primaryTextColor
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrbicasterTheme.moduleMargin

            ConnectionStatusCircle {
                id: messengerCircle
                objectName: "messengerStatusCircle"
                status: OrbicasterClientManager.signalingMessenger
                        ? OrbicasterClientManager.signalingMessenger.connectionStatus : ConnectionStatus.Closed
            }
            ConnectionStatusCircle {
                id: passwordCircle
                objectName: "passwordStatusCircle"
                status: OrbicasterClientManager.passwordValidation.connectionStatus
            }
            ConnectionStatusCircle {
                id: peerCircle
                objectName: "peerConnectionStatusCircle"
                status: OrbicasterClientManager.peerConnection.connectionStatus
            }
            ConnectionStatusCircle {
                id: featuresCircle
                objectName: "featuresStatusCircle"
                status: OrbicasterClientManager.supportedFeatures.connectionStatus
            }
        }

        OcButton {
            objectName: "connectingCancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: OrbicasterTheme.cancelButtonWidth
            height: OrbicasterTheme.cancelButtonHeight
            buttonText: qsTr("CANCEL")
            boldText: true
            buttonTextColor: OrbicasterTheme.baseColor
            highlightedButtonTextColor: OrbicasterTheme.baseColor
            initialButtonColor: OrbicasterTheme.primaryColor
            highlightedButtonColor: OrbicasterTheme.secondaryColor
            onClicked: root.cancel()
        }
    }
}
