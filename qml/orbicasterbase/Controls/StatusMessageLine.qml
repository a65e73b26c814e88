import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// What the session has to tell the user (the network monitor's current text: a hub that cannot be
// reached, a warning of a component, a file that could not be saved), on one line that wraps, with
// a small cross that dismisses it. The monitor decides how long a text holds; every window shows
// the same one. Shown only while there is a text.
Item {
    id: line

    readonly property QtObject monitor: OrbicasterClientManager.networkMonitor
    readonly property string message: monitor ? monitor.statusMessage : ""
    property alias textObjectName: messageText.objectName
    property alias dismissObjectName: dismissButton.objectName
    property int fontPixelSize: 13
    property int padding: 10
    property int crossSize: 14

    visible: message !== ""
    implicitHeight: Math.max(messageText.implicitHeight, dismissButton.height) + 2 * padding

    // A warning's mark at the left edge, in the colour the windows give warnings.
    Rectangle {
        id: mark
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: line.padding / 2
        width: 4
        radius: 2
        color: OrbicasterTheme.negativeColor
    }

    Text {
        id: messageText
        anchors.left: mark.right
        anchors.leftMargin: line.padding
        anchors.right: dismissButton.left
        anchors.rightMargin: line.padding
        anchors.verticalCenter: parent.verticalCenter
        text: line.message
        // Texts come from components and from the hub: never markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: line.fontPixelSize
        color: OrbicasterTheme.primaryTextColor
    }

    AbstractButton {
        id: dismissButton
        anchors.right: parent.right
        anchors.rightMargin: line.padding / 2
        anchors.verticalCenter: parent.verticalCenter
        width: line.crossSize + 6
        height: line.crossSize + 6
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        onClicked: {
            if (line.monitor)
                line.monitor.dismissStatusMessage()
        }

        Repeater {
            model: [45, -45]
            Rectangle {
                anchors.centerIn: parent
                width: line.crossSize
                height: 2
                rotation: modelData
                color: dismissButton.hovered ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralDarkColor
            }
        }
    }
}
