import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// Places a web address on the hub canvas.
SubmenuPanel {
    id: panel

    readonly property QtObject urlActions: OrbicasterClientManager.sendUrlActions
    property string groupName: ""

    function sendUrl() {
        if (urlField.text === "" || !urlActions)
            return
        urlActions.sendUrl(urlField.text, groupName === "Canvas" ? "" : groupName)
        urlField.text = ""
    }

    identifier: "sendUrl"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Send URL")
        }

        GroupSelector {
            objectName: "urlGroupSelector"
            Layout.fillWidth: true
            onGroupSelected: panel.groupName = name
        }

        TextField {
            id: urlField
            objectName: "urlField"
            Layout.fillWidth: true
            placeholderText: qsTr("URL...")
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly
            font.family: OrbicasterTheme.fontFamilyMain
            onAccepted: panel.sendUrl()
        }

        Item { Layout.fillHeight: true }

        ActionButton {
            objectName: "sendUrlButton"
            Layout.fillWidth: true
            text: qsTr("SEND URL")
            buttonState: urlField.text !== "" ? "action" : "disabled"
            onClicked: panel.sendUrl()
        }
    }
}
