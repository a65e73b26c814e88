import QtQuick 2.12
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Which hub the session is with; a click copies its connection information for a colleague.
Item {
    id: info
    objectName: "ocInfoContainer"

    readonly property QtObject settings: OrbicasterClientManager.connectionSettings
    // The hub names itself: its name is shown as it is, never read as markup.
    readonly property string hubName: settings ? settings.name : ""

    implicitWidth: infoRow.implicitWidth
    implicitHeight: 30
    state: "notCopied"

    states: [
        State { name: "notCopied" },
        State { name: "copied" }
    ]

    Row {
        id: infoRow
        anchors.centerIn: parent
        spacing: 6
        visible: info.state === "notCopied" && !mouseArea.containsMouse

        Rectangle {
            // The copy icon: two overlapping sheets.
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.color: OrbicasterTheme.primaryColor
            border.width: 1.5
            radius: 2

            Rectangle {
                x: 4
                y: -4
                width: 14
                height: 14
                color: "transparent"
                border.color: OrbicasterTheme.primaryColor
                border.width: 1.5
                radius: 2
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Orbicastered to ")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            color: OrbicasterTheme.primaryTextColor
        }

        Text {
            objectName: "hubNameText"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: info.hubName
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }
    }

    Text {
        anchors.centerIn: parent
        visible: info.state === "notCopied" && mouseArea.containsMouse
        text: qsTr("COPY INFO")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
        font.bold: true
        color: OrbicasterTheme.primaryColor
    }

    Text {
        objectName: "copiedText"
        anchors.centerIn: parent
        visible: info.state === "copied"
        text: qsTr("Connection Info Copied!")
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
        font.bold: true
        color: OrbicasterTheme.positiveColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (info.settings)
                info.settings.copyConnectionInfo()
            info.state = "copied"
            copiedTimer.restart()
        }
    }

    Timer {
        id: copiedTimer
        interval: 3000
        onTriggered: info.state = "notCopied"
    }
}
