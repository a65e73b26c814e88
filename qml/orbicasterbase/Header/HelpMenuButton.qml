import QtQuick 2.12
import QtQuick.Controls 2.5
import orbicasterbase 1.0
import OCUpdater 1.0

// The Help menu inside the window, for desktops without a global menu bar (X11 has none): the
// same items as the platform menu bar's Help menu.
Item {
    id: helpButton
    objectName: "helpMenuButton"

    property string applicationVersion: Qt.application.version
    readonly property alias menu: helpMenu

    width: 24
    height: 24

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: mouseArea.containsMouse || helpMenu.visible ? OrbicasterTheme.hoverColor : "transparent"
        border.color: OrbicasterTheme.primaryColor
        border.width: 1.5

        Text {
            anchors.centerIn: parent
            text: "?"
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            font.bold: true
            color: OrbicasterTheme.primaryColor
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: helpMenu.visible ? helpMenu.close() : helpMenu.open()
    }

    HoverTip {
        tipString: qsTr("Help")
        anchorToBottom: true
        anchorOffset: 4
        visible: mouseArea.containsMouse && !helpMenu.visible
    }

    Menu {
        id: helpMenu
        objectName: "helpMenu"
        y: helpButton.height + 4
        x: helpButton.width - width

        MenuItem {
            objectName: "checkForUpdateItem"
            text: qsTr("Check for Update (") + helpButton.applicationVersion + qsTr(" Installed)")
            onTriggered: OCUpdater.checkForUpdate()
        }
    }
}
