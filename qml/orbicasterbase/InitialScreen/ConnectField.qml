import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// The field where the user types a hub key or address, and the CONNECT button that is enabled
// only for something that can be one.
Item {
    id: root

    property alias text: field.text
    property alias textField: field
    readonly property bool canConnect: root.isConnectionInfo(field.text)

    signal connectDeviceWithInfo(string info)

    // An address (longer than 6 with a dot), a hub key without or with its dash (8 or 9
    // characters), or the six-letter code of an address without or with its dash.
    function isConnectionInfo(text) {
        if (text.length > 6 && text.indexOf(".") >= 0)
            return true;
        if (text.length === 8 || text.length === 9)
            return true;
        var letters = text.length === 7 ? text.replace("-", "") : text;
        return /^[A-Za-z]{6}$/.test(letters);
    }

    function submit() {
        // Return in the field must not start an attempt the button would refuse.
        if (root.canConnect)
            root.connectDeviceWithInfo(field.text);
    }

    implicitWidth: field.width + row.spacing + connectButton.width
    implicitHeight: 35

    onVisibleChanged: {
        if (!visible)
            field.clear();
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: OrbicasterTheme.moduleMargin

        TextField {
            id: field
            objectName: "connectField"
            width: 250
            height: 35
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: qsTr("Enter Orbicaster Key")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            color: OrbicasterTheme.primaryTextColor
            selectByMouse: true
            rightPadding: clearButton.width + 4
            leftPadding: clearButton.width + 4
            onAccepted: root.submit()

            background: Rectangle {
                radius: OrbicasterTheme.buttonCornerRadius
                color: OrbicasterTheme.baseColor
                border.width: 1
                border.color: field.activeFocus ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumLightColor
            }

            TextButton {
                id: clearButton
                objectName: "connectFieldClearButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 25
                height: 25
                visible: field.text.length > 0
                focusPolicy: Qt.NoFocus
                buttonText: "\u00d7"
                buttonTextColor: OrbicasterTheme.neutralMediumColor
                maxFontSize: 18
                Accessible.name: qsTr("Clear")
                onClicked: {
                    field.clear();
                    field.forceActiveFocus();
                }
            }
        }

        OcButton {
            id: connectButton
            objectName: "connectButton"
            width: 110
            height: 35
            enabled: root.canConnect
            opacity: enabled ? 1 : 0.5
            buttonText: qsTr("CONNECT")
            boldText: true
            buttonTextColor: OrbicasterTheme.baseColor
            highlightedButtonTextColor: OrbicasterTheme.baseColor
            initialButtonColor: OrbicasterTheme.primaryColor
            highlightedButtonColor: OrbicasterTheme.secondaryColor
            Accessible.name: qsTr("Connect Button")
            Accessible.description: qsTr("This button does Connect.")
            onClicked: root.submit()
        }
    }
}
