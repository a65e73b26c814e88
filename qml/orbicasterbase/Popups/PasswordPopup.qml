import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ConnectionStatus 1.0
import "../Controls"

// Asks for the hub's passcode when the hub wants one. A code typed for a hub comes back when the
// same hub asks again after the user cancelled, so a connection tried anew need not mean typing it
// all anew; a code the hub refused never comes back, and the popup says that it was refused.
OCPopup {
    id: popup

    // Bound by the host: the key of the hub being connected to (the picker's worldModeKey).
    property string worldModeKey: ""
    readonly property alias passwordField: passwordField
    // Hub key -> the code last typed for it, for this run of the program only.
    property var rememberedCodes: ({})
    // The hub asked again for the code typed here: it did not take it.
    readonly property bool refused: d.refused

    function submit() {
        var code = passwordField.text;
        rememberCode(worldModeKey, code);
        passwordField.clear();
        d.answerAwaited = true;
        OrbicasterClientManager.passwordValidation.password = code;
        OrbicasterClientManager.passwordValidation.validate();
        close();
    }

    function cancelConnection() {
        rememberCode(worldModeKey, passwordField.text);
        passwordField.clear();
        d.answerAwaited = false;
        d.refused = false;
        OrbicasterClientManager.disconnectConnection();
        close();
    }

    function rememberCode(key, code) {
        var codes = rememberedCodes;
        codes[key] = code;
        rememberedCodes = codes;
    }

    function forgetCode(key) {
        var codes = rememberedCodes;
        delete codes[key];
        rememberedCodes = codes;
    }

    implicitWidth: 331
    implicitHeight: 155
    closePolicy: Popup.NoAutoClose

    QtObject {
        id: d

        // A code typed here went to the hub and its answer has not come yet.
        property bool answerAwaited: false
        property bool refused: false
    }

    Connections {
        target: OrbicasterClientManager.passwordValidation
        function onPasswordRequired() {
            // Asked again after a code typed here went out: the hub did not take it. It may come
            // while the popup still folds away; the fold is then undone.
            d.refused = d.answerAwaited;
            d.answerAwaited = false;
            if (d.refused) {
                console.info("Orbicaster: the hub did not accept the password");
                popup.forgetCode(popup.worldModeKey);
                passwordField.clear();
            }
            popup.open();
        }
        function onConnectionStatusChanged() {
            if (OrbicasterClientManager.passwordValidation.connectionStatus === ConnectionStatus.Connected)
                d.answerAwaited = false;
        }
    }

    // A session that ended, or an attempt given up, owes no answer to a code typed for it, and
    // nobody waits for one any more.
    Connections {
        target: OrbicasterClientManager
        // The hub that had admitted the session asks again: it refused the code the session's
        // every message carried, so that code is no answer to put back into the field, and the
        // popup asks as at a first connection, blaming nobody.
        function onAdmissionWithdrawn() {
            d.answerAwaited = false;
            d.refused = false;
            popup.forgetCode(popup.worldModeKey);
        }
        function onConnectionStatusChanged() {
            if (OrbicasterClientManager.connectionStatus === ConnectionStatus.Closed) {
                d.answerAwaited = false;
                d.refused = false;
                popup.close();
            }
        }
    }

    onAboutToShow: {
        var remembered = rememberedCodes[worldModeKey];
        if (remembered !== undefined)
            passwordField.text = remembered;
        passwordField.forceActiveFocus();
    }

    onOpened: passwordField.forceActiveFocus()

    // Submitting and cancelling take the code along; closed any other way, the popup keeps what
    // was typed all the same.
    onClosed: {
        if (passwordField.length === 0)
            return;
        rememberCode(worldModeKey, passwordField.text);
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

        CenteredTextField {
            id: passwordField
            objectName: "passwordField"
            anchors.top: title.bottom
            anchors.topMargin: OrbicasterTheme.moduleMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 35
            placeholderText: qsTr("Passcode")
            maximumLength: 6
            validator: IntValidator { bottom: 0; top: 999999 }
            onAccepted: popup.submit()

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

        Text {
            id: refusalText
            objectName: "passwordRefusedText"
            // In the room between the field and the buttons (two lines), so that the popup
            // keeps its size whether it says so or not.
            anchors.top: passwordField.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            visible: popup.refused
            text: qsTr("The password was not accepted. Please try again.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.negativeColor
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
