import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import RegistrationEventManager 1.0
import Scheduling 1.0

// The list under the connect field: the recent connections, or the upcoming meetings with an
// invitation to register when the user has no registered address.
Item {
    id: root

    property bool showMeetings: false
    // Entries of the recent connections ("name", "key", "ip", "macAddress").
    property var recentConnections: []
    readonly property alias recentList: recentList

    signal connectDevice(string key, string ip)
    // The user asked to share the screen once connected to this hub.
    signal shareDevice(string key, string ip)
    signal removeRecentConnection(string macAddress)
    signal keySelected(string key)
    signal sendForwardRegistrationSelected()

    ListView {
        id: recentList
        objectName: "recentConnectionsList"
        anchors.fill: parent
        visible: !root.showMeetings
        clip: true
        spacing: 4
        currentIndex: -1
        model: root.recentConnections
        boundsBehavior: Flickable.StopAtBounds

        delegate: ConnectionItemView {
            width: ListView.view ? ListView.view.width : 467
            entry: modelData
            // A filter that leaves one hub shows which one Return would reach.
            selected: recentList.count === 1 || ListView.isCurrentItem
            onConnectSelected: root.connectDevice(entry.key || "", entry.ip || "")
            onShareSelected: root.shareDevice(entry.key || "", entry.ip || "")
            onRemoveSelected: root.removeRecentConnection(entry.macAddress || "")
            onRowSelected: {
                recentList.currentIndex = index;
                root.keySelected(key.toUpperCase());
            }
        }
    }

    ListView {
        id: meetingsList
        objectName: "meetingsList"
        anchors.fill: parent
        visible: root.showMeetings
        clip: true
        spacing: 4
        readonly property QtObject calendarManager: SchedulingClientController.updatesManager
                                                    ? SchedulingClientController.updatesManager.calendarManager : null
        model: calendarManager ? calendarManager.upcomingMeetings : null
        boundsBehavior: Flickable.StopAtBounds

        delegate: MeetingItemView {
            width: ListView.view ? ListView.view.width : 467
            meeting: meetingsList.model ? meetingsList.model.object(index) : null
            calendarManager: meetingsList.calendarManager
            onConnectToMeeting: {
                // A meeting carries its hub's password: no password step for the user.
                OrbicasterClientManager.passwordValidation.password = meeting.password;
                OrbicasterClientManager.connectUsingInfo(meeting.key);
            }
        }
    }

    Rectangle {
        objectName: "registrationOverlay"
        anchors.fill: parent
        visible: root.showMeetings && !RegistrationEventManager.isUserRegistered
        color: OrbicasterTheme.baseColor
        radius: OrbicasterTheme.moduleCornerRadius

        // Nothing behind the overlay takes the pointer.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 2 * OrbicasterTheme.moduleMargin
            spacing: OrbicasterTheme.moduleMargin

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: qsTr("To see a list of meetings you have accepted, please register your email address with Orbicaster.")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 14
                color: OrbicasterTheme.primaryTextColor
            }

            TextButton {
                objectName: "registerButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200
                height: 25
                buttonText: qsTr("Click Here to Register")
                buttonTextColor: OrbicasterTheme.primaryColor
                maxFontSize: 14
                onClicked: root.sendForwardRegistrationSelected()
            }
        }
    }
}
