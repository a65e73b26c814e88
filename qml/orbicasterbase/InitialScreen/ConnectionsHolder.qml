import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import RecentConnectionsController 1.0

// The connections box of the initial screen: the connect field, the tabs "Meetings" and "Recent
// Connections", and the list of the chosen tab, filtered by what the user types.
Item {
    id: root

    readonly property alias connectField: connectField
    readonly property alias recentConnectionsController: recentConnections
    readonly property alias itemsView: itemsView
    readonly property bool showMeetings: meetingsTab.checked

    signal connectDevice(string key, string ip)
    signal connectDeviceWithInfo(string info)
    signal shareDevice(string key, string ip)
    signal sendForwardRegistrationSelected()

    implicitWidth: 500
    implicitHeight: 400

    RecentConnectionsController {
        id: recentConnections
        filter: connectField.text
    }

    ConnectField {
        id: connectField
        objectName: "connectFieldBox"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        recentConnections: recentConnections
        onConnectDeviceWithInfo: root.connectDeviceWithInfo(info)
    }

    Row {
        id: tabs
        anchors.top: connectField.bottom
        anchors.topMargin: 2 * OrbicasterTheme.moduleMargin
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: OrbicasterTheme.moduleMargin

        ButtonGroup {
            id: tabGroup
        }

        TabButton {
            id: meetingsTab
            objectName: "meetingsTab"
            width: 180
            text: qsTr("Meetings")
            checkable: true
            ButtonGroup.group: tabGroup
            font.family: OrbicasterTheme.fontFamilyMain
            // Small enough for "Recent Connections" to fit the tab whole.
            font.pixelSize: 15
            onClicked: connectField.text = ""
        }

        TabButton {
            id: recentTab
            objectName: "recentConnectionsTab"
            width: 180
            text: qsTr("Recent Connections")
            checkable: true
            checked: true
            ButtonGroup.group: tabGroup
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 15
        }
    }

    LoginItemsTableView {
        id: itemsView
        objectName: "loginItemsTableView"
        anchors.top: tabs.bottom
        anchors.topMargin: OrbicasterTheme.moduleMargin
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 467 + 2 * OrbicasterTheme.moduleMargin)
        showMeetings: root.showMeetings
        recentConnections: recentConnections.filteredConnectionHistory
        onConnectDevice: root.connectDevice(key, ip)
        onShareDevice: root.shareDevice(key, ip)
        onRemoveRecentConnection: recentConnections.onRemoveRecentConnection(macAddress)
        onKeySelected: connectField.text = key
        onSendForwardRegistrationSelected: root.sendForwardRegistrationSelected()
    }
}
