import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// One upcoming meeting, from the row of the meetings model it is the delegate of: its title and
// start, and a button to join it.
Item {
    id: root

    // The row's roles; empty outside a model.
    readonly property string meetingTitle: typeof model !== "undefined" && model.title ? model.title : ""
    readonly property string meetingStart: typeof model !== "undefined" && model.startTime ? String(model.startTime) : ""

    signal connectToMeeting()

    width: 467
    height: 62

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
            width: parent.width
            // Meeting titles come from the scheduling service: never markup.
            textFormat: Text.PlainText
            text: root.meetingTitle
            elide: Text.ElideRight
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 18
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }

        Text {
            width: parent.width
            textFormat: Text.PlainText
            text: root.meetingStart
            elide: Text.ElideRight
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.secondaryTextColor
        }
    }

    OcButton {
        id: joinButton
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 70
        height: 30
        buttonText: qsTr("Join")
        buttonTextColor: OrbicasterTheme.baseColor
        highlightedButtonTextColor: OrbicasterTheme.baseColor
        initialButtonColor: OrbicasterTheme.primaryColor
        highlightedButtonColor: OrbicasterTheme.secondaryColor
        onClicked: root.connectToMeeting()
    }
}
