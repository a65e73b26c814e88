import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// One upcoming meeting: its title, day, time and host, a Join button on the day of the meeting,
// and the meeting's own popup, which opens when the meeting starts or will start soon.
Item {
    id: root
    objectName: "meetingRow"

    // The Meeting of the row, and the calendar manager that announces its status changes.
    property QtObject meeting: null
    property QtObject calendarManager: null

    readonly property string meetingTitle: meeting ? meeting.title : ""
    readonly property string meetingStatus: meeting ? meeting.status : ""
    readonly property var startTime: meeting ? meeting.startTime : undefined
    readonly property bool hasStart: startTime !== undefined && startTime !== null && !isNaN(startTime.getTime())
    readonly property bool isToday: hasStart && startTime.toDateString() === new Date().toDateString()
    readonly property bool joinable: meetingStatus === "will-start" || meetingStatus === "start"
    readonly property alias popup: meetingPopup

    signal connectToMeeting()

    width: 467
    height: 62
    opacity: isToday ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: OrbicasterTheme.buttonCornerRadius
        color: hoverArea.containsMouse ? OrbicasterTheme.hoverColor : "transparent"
    }

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: joinButton.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: "meetingTitleText"
            width: parent.width
            // Meeting texts come from the scheduling service: never markup.
            textFormat: Text.PlainText
            text: root.meetingTitle
            elide: Text.ElideRight
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 17
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }

        Row {
            width: parent.width
            clip: true

            Text {
                objectName: "meetingDayText"
                textFormat: Text.PlainText
                text: !root.hasStart ? "" : root.isToday ? qsTr("Today") : Qt.formatDate(root.startTime, "d MMMM yyyy")
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 12
                font.bold: root.isToday
                color: root.isToday ? OrbicasterTheme.secondaryColor : OrbicasterTheme.secondaryTextColor
            }
            Text {
                textFormat: Text.PlainText
                text: "  |  "
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 12
                color: OrbicasterTheme.secondaryTextColor
            }
            Text {
                objectName: "meetingTimeText"
                textFormat: Text.PlainText
                text: root.hasStart ? Qt.formatTime(root.startTime, "h:mm A") : ""
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 12
                font.bold: true
                color: OrbicasterTheme.secondaryTextColor
            }
            Text {
                textFormat: Text.PlainText
                text: "  |  "
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 12
                color: OrbicasterTheme.secondaryTextColor
            }
            Text {
                objectName: "meetingHostText"
                textFormat: Text.PlainText
                text: root.meeting ? root.meeting.hostIdentifier : ""
                elide: Text.ElideRight
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 12
                color: OrbicasterTheme.secondaryTextColor
            }
        }
    }

    OcButton {
        id: joinButton
        objectName: "meetingJoinButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 70
        height: 30
        visible: root.isToday
        enabled: root.joinable
        opacity: enabled ? 1 : 0.5
        buttonText: qsTr("Join")
        buttonTextColor: OrbicasterTheme.baseColor
        highlightedButtonTextColor: OrbicasterTheme.baseColor
        initialButtonColor: OrbicasterTheme.primaryColor
        highlightedButtonColor: OrbicasterTheme.secondaryColor
        onClicked: root.connectToMeeting()
    }

    MeetingPopup {
        id: meetingPopup
        objectName: "meetingPopup"
    }

    Connections {
        target: root.calendarManager
        ignoreUnknownSignals: true
        function onMeetingsStatus(changed) {
            // Only this row's meeting, and only while the user wants notices in the program.
            if (changed !== root.meeting || !root.meeting.notifyInApp)
                return
            if (root.meetingStatus === "start")
                meetingPopup.message = qsTr("Your meeting %1 has started.").arg(root.meetingTitle)
            else if (root.meetingStatus === "will-start")
                meetingPopup.message = qsTr("Your meeting %1 will start soon.").arg(root.meetingTitle)
            else
                return
            meetingPopup.open()
        }
    }
}
