import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Shown while the hub's room is being joined and its picture is not there yet.
Item {
    id: indicator
    objectName: "accessConnectingIndicator"

    visible: OrbicasterClientManager.access ? OrbicasterClientManager.access.connecting : false
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: OrbicasterTheme.moduleMargin

        OcBusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 30
            height: 30
            running: indicator.visible
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Retrieving Canvas...")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 16
            color: OrbicasterTheme.primaryTextColor
        }
    }
}
