import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Asks for the hub's passcode when the hub wants one. A code typed for a hub comes back when the
// same hub asks again, so a mistyped digit need not mean typing it all anew.
OCPopup {
    id: popup

    // Bound by the host: the key of the hub being connected to (the picker's worldModeKey).
    property string worldModeKey: ""
    readonly property alias passwordField: passwordField
    // Hub key -> the code last typed for it, for this run of the program only.
    property var rememberedCodes: ({})

    function submit() {
        OrbicasterClientManager.passwordValidation.password = passwordField.text;
        OrbicasterClientManager.passwordValidation.validate();
        close();
    }

    function cancelConnection() {
        OrbicasterClientManager.disconnectConnection();
        close();
    }

    implicitWidth: 331
    implicitHeight: 155
    closePolicy: Popup.NoAutoClose

    Connections {
        target: OrbicasterClientManager.passwordValidation
        function onPasswordRequired() {
            popup.open();
        }
    }

    onAboutToShow: {
        var remembered = rememberedCodes[worldModeKey];
        if (remembered !== undefined)
            passwordField.text = remembered;
        passwordField.forceActiveFocus();
    }

    onOpened: passwordField.forceActiveFocus()

    onClosed: {
        var codes = rememberedCodes;
        codes[worldModeKey] = passwordField.text;
        rememberedCodes = codes;
        passwordField.clear();
    }

    contentItem: Item {
        Text {
            id: title
            objectName: "passwordTitle"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Enter Orbicaster Password")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }

        TextField {
            id: passwordField
            objectName: "passwordField"
            anchors.top: title.bottom
            anchors.topMargin: OrbicasterTheme.moduleMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 35
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: qsTr("Passcode")
            maximumLength: 6
            validator: IntValidator { bottom: 0; top: 999999 }
            selectByMouse: true
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            color: OrbicasterTheme.primaryTextColor
            onAccepted: popup.submit()

            background: Rectangle {
                radius: OrbicasterTheme.buttonCornerRadius
                color: OrbicasterTheme.baseColor
                border.width: 1
                border.color: passwordField.activeFocus ? OrbicasterTheme.primaryColor
                                                        : OrbicasterTheme.neutralMediumLightColor
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: editMenu.popup()
            }

            Menu {
                id: editMenu
                objectName: "passwordEditMenu"

                MenuItem {
                    text: "Copy"
                    onTriggered: passwordField.copy()
                }
                MenuItem {
                    text: "Paste"
                    onTriggered: passwordField.paste()
                }
            }
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrbicasterTheme.moduleMargin

            OcButton {
                objectName: "passwordConnectButton"
                width: 110
                height: OrbicasterTheme.cancelButtonHeight
                buttonText: qsTr("CONNECT")
                boldText: true
                buttonTextColor: OrbicasterTheme.baseColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                initialButtonColor: OrbicasterTheme.primaryColor
                highlightedButtonColor: OrbicasterTheme.secondaryColor
                onClicked: popup.submit()
            }

            OcButton {
                objectName: "passwordCancelButton"
                width: 110
                height: OrbicasterTheme.cancelButtonHeight
                buttonText: qsTr("CANCEL")
                boldText: true
                buttonTextColor: OrbicasterTheme.primaryColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                initialButtonColor: OrbicasterTheme.baseColor
                highlightedButtonColor: OrbicasterTheme.secondaryColor
                onClicked: popup.cancelConnection()
            }
        }
    }
}
