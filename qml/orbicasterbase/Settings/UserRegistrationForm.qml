import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import RegistrationEventManager 1.0
import Scheduling 1.0
import "../Popups"

// The account page: signs an e-mail address up for meeting notifications and lists the addresses
// registered on this device, each with what the scheduling service says of it.
SettingsPage {
    id: page

    readonly property QtObject addressManager: SchedulingClientController.updatesManager
                                               ? SchedulingClientController.updatesManager.registrationManager
                                               : null
    // The address whose sign-up is on its way, so that its answer, and only its, opens the popup.
    property string signingUp: ""

    signal checkStatuses()

    function submit() {
        var address = emailField.text
        if (address.length <= 5)
            return
        if (addressManager && addressManager.registeredEmails().indexOf(address) >= 0) {
            emailField.selectAll()
            showMessage(qsTr("The email address you entered is already registered."))
            return
        }
        signingUp = address
        RegistrationEventManager.registerUser(address)
    }

    function showMessage(text) {
        confirmationPopup.message = text
        confirmationPopup.open()
    }

    Component.onCompleted: RegistrationEventManager.checkRegistrationStatus()
    onVisibleChanged: {
        RegistrationEventManager.checkRegistrationStatus()
        checkStatuses()
    }

    Connections {
        target: RegistrationEventManager
        function onUpdatedUser() {
            page.checkStatuses()
        }
        function onSignUpAnswered(email, accepted, message) {
            if (email !== page.signingUp)
                return
            page.signingUp = ""
            if (accepted) {
                emailField.clear()
                page.showMessage(qsTr("A verification email has been sent to you."))
            } else {
                page.showMessage(message)
            }
        }
    }

    SettingsTitle {
        width: parent.width
        titleString: qsTr("Account")
    }

    Text {
        width: parent.width
        topPadding: 16
        bottomPadding: 8
        text: qsTr("Register an email address with your device:")
        wrapMode: Text.WordWrap
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
        color: OrbicasterTheme.primaryTextColor
    }

    Row {
        width: parent.width
        spacing: 10

        TextField {
            id: emailField
            objectName: "registrationEmailField"
            width: parent.width - updateButton.width - parent.spacing
            height: 34
            placeholderText: qsTr("name@example.com")
            selectByMouse: true
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 13
            color: OrbicasterTheme.primaryTextColor
            onAccepted: page.submit()
        }

        OcButton {
            id: updateButton
            objectName: "updateRegistrationButton"
            width: 160
            height: 34
            enabled: emailField.text.length > 5
            opacity: enabled ? 1 : 0.5
            buttonText: qsTr("Update Registration")
            boldText: true
            buttonTextSize: 12
            buttonTextColor: OrbicasterTheme.baseColor
            highlightedButtonTextColor: OrbicasterTheme.baseColor
            initialButtonColor: OrbicasterTheme.primaryColor
            highlightedButtonColor: OrbicasterTheme.secondaryColor
            onClicked: page.submit()
        }
    }

    Text {
        objectName: "registrationStatusText"
        width: parent.width
        topPadding: 20
        visible: !RegistrationEventManager.isUserRegistered
        text: RegistrationEventManager.registrationStatus
        wrapMode: Text.WordWrap
        // It can carry the service's own words.
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 20
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    Text {
        objectName: "registeredAddressesTitle"
        width: parent.width
        topPadding: 20
        bottomPadding: 6
        visible: RegistrationEventManager.isUserRegistered
        text: qsTr("Registered Addresses:")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    Column {
        objectName: "registeredAddressList"
        width: parent.width
        visible: RegistrationEventManager.isUserRegistered

        Repeater {
            model: page.addressManager ? page.addressManager.registeredAddresses : []

            RegisteredAddressRow {
                id: addressRow
                width: parent.width
                address: modelData
                addressManager: page.addressManager
                updatesManager: SchedulingClientController.updatesManager
                onDeleteRequested: {
                    deregisterPopup.address = addressRow.address
                    deregisterPopup.open()
                }
                Connections {
                    target: page
                    function onCheckStatuses() {
                        addressRow.checkStatus()
                    }
                }
            }
        }
    }

    SessionDialogPopup {
        id: confirmationPopup
        objectName: "registrationMessagePopup"
        buttonText: qsTr("OK")
    }

    OCPopup {
        id: deregisterPopup
        objectName: "deregisterPopup"

        property string address: ""

        implicitWidth: 380
        implicitHeight: 170

        contentItem: Item {
            Text {
                objectName: "deregisterMessage"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: deregisterButtons.top
                anchors.bottomMargin: OrbicasterTheme.moduleMargin
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                text: qsTr("You are about to deregister this email address.") + "\n\n"
                      + qsTr("Are you sure you want to continue?")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 15
                color: OrbicasterTheme.primaryTextColor
            }

            Row {
                id: deregisterButtons
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                spacing: 20

                OcButton {
                    objectName: "deregisterNoButton"
                    width: 100
                    height: 30
                    buttonText: qsTr("NO")
                    boldText: true
                    buttonTextColor: OrbicasterTheme.primaryTextColor
                    highlightedButtonTextColor: OrbicasterTheme.primaryTextColor
                    initialButtonColor: OrbicasterTheme.neutralMediumLightColor
                    highlightedButtonColor: OrbicasterTheme.neutralMediumColor
                    onClicked: deregisterPopup.close()
                }
                OcButton {
                    objectName: "deregisterYesButton"
                    width: 100
                    height: 30
                    buttonText: qsTr("YES")
                    boldText: true
                    buttonTextColor: OrbicasterTheme.baseColor
                    highlightedButtonTextColor: OrbicasterTheme.baseColor
                    initialButtonColor: OrbicasterTheme.negativeColor
                    highlightedButtonColor: Qt.darker(OrbicasterTheme.negativeColor)
                    onClicked: {
                        var address = deregisterPopup.address
                        deregisterPopup.close()
                        if (page.addressManager)
                            page.addressManager.removeUser(address)
                    }
                }
            }
        }
    }
}
