import QtQuick 2.15

// Where a person at a laptop touches the hub, with their name. The controller sets the colour
// and the name.
Rectangle {
    id: root

    property alias text: userName.text

    width: 40
    height: 40
    radius: 20
    color: "#c40000"
    opacity: 0.7
    border.width: 4

    Rectangle {
        anchors.centerIn: userName
        width: userName.width + 5
        height: userName.height + 5
        color: root.color
        opacity: 0.7
    }

    Text {
        id: userName
        objectName: "remoteTouchUserName"
        // Names are chosen by the people themselves: never read as markup.
        textFormat: Text.PlainText
        text: "userName"
        anchors.top: root.bottom
        anchors.topMargin: 5
        anchors.horizontalCenter: root.horizontalCenter
        font.family: "Arial"
        font.pixelSize: 20
        elide: Text.ElideRight
        width: text.length > 20 ? 220 : implicitWidth
    }
}
