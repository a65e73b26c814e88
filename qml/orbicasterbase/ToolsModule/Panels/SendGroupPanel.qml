import QtQuick 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// Makes a group on the hub canvas.
SubmenuPanel {
    id: panel

    readonly property QtObject groupActions: OrbicasterClientManager.sendGroupActions

    function sendGroup() {
        if (groupActions)
            groupActions.sendGroup(titleField.text)
    }

    identifier: "sendGroup"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Send Group")
        }

        SubmenuTextField {
            id: titleField
            objectName: "groupTitleField"
            Layout.fillWidth: true
            Layout.fillHeight: true
            placeholderText: qsTr("Untitled Group")
            Keys.onReturnPressed: panel.sendGroup()
            Keys.onEnterPressed: panel.sendGroup()
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ActionButton {
                objectName: "newGroupButton"
                Layout.fillWidth: true
                text: qsTr("NEW GROUP")
                onClicked: titleField.text = ""
            }

            ActionButton {
                objectName: "sendGroupButton"
                Layout.fillWidth: true
                text: qsTr("SEND GROUP")
                onClicked: panel.sendGroup()
            }
        }
    }
}
