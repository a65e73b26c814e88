import QtQuick 2.12
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// Files dropped here go to the hub, placed where they were dropped: the point is sent as
// fractions of the area with the vertical axis pointing up, as the hub's canvas counts.
DropArea {
    id: dropArea
    objectName: "fileDropArea"

    // Over the canvas only the drag feedback shows, not the area's own look.
    property bool overCanvas: false
    // What sends the files: the session's peer connection unless a test gives another.
    property QtObject fileSender: OrbicasterClientManager.peerConnection
    readonly property string dragText: d.dragText

    width: 240
    height: 140

    function dropLocation(x, y) {
        if (width <= 0 || height <= 0)
            return Qt.point(0, 0)
        return Qt.point(x / width, 1 - y / height)
    }

    function sendDrop(urls, x, y) {
        if (!fileSender) {
            console.info("FileDropArea: no session to send", urls.length, "dropped files to")
            return false
        }
        var location = dropLocation(x, y)
        fileSender.sendFileURLs(urls, location.x, location.y)
        return true
    }

    onEntered: {
        var urls = drag.urls
        if (urls.length === 1) {
            var path = urls[0].toString()
            d.dragText = path.substring(path.lastIndexOf("/") + 1)
        } else {
            d.dragText = qsTr("Multiple...")
        }
    }
    onExited: d.dragText = ""
    onDropped: {
        d.dragText = ""
        if (!drop.hasUrls)
            return
        if (sendDrop(drop.urls, drop.x, drop.y))
            drop.acceptProposedAction()
    }

    QtObject {
        id: d
        property string dragText: ""
    }

    Rectangle {
        anchors.fill: parent
        visible: !dropArea.overCanvas
        radius: OrbicasterTheme.moduleCornerRadius
        gradient: Gradient {
            GradientStop { position: 0.0; color: OrbicasterTheme.neutralLightColor }
            GradientStop { position: 1.0; color: OrbicasterTheme.neutralMediumLightColor }
        }

        Text {
            anchors.centerIn: parent
            width: parent.width - 20
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: !dropArea.containsDrag
            text: qsTr("Drag and Drop Files Here")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            color: OrbicasterTheme.secondaryTextColor
        }

        Repeater {
            model: 4

            // A corner mark: two bars meeting at its corner, drawn in by a drag.
            Item {
                readonly property bool atRight: index % 2 === 1
                readonly property bool atBottom: index >= 2
                property real inset: dropArea.containsDrag ? 4 : 10

                width: 16
                height: 16
                x: atRight ? parent.width - width - inset : inset
                y: atBottom ? parent.height - height - inset : inset

                Behavior on inset { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

                Rectangle {
                    width: parent.width
                    height: 2
                    y: parent.atBottom ? parent.height - height : 0
                    color: OrbicasterTheme.primaryColor
                }
                Rectangle {
                    width: 2
                    height: parent.height
                    x: parent.atRight ? parent.width - width : 0
                    color: OrbicasterTheme.primaryColor
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: dropArea.containsDrag
        color: "transparent"
        radius: OrbicasterTheme.moduleCornerRadius
        border.color: OrbicasterTheme.primaryColor
        border.width: 2

        Text {
            anchors.centerIn: parent
            width: parent.width - 20
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            text: dropArea.dragText
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 14
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }
    }
}
